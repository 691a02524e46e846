// Typed conversions, enumerations and text encodings: char, uchar, short,
// ushort, long, ulong, int, wide, signed, unsigned, uint, float, double,
// enum, mkn, cvn, ip_to_long, long_to_ip, urlencode, urldecode, base64 and
// md5.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/options.h"
#include "expr/functions.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/tokenise.h"
#include "support/ascii.h"
#include "support/base64.h"
#include "support/md5.h"
#include "support/hex.h"
#include "support/numbers.h"
#include "support/strprintf.h"

namespace {

#define LVL cur_level(interp), proc_name(interp)

// ---- typed conversions ---------------------------------------------------------

enum class Type { i8, u8, i16, u16, i32, u32, i64, u64, real };

// A word with one of the base prefixes the typed reading knows.
bool is_prefixed(std::string_view t) {
  if (t.size() < 2) return false;
  char l = ascii_lower(t[1]);
  if (t[0] == '0') return l == 'x' || l == 'b' || l == 'o';
  return t[0] == '&' && (l == 'h' || l == 'b');
}

int convert(Interp* interp, int argc, char** argv, Type type) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string_view word = argv[1];
  int64_t v;
  if (!read_int_checked(word, &v)) {
    report_error(interp, "%s: Unknown type %s at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  switch (type) {
    case Type::i8: set_result(interp, int_text(static_cast<int8_t>(v)).view()); break;
    case Type::u8: set_result(interp, int_text(static_cast<uint8_t>(v)).view()); break;
    case Type::i16: set_result(interp, int_text(static_cast<int16_t>(v)).view()); break;
    case Type::u16: set_result(interp, int_text(static_cast<uint16_t>(v)).view()); break;
    case Type::i32: set_result(interp, int_text(static_cast<int32_t>(v)).view()); break;
    case Type::u32: set_result(interp, int_text(static_cast<uint32_t>(v)).view()); break;
    case Type::i64: set_result(interp, int_text(v).view()); break;
    case Type::u64: set_result(interp, uint_text(static_cast<uint64_t>(v)).view()); break;
    case Type::real: {
      bool decimal_real = !is_prefixed(word) && word.find('.') != std::string_view::npos;
      set_result(interp, fixed_text(decimal_real ? read_real(word) : static_cast<double>(v), 15));
      break;
    }
  }
  return RC_OK;
}

// One entry point per name, so an alias keeps the type of its command.
template <Type T>
int cmd_convert(Interp* interp, int argc, char** argv, void*) {
  return convert(interp, argc, argv, T);
}

// ---- enum -----------------------------------------------------------------------

// enum name ?= value? ?name ...? ?-nocomplain?
int cmd_enum(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  int last = argc;
  bool nocomplain = strcmp(argv[argc - 1], "-nocomplain") == 0;
  if (nocomplain) last--;
  std::string joined;
  for (int i = 1; i < last; i++) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  std::vector<std::string> tokens = list_tokenise(joined);
  int64_t counter = 0;
  int64_t created = 0;
  for (size_t i = 0; i < tokens.size(); i++) {
    const std::string& name = tokens[i];
    bool assigned = i + 1 < tokens.size() && tokens[i + 1] == "=";
    if (find_var_in_frame(interp->callframe, name)) {
      if (!nocomplain) {
        report_error(interp, "enum: Const %s already defined at level %i in %s\r\n", name.c_str(), LVL);
        return RC_ERROR;
      }
      // Skipped with its "= value", so the value is not taken for a name.
      if (assigned) i += 2;
      continue;
    }
    if (assigned) {
      std::string value = i + 2 < tokens.size() ? tokens[i + 2] : std::string();
      interp->result.clear();
      int code = value.empty() ? RC_ERROR : eval(interp, value);
      std::string number = interp->result;
      if (code != RC_OK || !is_decimal_integer(number)) {
        report_error(interp, "enum: Syntax error %s = %s at level %i in %s\r\n", name.c_str(), value.c_str(), LVL);
        return RC_ERROR;
      }
      counter = read_decimal(number);
      i += 2;
    }
    if (create_const(interp, name, int_text(counter).view(), false, false) != 0) return RC_ERROR;
    counter = wrap_add(counter, 1);
    created++;
  }
  set_result(interp, int_text(created).view());
  return RC_OK;
}

// ---- half-byte packing ---------------------------------------------------------------

// The 4-bit code of a character of a numeric text, 0 for none.
int nibble_code(char c) {
  if (c >= '0' && c <= '9') return c - '0' + 1;
  switch (c) {
    case '+': return 11;
    case ',': return 12;
    case '-': return 13;
    case '.': return 14;
    case ' ': return 15;
    default: return 0;
  }
}

// The character of a code 1 to 15, or NUL for 0.
char nibble_char(int code) {
  static const char kChars[] = "\0" "0123456789+,-. ";
  return kChars[code & 15];
}

// mkn text: two characters to a byte, the first in the high half.
int cmd_mkn(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string_view t = word_text(interp, argv[1]);
  std::string out;
  out.reserve(t.size() / 2 + 1);
  for (size_t i = 0; i < t.size(); i += 2) {
    int hi = nibble_code(t[i]);
    if (!hi) break;
    int lo = i + 1 < t.size() ? nibble_code(t[i + 1]) : 0;
    out += static_cast<char>((hi << 4) | lo);
    if (!lo) break;
  }
  set_result(interp, out);
  return RC_OK;
}

// cvn packed: the numeric text back.
int cmd_cvn(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string_view t = word_text(interp, argv[1]);
  std::string out;
  out.reserve(t.size() * 2);
  for (unsigned char b : t) {
    if (char c = nibble_char(b >> 4)) out += c;
    if (char c = nibble_char(b & 15)) out += c;
  }
  set_result(interp, out);
  return RC_OK;
}

// ---- IPv4 addresses ---------------------------------------------------------------------

// The number of a dotted address, 0 when it is not one.
uint32_t ip_number(std::string_view t) {
  size_t dots = 0;
  for (char c : t) dots += c == '.';
  if (dots > 3 || t.empty()) return 0;
  uint32_t sum = 0;
  int part = 0;
  std::string digits;
  for (size_t i = 0; i <= t.size(); i++) {
    char c = i < t.size() ? t[i] : '\0';
    if (c >= '0' && c <= '9') {
      digits += c;
      continue;
    }
    if (c != '.' && c != ' ' && c != '\0') continue;  // other characters do not count
    if (part >= 4) return 0;
    bool octal = !digits.empty() && digits[0] == '0';
    if (digits.size() > (octal ? 4u : 3u)) return 0;
    unsigned value = 0;
    for (size_t k = octal ? 1 : 0; k < digits.size(); k++) value = value * (octal ? 8 : 10) + (digits[k] - '0');
    if (value >= 256) return 0;
    sum |= value << (24 - 8 * part);
    part++;
    digits.clear();
  }
  return sum;
}

// ip_to_long address
int cmd_ip_to_long(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  set_result(interp, uint_text(ip_number(argv[1])).view());
  return RC_OK;
}

// long_to_ip number: the low 32 bits of the number, most significant byte
// first.
int cmd_long_to_ip(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  uint32_t v = static_cast<uint32_t>(read_decimal(argv[1]));
  set_result(interp, strprintf("%u.%u.%u.%u", v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255));
  return RC_OK;
}

// ---- URL form encoding --------------------------------------------------------------------

// Characters urlencode copies as they are.
bool url_plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != 0 && strchr("$-_.!*'(),", c) != nullptr);
}

// urlencode text
int cmd_urlencode(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  std::string_view t = word_text(interp, argv[1]);
  std::string out;
  out.reserve(t.size() * 3);
  for (unsigned char c : t) {
    if (url_plain(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      append_hex_byte(out, c);
    }
  }
  set_result(interp, out);
  return RC_OK;
}

// urldecode text: "%" and two hexadecimal digits give a byte, "+" a space;
// anything else, a "%" without two digits after it included, stands.
int cmd_urldecode(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  std::string_view t = word_text(interp, argv[1]);
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); i++) {
    char c = t[i];
    if (c == '%' && i + 2 < t.size() && hex_digit_value(t[i + 1]) >= 0 && hex_digit_value(t[i + 2]) >= 0) {
      out += static_cast<char>((hex_digit_value(t[i + 1]) << 4) | hex_digit_value(t[i + 2]));
      i += 2;
    } else {
      out += c == '+' ? ' ' : c;
    }
  }
  set_result(interp, out);
  return RC_OK;
}

// ---- Base64 and MD5 --------------------------------------------------------------------

// The text a -var option names: the value of the variable word 1 names.
// Null after reporting when there is no such variable.
Var* named_var(Interp* interp, char** argv) {
  Var* v = get_var(interp, argv[1]);
  if (!v) report_error(interp, "%s: Variable '%s' not found at level %i in %s\r\n", argv[0], argv[1], LVL);
  return v;
}

// base64 text ?-decode? ?-var? ?-wrap n? ?-format n?
int cmd_base64(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  bool decode = false, from_var = false;
  long long width = 0;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "-decode")) {
      decode = true;
    } else if (!strcmp(argv[i], "-var")) {
      from_var = true;
    } else if ((!strcmp(argv[i], "-wrap") || !strcmp(argv[i], "-format")) && i + 1 < argc) {
      int64_t w = read_int(argv[++i]);
      width = w < 0 ? 0 : w;
    }
  }
  Text text;
  if (from_var) {
    Var* v = named_var(interp, argv);
    if (!v) return RC_ERROR;
    if (v->kind != VK_AUTO) {
      report_error(interp, "%s: Can't encode type '%s' at level %i in %s\r\n", argv[0], kind_name(v->kind), LVL);
      return RC_ERROR;
    }
    text = v->value;
  } else {
    text.assign(word_text(interp, argv[1]));
  }
  std::string_view t = text;
  set_result(interp, t.empty() ? std::string() : decode ? base64_decode(t) : base64_encode(t, width));
  return RC_OK;
}

// md5 text ?-var?
int cmd_md5(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  if (has_option(argc, argv, 2, "-var")) {
    Var* v = named_var(interp, argv);
    if (!v) return RC_ERROR;
    set_result(interp, md5_hex(std::string_view(v->value)));
  } else {
    set_result(interp, md5_hex(word_text(interp, argv[1])));
  }
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"char", cmd_convert<Type::i8>},    {"uchar", cmd_convert<Type::u8>},   {"short", cmd_convert<Type::i16>},
    {"ushort", cmd_convert<Type::u16>}, {"long", cmd_convert<Type::i32>},   {"ulong", cmd_convert<Type::u32>},
    {"int", cmd_convert<Type::i64>},    {"wide", cmd_convert<Type::i64>},   {"signed", cmd_convert<Type::i64>},
    {"unsigned", cmd_convert<Type::u64>}, {"uint", cmd_convert<Type::u64>}, {"float", cmd_convert<Type::real>},
    {"double", cmd_convert<Type::real>}, {"enum", cmd_enum},                {"mkn", cmd_mkn},
    {"cvn", cmd_cvn},                   {"ip_to_long", cmd_ip_to_long},     {"long_to_ip", cmd_long_to_ip},
    {"urlencode", cmd_urlencode},       {"urldecode", cmd_urldecode},       {"base64", cmd_base64},
    {"md5", cmd_md5},
};

}  // namespace

NUVEX_FAMILY(kFamilyConvert, kDefs);
