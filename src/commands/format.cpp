// Formatted texts: format and printf build a text from a printf-style format
// and word arguments, scan takes a text apart with a scanf-style format into
// variables.
//
// Neither side ever hands a script's format text to the C library. Each
// conversion is parsed into its parts (flags, width, precision, size,
// conversion letter) and rebuilt from a fixed set of pieces; texts and
// characters are padded here, numbers go through snprintf with a format made
// only of those pieces, measured first and written into a growing string.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "interp/errors.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "support/numbers.h"
#include "support/text.h"

namespace {

// Widths and precisions are capped here: a field of a million characters is
// far beyond any real use, and an unchecked "%999999999d" would otherwise
// ask for a gigabyte.
constexpr int kMaxField = 1 << 20;

// Checkpoint numbers of the exception reports made here.
enum : long {
  kCpFormat = 6601,
  kCpScan = 6602,
};

// Append the output of one rebuilt conversion. `spec` is assembled by the
// callers from fixed pieces only.
void append_printf(std::string& out, const char* spec, ...) __attribute__((format(printf, 2, 3)));
void append_printf(std::string& out, const char* spec, ...) {
  va_list ap;
  va_start(ap, spec);
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(nullptr, 0, spec, ap);
  va_end(ap);
  if (n > 0) {
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, spec, again);
    out.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

// A number read the way format reads its words: decimal only, anything else
// is 0; the 32-bit forms keep the low 32 bits.
int32_t word_int32(std::string_view word) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(read_decimal(word))));
}

int clamp_field(int64_t v) { return v > kMaxField ? kMaxField : static_cast<int>(v); }

// Decimal digits of a width or precision, saturating at the cap.
int read_field_digits(std::string_view text, size_t* i) {
  int64_t v = 0;
  while (*i < text.size() && text[*i] >= '0' && text[*i] <= '9') {
    if (v <= kMaxField) v = v * 10 + (text[*i] - '0');
    (*i)++;
  }
  return clamp_field(v);
}

enum class Size { normal, longer, wide64 };

// One parsed conversion of format.
struct Conversion {
  bool left = false;  // "-"
  bool zero = false;  // "0"
  int width = 0;
  bool has_precision = false;
  int precision = 0;
  Size size = Size::normal;
  char letter = 0;
};

// The flag and width part of a rebuilt numeric format: "%", "-", "0", "*",
// and ".*" when there is a precision (width and precision travel as
// arguments).
std::string numeric_spec(const Conversion& c, const char* size, char letter) {
  std::string spec = "%";
  if (c.left) spec += '-';
  if (c.zero) spec += '0';
  spec += '*';
  if (c.has_precision) spec += ".*";
  spec += size;
  spec += letter;
  return spec;
}

template <typename T>
void append_number(std::string& out, const Conversion& c, const char* size, T value) {
  std::string spec = numeric_spec(c, size, c.letter);
  if (c.has_precision)
    append_printf(out, spec.c_str(), c.width, c.precision, value);
  else
    append_printf(out, spec.c_str(), c.width, value);
}

// A text padded to the width with blanks, right-aligned unless "-" was given.
void append_padded(std::string& out, std::string_view text, const Conversion& c) {
  size_t pad = static_cast<size_t>(c.width) > text.size() ? static_cast<size_t>(c.width) - text.size() : 0;
  if (!c.left) out.append(pad, ' ');
  out.append(text);
  if (c.left) out.append(pad, ' ');
}

void append_binary(std::string& out, uint64_t v) {
  if (v == 0) {
    out += '0';
    return;
  }
  int top = 63;
  while (!((v >> top) & 1)) top--;
  for (int bit = top; bit >= 0; bit--) out += ((v >> bit) & 1) ? '1' : '0';
}

void format_one(Interp* interp, std::string& out, const Conversion& c, const Text& arg) {
  std::string_view word = arg;
  switch (c.letter) {
    case 'd':
    case 'i':
      if (c.size == Size::wide64)
        append_number(out, c, "ll", static_cast<long long>(read_decimal(word)));
      else
        append_number(out, c, "", static_cast<int>(word_int32(word)));
      break;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      if (c.size == Size::wide64)
        append_number(out, c, "ll", static_cast<unsigned long long>(read_decimal(word)));
      else
        append_number(out, c, "", static_cast<unsigned>(word_int32(word)));
      break;
    case 'c': {
      // Code 0 puts no byte in the text: only the padding is written.
      char ch = static_cast<char>(static_cast<unsigned char>(read_decimal(word)));
      append_padded(out, std::string_view(&ch, ch ? 1 : 0), c);
      break;
    }
    case 'e':
    case 'f':
    case 'g': append_number(out, c, "", read_real(word)); break;
    case 's': {
      std::string text = arg.str();
      if (interp->sw.escape) unescape(text);
      std::string_view shown = text;
      if (c.has_precision && static_cast<size_t>(c.precision) < shown.size()) shown = shown.substr(0, c.precision);
      append_padded(out, shown, c);
      break;
    }
    case 'b': append_binary(out, static_cast<uint64_t>(read_decimal(word))); break;
    default:
      if (!word.empty()) out += word[0];
      break;
  }
}

// The formatting shared by format and printf. *too_long is set (and the
// text given up) when the text would grow past the longest value; one field
// is at most kMaxField plus its word, so the check after each piece is
// enough to keep the text bounded.
std::string format_text(Interp* interp, Words args, bool* too_long) {
  std::string fmt = args[1].str();
  if (interp->sw.escape) unescape(fmt);
  // With no value words the format text itself is the first value.
  int next = args.size() == 2 ? 1 : 2;
  auto take = [&]() -> const Text* { return next < args.size() ? &args[next++] : nullptr; };

  std::string out;
  size_t i = 0, n = fmt.size();
  *too_long = false;
  while (i < n) {
    if (out.size() > kMaxValueLength) {
      *too_long = true;
      return std::string();
    }
    char ch = fmt[i];
    if (ch != '%') {
      size_t run = fmt.find('%', i);
      if (run == std::string::npos) run = n;
      out.append(fmt, i, run - i);
      i = run;
      continue;
    }
    if (i + 1 < n && fmt[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    i++;
    Conversion c;
    if (i < n && fmt[i] == '+') {
      i++;
    } else if (i < n && fmt[i] == '-') {
      c.left = true;
      i++;
    }
    if (i < n && fmt[i] == '0') {
      c.zero = true;
      i++;
    }
    if (i < n && fmt[i] == '*') {
      i++;
      const Text* w = take();
      int64_t v = w ? word_int32(*w) : 0;
      if (v < 0) {
        c.left = true;
        v = -v;
      }
      c.width = clamp_field(v);
    } else {
      c.width = read_field_digits(fmt, &i);
    }
    if (i < n && fmt[i] == '.') {
      i++;
      c.has_precision = true;
      if (i < n && fmt[i] == '*') {
        i++;
        const Text* p = take();
        int64_t v = p ? word_int32(*p) : 0;
        if (v < 0)
          c.has_precision = false;
        else
          c.precision = clamp_field(v);
      } else {
        c.precision = read_field_digits(fmt, &i);
      }
    }
    if (fmt.compare(i, 2, "ll") == 0 || fmt.compare(i, 3, "I64") == 0) {
      c.size = Size::wide64;
      i += fmt[i] == 'l' ? 2 : 3;
    } else if (i < n && fmt[i] == 'l') {
      c.size = Size::longer;
      i++;
    }
    if (i >= n || fmt[i] == ' ' || fmt[i] == '\t') break;
    c.letter = fmt[i++];
    if (const Text* arg = take()) format_one(interp, out, c, *arg);
  }
  if (out.size() > kMaxValueLength) {
    *too_long = true;
    return std::string();
  }
  return out;
}

int cmd_format(Interp* interp, Words args, void*) {
  try {
    bool too_long;
    std::string text = format_text(interp, args, &too_long);
    if (too_long) return report_too_long(interp, args.c(0));
    set_result(interp, text);
    return RC_OK;
  } catch (const std::exception& e) {
    interp->checkpoint = kCpFormat;
    exception_report(interp, "format string", e.what());
    set_result(interp, "");
    return RC_ERROR;
  }
}

int cmd_printf(Interp* interp, Words args, void*) {
  try {
    bool too_long;
    std::string text = format_text(interp, args, &too_long);
    if (too_long) return report_too_long(interp, args.c(0));
    con::write(text);
    set_result(interp, uint_text(text.size()).view());
    return RC_OK;
  } catch (const std::exception& e) {
    interp->checkpoint = kCpFormat;
    exception_report(interp, "format string", e.what());
    set_result(interp, "");
    return RC_ERROR;
  }
}

// ---- scan --------------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_oct(char c) { return c >= '0' && c <= '7'; }

// The letters that end a scan specifier.
constexpr std::string_view kSpecEnd = "%cdefgiosxnCSXb";

// One parsed scan specifier.
struct ScanSpec {
  std::string text;  // "%" up to and including the letter
  char letter = 0;
  bool suppress = false;
  bool has_width = false;
  bool bad_width = false;  // the text holds "-" or "."
  bool zero_pad = false;   // the width begins with "0"
  int width = 0;
  bool wide64 = false;  // "ll" or "I64"
};

ScanSpec parse_spec(std::string_view spec) {
  ScanSpec s;
  s.text = spec;
  s.letter = spec.size() > 1 ? spec.back() : '%';
  size_t i = 1;
  if (i < spec.size() && spec[i] == '*') {
    s.suppress = true;
    i++;
  }
  if (i < spec.size() && is_digit(spec[i])) {
    s.zero_pad = spec[i] == '0';
    s.width = read_field_digits(spec, &i);
    s.has_width = s.width > 0;
  }
  s.bad_width = spec.find_first_of("-.") != std::string_view::npos;
  s.wide64 = spec.find("ll") != std::string_view::npos || spec.find("I64") != std::string_view::npos;
  return s;
}

// A value of the 32-bit forms keeps its low 32 bits.
int64_t scan_sized(int64_t v, bool wide64) {
  return wide64 ? v : static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Read an unsigned digit run of one base from a field with the shared reader
// (leading zeros are dropped first: they do not count toward its digit limit).
int64_t read_digits(std::string_view digits, const char* prefix) {
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  std::string text = prefix;
  text.append(digits);
  return read_int(text);
}

// The scanf-style integer of a field for %x, %o and %i: an optional sign,
// then the digits of the base (hexadecimal may carry "0x"; %i takes "0x" as
// hexadecimal and a leading "0" as octal). False when no digit is there.
bool scan_based(std::string_view field, char letter, int64_t* out) {
  size_t i = 0;
  bool neg = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) neg = field[i++] == '-';
  int base = letter == 'o' ? 8 : letter == 'i' ? 10 : 16;
  if (letter != 'o' && i + 2 < field.size() && field[i] == '0' && (field[i + 1] == 'x' || field[i + 1] == 'X') &&
      is_hex(field[i + 2])) {
    base = 16;
    i += 2;
  } else if (letter == 'i' && i < field.size() && field[i] == '0') {
    base = 8;
  }
  size_t start = i;
  auto in_base = [&](char c) { return base == 16 ? is_hex(c) : base == 8 ? is_oct(c) : is_digit(c); };
  while (i < field.size() && in_base(field[i])) i++;
  if (i == start) return false;
  std::string_view digits = field.substr(start, i - start);
  int64_t v = base == 16 ? read_digits(digits, "0x") : base == 8 ? read_digits(digits, "0o") : read_decimal(digits);
  *out = neg ? wrap_neg(v) : v;
  return true;
}

// True when a field begins with a decimal real (sign, then a digit or "."
// and a digit).
bool starts_real(std::string_view field) {
  size_t i = 0;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) i++;
  if (i < field.size() && is_digit(field[i])) return true;
  return i + 1 < field.size() && field[i] == '.' && is_digit(field[i + 1]);
}

struct Scanner {
  Interp* interp;
  Words args;  // word 3 on: the variables
  int next_var = 3;
  long stored = 0;
  bool finished = false;  // a conversion found no variable left

  // Store one converted text into the next variable and count it.
  int store(std::string_view value) {
    if (next_var >= args.size()) {
      set_result(interp, value);
      finished = true;
      return RC_OK;
    }
    if (set_var(interp, args[next_var++], value) != 0) {
      set_result(interp, "");
      return RC_ERROR;
    }
    stored++;
    return RC_OK;
  }
};

// Position of the next space or tab from `from`, or the end.
size_t next_blank(std::string_view text, size_t from) {
  while (from < text.size() && !is_blank(text[from])) from++;
  return from;
}

int scan_run(Interp* interp, Words args) {
  std::string_view text = args[1];
  std::string_view fmt = args[2];
  Scanner sc{interp, args};
  size_t pos = 0;
  while (pos < text.size() && is_blank(text[pos])) pos++;
  int64_t consumed = static_cast<int64_t>(pos);

  size_t f = 0;
  while (f < fmt.size() && sc.next_var < args.size()) {
    if (fmt[f] != '%') {
      if (pos < text.size() && text[pos] == fmt[f]) pos++;
      f++;
      consumed++;
      continue;
    }
    size_t end = f + 1;
    while (end < fmt.size() && kSpecEnd.find(fmt[end]) == std::string_view::npos) end++;
    if (end < fmt.size()) end++;
    ScanSpec s = parse_spec(fmt.substr(f, end - f));
    f = end;

    char L = s.letter;
    if (L == '%' || L == 'q') continue;
    if (L == 'n') {
      if (!s.suppress) {
        int rc = sc.store(int_text(consumed).view());
        if (rc != RC_OK || sc.finished) return rc;
      }
      continue;
    }
    if (std::string_view("dxXoicbfgs").find(L) == std::string_view::npos) {
      fail(interp, "scan: Unhandled specifier %%%c", L);
      set_result(interp, "");
      return RC_ERROR;
    }
    if ((L == 'c' && (s.has_width || s.bad_width)) || (L != 'c' && L != 'b' && s.bad_width)) {
      fail(interp, "%s: Invalid format specifier '%s'", args.c(0), s.text.c_str());
      set_result(interp, "");
      return RC_ERROR;
    }
    size_t before = pos;
    while (pos < text.size() && is_blank(text[pos])) pos++;
    if (pos >= text.size()) {
      consumed += static_cast<int64_t>(pos - before);
      if (L == 's') continue;
      fail(interp, "%s: String exhausted at '%s'", args.c(0), s.text.c_str());
      set_result(interp, "");
      return RC_ERROR;
    }
    std::string_view rest = text.substr(pos);
    std::string_view field = s.has_width ? rest.substr(0, static_cast<size_t>(s.width)) : rest;
    std::string value;
    bool got = false;
    switch (L) {
      case 'd': {
        // Signs, then digits, at most 64 characters.
        size_t k = 0;
        while (k < rest.size() && k < 64 && (rest[k] == '+' || rest[k] == '-')) k++;
        while (k < rest.size() && k < 64 && is_digit(rest[k])) k++;
        std::string_view collected = rest.substr(0, k);
        pos += k;
        std::string_view lim = s.has_width ? collected.substr(0, static_cast<size_t>(s.width)) : collected;
        size_t j = 0;
        if (j < lim.size() && (lim[j] == '+' || lim[j] == '-')) j++;
        if (j < lim.size() && is_digit(lim[j])) {
          got = true;
          int64_t v = scan_sized(read_decimal(lim), s.wide64);
          // Written back with the specifier's width (zero-filled when the
          // width begins with "0", as printf does with that flag).
          if (s.has_width)
            append_printf(value, s.zero_pad ? "%0*lld" : "%*lld", s.width, static_cast<long long>(v));
          else
            value.append(int_text(v).view());
        }
        break;
      }
      case 'x':
      case 'X':
      case 'o':
      case 'i': {
        int64_t v = 0;
        if (scan_based(field, L == 'X' ? 'x' : L, &v)) {
          got = true;
          value = int_text(scan_sized(v, s.wide64)).view();
        }
        pos = s.has_width ? pos + field.size() : next_blank(text, pos);
        break;
      }
      case 'c':
        got = true;
        value = int_text(static_cast<unsigned char>(text[pos])).view();
        pos++;
        break;
      case 'b': {
        size_t k = 0;
        while (k < rest.size() && k < 64 && (rest[k] == '0' || rest[k] == '1')) k++;
        if (k > 0) {
          got = true;
          value = uint_text(static_cast<uint64_t>(read_digits(rest.substr(0, k), "0b"))).view();
        }
        pos += k;
        break;
      }
      case 'f':
      case 'g':
        if (starts_real(field)) {
          got = true;
          double v = read_real(field);
          if (s.has_width) {
            // Fixed-point with as many decimals as the width, cut to the width.
            append_printf(value, "%*.*f", s.width, s.width, v);
            if (value.size() > static_cast<size_t>(s.width)) value.resize(s.width);
          } else if (L == 'f') {
            append_printf(value, "%f", v);
          } else {
            append_printf(value, "%g", v);
          }
        }
        pos = next_blank(text, pos);
        break;
      case 's': {
        size_t k = 0;
        while (k < field.size() && !is_white(field[k])) k++;
        if (k > 0) {
          got = true;
          value = field.substr(0, k);
        }
        size_t blank = next_blank(text, pos);
        pos = blank < text.size() ? blank : pos + k;
        break;
      }
    }
    consumed += static_cast<int64_t>(pos - before);
    if (got && !s.suppress) {
      int rc = sc.store(value);
      if (rc != RC_OK || sc.finished) return rc;
    }
  }
  set_result(interp, int_text(sc.stored).view());
  return RC_OK;
}

int cmd_scan(Interp* interp, Words args, void*) {
  try {
    return scan_run(interp, args);
  } catch (const std::exception& e) {
    interp->checkpoint = kCpScan;
    exception_report(interp, "nuvexCommandScan", e.what());
    set_result(interp, "");
    return RC_ERROR;
  }
}

const CommandDef kDefs[] = {
    {"format", cmd_format, 2, kAnyWords, "format formatText ?arg ...?"},
    {"printf", cmd_printf, 2, kAnyWords, "printf formatText ?arg ...?"},
    {"scan", cmd_scan, 3, kAnyWords, "scan text formatText ?varName ...?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyFormat, kDefs);
