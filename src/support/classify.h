// Value classification: the kind of text a value holds, as the variable
// listing shows it in its type column ("integer", "float", "list", ...).
#pragma once

#include <string_view>

enum class ValueClass {
  empty,     // ""
  floating,  // a decimal number with a point: "1.5", "-.5", "3."
  hexint,    // "0x" or "&h" followed by hexadecimal digits
  binary,    // "0b" or "&b" followed by binary digits
  octal,     // "0o" followed by octal digits
  integer,   // decimal integer that fits 32 bits (signed)
  int64,     // decimal integer that does not fit 32 bits
  list,      // a text in braces
  sci,       // scientific notation: "1e5", "-2.5E-3"
  string,    // anything else
};

ValueClass classify_value(std::string_view text);

// "empty", "float", "hexint", "binary", "octal", "integer", "int64", "list",
// "sci" or "string".
const char* value_class_name(ValueClass kind);
inline const char* classify_value_name(std::string_view text) { return value_class_name(classify_value(text)); }
