// The escaped form of a text: every backslash doubled and each of $ [ ] { }
// preceded by a backslash, so the text survives one pass of substitution.
#pragma once

#include <string>
#include <string_view>

inline void append_escaped(std::string& out, std::string_view s) {
  for (char c : s) {
    if (c == '$' || c == '[' || c == ']' || c == '{' || c == '}' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
}

inline std::string escaped_text(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  append_escaped(out, s);
  return out;
}
