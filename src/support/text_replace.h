// Replace-all on texts: every occurrence of a search text is replaced by a
// replacement text, scanning left to right and going on after each
// occurrence. Used by `string replace` and by other commands that rewrite
// texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/text.h"

// Longest text replaces_all_dynamic builds: the longest value.
constexpr size_t kMaxReplacedText = kMaxValueLength;

// Replace every occurrence of find (exact comparison) in text by
// replacement. An empty find leaves the text unchanged. Returns the number
// of occurrences replaced. When the new text cannot be built (too long, or
// out of memory) the text is left unchanged and -1 is returned (the caller
// reports it).
long replaces_all_dynamic(std::string& text, std::string_view find, std::string_view replacement);
