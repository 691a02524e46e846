// Path texts as the file, directory, channel and process commands read them:
// both "/" and "\" separate, and "." and ".." have no name part.
#pragma once

#include <string>
#include <string_view>

namespace path_text {

inline bool is_sep(char c) { return c == '/' || c == '\\'; }

// The text after the last separator; empty for "." and "..".
inline std::string name_part(std::string_view p) {
  if (p == "." || p == "..") return "";
  size_t i = p.find_last_of("/\\");
  return std::string(i == std::string_view::npos ? p : p.substr(i + 1));
}

inline bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// A name as a report shows it: each NUL byte, which would end the report's
// text there, is written as \0.
inline std::string shown_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out;
}

}  // namespace path_text
