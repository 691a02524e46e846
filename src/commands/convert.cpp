// Typed conversions, enumerations and text encodings: char, uchar, short,
// ushort, long, ulong, int, wide, signed, unsigned, uint, float, double,
// enum, mkn, cvn, ip_to_long, long_to_ip, urlencode, urldecode, base64 and
// md5.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "expr/functions.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/subcommands.h"
#include "interp/tokenise.h"
#include "interp/vars.h"
#include "support/ascii.h"
#include "support/base64.h"
#include "support/hex.h"
#include "support/md5.h"
#include "support/numbers.h"
#include "support/strprintf.h"

namespace {

// ---- typed conversions ---------------------------------------------------------

enum class Type { i8, u8, i16, u16, i32, u32, i64, u64, real };

// A word with one of the base prefixes the typed reading knows.
bool is_prefixed(std::string_view t) {
  if (t.size() < 2) return false;
  char l = ascii_lower(t[1]);
  if (t[0] == '0') return l == 'x' || l == 'b' || l == 'o';
  return t[0] == '&' && (l == 'h' || l == 'b');
}

int convert(Interp* interp, Words args, Type type) {
  std::string_view word = args.view(1);
  int64_t v;
  if (!read_int_checked(word, &v)) return fail(interp, "%s: Unknown type %s", args.c(0), args.c(1));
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
int cmd_convert(Interp* interp, Words args, void*) {
  return convert(interp, args, T);
}

// ---- enum -----------------------------------------------------------------------

// enum name ?= value? ?name ...? ?-nocomplain?
int cmd_enum(Interp* interp, Words args, void*) {
  int last = args.size();
  bool nocomplain = name_is(args[last - 1], "-nocomplain", NameCase::exact);
  if (nocomplain) last--;
  std::string joined;
  for (int i = 1; i < last; i++) {
    if (i > 1) joined += ' ';
    joined += args.view(i);
  }
  std::vector<std::string> tokens = list_tokenise(joined);
  int64_t counter = 0;
  int64_t created = 0;
  for (size_t i = 0; i < tokens.size(); i++) {
    const std::string& name = tokens[i];
    bool assigned = i + 1 < tokens.size() && tokens[i + 1] == "=";
    if (find_var_in_frame(interp->callframe, name)) {
      if (!nocomplain) return fail(interp, "enum: Const %s already defined", name.c_str());
      // Skipped with its "= value", so the value is not taken for a name.
      if (assigned) i += 2;
      continue;
    }
    if (assigned) {
      std::string value = i + 2 < tokens.size() ? tokens[i + 2] : std::string();
      interp->result.clear();
      int code = value.empty() ? RC_ERROR : eval(interp, value);
      std::string number = interp->result;
      if (code != RC_OK || !is_decimal_integer(number))
        return fail(interp, "enum: Syntax error %s = %s", name.c_str(), value.c_str());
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
  static const char kChars[] =
      "\0"
      "0123456789+,-. ";
  return kChars[code & 15];
}

// mkn text: two characters to a byte, the first in the high half.
int cmd_mkn(Interp* interp, Words args, void*) {
  std::string_view t = args.view(1);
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
int cmd_cvn(Interp* interp, Words args, void*) {
  std::string_view t = args.view(1);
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
    bool end = i == t.size();
    char c = end ? '\0' : t[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      continue;
    }
    // A part ends at '.', at a space or at the end; any other character (a
    // NUL byte inside the text too) does not count.
    if (!end && c != '.' && c != ' ') continue;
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
int cmd_ip_to_long(Interp* interp, Words args, void*) {
  set_result(interp, uint_text(ip_number(args.view(1))).view());
  return RC_OK;
}

// long_to_ip number: the low 32 bits of the number, most significant byte
// first.
int cmd_long_to_ip(Interp* interp, Words args, void*) {
  uint32_t v = static_cast<uint32_t>(read_decimal(args[1]));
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
int cmd_urlencode(Interp* interp, Words args, void*) {
  std::string_view t = args.view(1);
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
int cmd_urldecode(Interp* interp, Words args, void*) {
  std::string_view t = args.view(1);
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
Var* named_var(Interp* interp, Words args) {
  Var* v = get_var(interp, args.view(1));
  if (!v) fail(interp, "%s: Variable '%s' not found", args.c(0), args.c(1));
  return v;
}

// base64 text ?-decode? ?-var? ?-wrap n? ?-format n?
int cmd_base64(Interp* interp, Words args, void*) {
  bool decode = false, from_var = false;
  long long width = 0;
  for (int i = 2; i < args.size(); i++) {
    if (name_is(args[i], "-decode", NameCase::exact)) {
      decode = true;
    } else if (name_is(args[i], "-var", NameCase::exact)) {
      from_var = true;
    } else if ((name_is(args[i], "-wrap", NameCase::exact) || name_is(args[i], "-format", NameCase::exact)) &&
               i + 1 < args.size()) {
      int64_t w = read_int(args[++i]);
      width = w < 0 ? 0 : w;
    }
  }
  Text text;
  if (from_var) {
    Var* v = named_var(interp, args);
    if (!v) return RC_ERROR;
    if (v->kind != VK_AUTO) return fail(interp, "%s: Can't encode type '%s'", args.c(0), kind_name(v->kind));
    text = v->value;
  } else {
    text = args[1];
  }
  std::string_view t = text;
  set_result(interp, t.empty() ? std::string() : decode ? base64_decode(t) : base64_encode(t, width));
  return RC_OK;
}

// md5 text ?-var?
int cmd_md5(Interp* interp, Words args, void*) {
  if (has_option(args, 2, "-var")) {
    Var* v = named_var(interp, args);
    if (!v) return RC_ERROR;
    set_result(interp, md5_hex(std::string_view(v->value)));
  } else {
    set_result(interp, md5_hex(args.view(1)));
  }
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"char", cmd_convert<Type::i8>, 2, kAnyWords, "char value"},
    {"uchar", cmd_convert<Type::u8>, 2, kAnyWords, "uchar value"},
    {"short", cmd_convert<Type::i16>, 2, kAnyWords, "short value"},
    {"ushort", cmd_convert<Type::u16>, 2, kAnyWords, "ushort value"},
    {"long", cmd_convert<Type::i32>, 2, kAnyWords, "long value"},
    {"ulong", cmd_convert<Type::u32>, 2, kAnyWords, "ulong value"},
    {"int", cmd_convert<Type::i64>, 2, kAnyWords, "int value"},
    {"wide", cmd_convert<Type::i64>, 2, kAnyWords, "wide value"},
    {"signed", cmd_convert<Type::i64>, 2, kAnyWords, "signed value"},
    {"unsigned", cmd_convert<Type::u64>, 2, kAnyWords, "unsigned value"},
    {"uint", cmd_convert<Type::u64>, 2, kAnyWords, "uint value"},
    {"float", cmd_convert<Type::real>, 2, kAnyWords, "float x"},
    {"double", cmd_convert<Type::real>, 2, kAnyWords, "double x"},
    {"enum", cmd_enum, 2, kAnyWords, "enum name ?= value? ?name ...? ?-nocomplain?"},
    {"mkn", cmd_mkn, 2, kAnyWords, "mkn text"},
    {"cvn", cmd_cvn, 2, kAnyWords, "cvn packed"},
    {"ip_to_long", cmd_ip_to_long, 2, kAnyWords, "ip_to_long address"},
    {"long_to_ip", cmd_long_to_ip, 2, kAnyWords, "long_to_ip number"},
    {"urlencode", cmd_urlencode, 2, 2, "urlencode text"},
    {"urldecode", cmd_urldecode, 2, 2, "urldecode text"},
    {"base64", cmd_base64, 2, kAnyWords, "base64 text ?-decode? ?-var? ?-wrap n?"},
    {"md5", cmd_md5, 2, kAnyWords, "md5 text ?-var?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyConvert, kDefs);
