// ASCII case rules: the system folds letters A-Z only, one byte per
// character.
#pragma once

#include <cstddef>
#include <string_view>

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal texts without regard to ASCII case.
inline bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// strncmp-style equality of the first n characters (the end of a text
// compares as a NUL), optionally without regard to ASCII case.
inline bool ascii_equal_first(std::string_view a, std::string_view b, size_t n, bool nocase) {
  for (size_t i = 0; i < n; ++i) {
    char ca = i < a.size() ? a[i] : '\0';
    char cb = i < b.size() ? b[i] : '\0';
    if (nocase) {
      ca = ascii_lower(ca);
      cb = ascii_lower(cb);
    }
    if (ca != cb) return false;
    if (ca == '\0') return true;
  }
  return true;
}

// A non-empty text of the digits 0-9 only.
inline bool ascii_all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
