// Path texts as the file and directory commands read them: both "/" and "\"
// separate, and "." and ".." have no name part.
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

}  // namespace path_text
