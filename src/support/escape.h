// The escaped form of a text: every backslash doubled and each of $ [ ] { }
// preceded by a backslash, so the text survives one pass of substitution.
#pragma once

#include <string>
#include <string_view>

inline void append_escaped(std::string& out, std::string_view s) {
  auto special = [](char c) { return c == '$' || c == '[' || c == ']' || c == '{' || c == '}' || c == '\\'; };
  size_t i = 0, n = s.size();
  while (i < n) {
    // The run up to the next character that needs a backslash, at once.
    size_t j = i;
    while (j < n && !special(s[j])) j++;
    out.append(s.data() + i, j - i);
    if (j == n) break;
    out.push_back('\\');
    out.push_back(s[j]);
    i = j + 1;
  }
}

inline std::string escaped_text(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  append_escaped(out, s);
  return out;
}
