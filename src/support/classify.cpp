/*
 * Sorts a text into a ValueClass by its spelling alone, trying the forms in a fixed order where
 * the first that applies decides. Empty texts and braced lists come first, then prefixed bases,
 * plain decimals and exponent forms; whatever remains is a string. The helpers keep no state
 * between calls.
 */
#include "support/classify.h"

#include <cstdint>

namespace {

// False for an empty text, which makes a bare "0x" or "1e" a string.
bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_bin(char c) { return c == '0' || c == '1'; }
bool is_oct(char c) { return c >= '0' && c <= '7'; }

bool has_prefix(std::string_view s, char a, char b) {
  // The second letter matches in either case, provided b is passed in lower case.
  return s.size() >= 2 && s[0] == a && (s[1] == b || s[1] == b - 'a' + 'A');
}

// Digits with at most one "." and at least one digit; *points counts the ".".
bool decimal_mantissa(std::string_view s, int* points) {
  int digits = 0;
  *points = 0;
  for (char c : s) {
    if (is_dec(c))
      digits++;
    else if (c == '.')
      (*points)++;
    else
      return false;
  }
  return digits > 0 && *points <= 1;
}

// The integer fits a signed 32-bit word (the digits carry no sign).
bool fits_32(std::string_view digits, bool negative) {
  // Leading zeros don't count towards the length, but the last digit stays: "000" becomes "0". At
  // most ten digits then reach v, so it can't overflow.
  size_t i = 0;
  while (i + 1 < digits.size() && digits[i] == '0') i++;
  digits.remove_prefix(i);
  if (digits.size() > 10) return false;
  uint64_t v = 0;
  for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
  // The negative side reaches one further: "-2147483648" is an integer, "2147483648" an int64.
  return negative ? v <= 2147483648ULL : v <= 2147483647ULL;
}

}  // namespace

ValueClass classify_value(std::string_view text) {
  if (text.empty()) return ValueClass::empty;
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') return ValueClass::list;
  // A prefix is final: "0xZZ" is a string at once. Signs are stripped only later, so "-0x10" is a
  // string too.
  if (has_prefix(text, '0', 'x') || has_prefix(text, '&', 'h'))
    return all_of(text.substr(2), is_hex) ? ValueClass::hexint : ValueClass::string;
  if (has_prefix(text, '0', 'b') || has_prefix(text, '&', 'b'))
    return all_of(text.substr(2), is_bin) ? ValueClass::binary : ValueClass::string;
  if (has_prefix(text, '0', 'o')) return all_of(text.substr(2), is_oct) ? ValueClass::octal : ValueClass::string;
  std::string_view body = text;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  int points = 0;
  if (decimal_mantissa(body, &points))
    return points ? ValueClass::floating : fits_32(body, negative) ? ValueClass::integer : ValueClass::int64;
  size_t e = body.find_first_of("eE");
  // For "-2.5E-3" the mantissa is "2.5" and the exponent, less its sign, "3".
  if (e != std::string_view::npos && decimal_mantissa(body.substr(0, e), &points)) {
    std::string_view exp = body.substr(e + 1);
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.remove_prefix(1);
    if (all_of(exp, is_dec)) return ValueClass::sci;
  }
  return ValueClass::string;
}

const char* value_class_name(ValueClass kind) {
  switch (kind) {
    case ValueClass::empty: return "empty";
    case ValueClass::floating: return "float";
    case ValueClass::hexint: return "hexint";
    case ValueClass::binary: return "binary";
    case ValueClass::octal: return "octal";
    case ValueClass::integer: return "integer";
    case ValueClass::int64: return "int64";
    case ValueClass::list: return "list";
    case ValueClass::sci: return "sci";
    case ValueClass::string: return "string";
  }
  return "string";
}
