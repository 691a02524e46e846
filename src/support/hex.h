// Hexadecimal digits: their values and the two digit sets.
#pragma once

#include <string>

inline constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";
inline constexpr char kHexDigitsLower[] = "0123456789abcdef";

// The value of a hexadecimal digit (either case), or -1.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Append a byte as two upper-case hexadecimal digits.
inline void append_hex_byte(std::string& out, unsigned char c) {
  out += kHexDigitsUpper[c >> 4];
  out += kHexDigitsUpper[c & 15];
}
