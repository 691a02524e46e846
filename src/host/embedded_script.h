#pragma once
#include <cstddef>

// The script lumarine runs (CR LF line ends, tabs), and its length in bytes.
extern const char kEmbeddedScript[];
extern const size_t kEmbeddedScriptLength;
