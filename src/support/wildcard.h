// Wildcard matching of a whole text: `*` matches any run of bytes (also an
// empty one), `?` exactly one byte, every other pattern byte itself. With
// nocase, ASCII letters match regardless of case. There are no character
// classes and no escapes.
#pragma once
#include <string_view>

bool wildcard_match(std::string_view pattern, std::string_view text, bool nocase);
