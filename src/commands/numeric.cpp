// Numeric conversion and statistics commands: inttohex, inttobin, inttooct,
// bintoint, octtoint, hextoint, tohex, fromhex, convbase, baseconv, bit,
// fib, round, precision, fraction, integral, fpart, fmod, mean, median,
// mode, bool, true, false and sbool.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/commands.h"
#include "expr/functions.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "support/ascii.h"
#include "support/hex.h"
#include "support/numbers.h"
#include "support/strprintf.h"

namespace {

// A two-character prefix: `lead` then `letter` in either case.
bool has_prefix(std::string_view t, char lead, char letter) {
  // Only the text side is folded, so `letter` has to be passed in lower case. The size test comes
  // first to keep t[1] in range.
  return t.size() >= 2 && t[0] == lead && ascii_lower(t[1]) == letter;
}

// Digits of `base` from the start of t, up to the first other character, at
// most `max_digits` of them; the value modulo 2^64.
uint64_t read_digits(std::string_view t, unsigned base, size_t max_digits, size_t* count = nullptr) {
  uint64_t v = 0;
  size_t i = 0;
  for (; i < t.size() && i < max_digits; i++) {
    int d = hex_digit_value(t[i]);
    // A negative digit marks a character that is no hexadecimal digit; the base test then turns
    // away digits too large for the base. "778" in base 8 gives 7 * 8 + 7 = 63 and stops at the 8
    // with a count of 2.
    if (d < 0 || static_cast<unsigned>(d) >= base) break;
    v = v * base + static_cast<unsigned>(d);
  }
  // The count lets a caller tell text without digits from a real zero, and overlong text from text
  // that fits.
  if (count) *count = i;
  return v;
}

// The value reading of inttohex, inttobin and inttooct: "0x"/"&h" up to 8
// hexadecimal digits, "0b"/"&b" binary and "0o" octal, each a 32-bit value
// widened with its sign; anything else a signed 64-bit decimal.
int64_t read_value32(std::string_view t) {
  uint64_t v;
  if (has_prefix(t, '0', 'x') || has_prefix(t, '&', 'h')) {
    // Digits after the eighth are ignored, so "0x123456789" reads as 0x12345678.
    v = read_digits(t.substr(2), 16, 8);
  } else if (has_prefix(t, '0', 'b') || has_prefix(t, '&', 'b')) {
    v = read_digits(t.substr(2), 2, SIZE_MAX);
  } else if (has_prefix(t, '0', 'o')) {
    v = read_digits(t.substr(2), 8, SIZE_MAX);
  } else {
    return read_decimal(t);
  }
  // Going through int32_t copies bit 31 into the upper half: "0xFFFFFFFF" becomes -1 and
  // "0x80000000" becomes -2147483648. Longer binary or octal text keeps its low 32 bits.
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

std::string_view skip_blanks(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) i++;
  // The result is a view into the same characters, and empty when the text is all blanks.
  return t.substr(i);
}

int base_error(Interp* interp, Words args) { return fail(interp, "%s: Base 2 to 16 only allowed", args.c(0)); }

// ---- base conversions ----------------------------------------------------------

// inttohex value ?-noprefix? ?-full?
int cmd_inttohex(Interp* interp, Words args, void*) {
  uint64_t v = static_cast<uint64_t>(read_value32(args[1]));
  bool full = has_option(args, 2, "-full");
  bool prefix = !has_option(args, 2, "-noprefix");
  set_result(interp, strprintf(full ? "%s%016llx" : "%s%llx", prefix ? "0x" : "", static_cast<unsigned long long>(v)));
  return RC_OK;
}

// inttobin value ?-full? ?-noprefix?
int cmd_inttobin(Interp* interp, Words args, void*) {
  uint64_t v = static_cast<uint64_t>(read_value32(args[1]));
  bool full = has_option(args, 2, "-full");
  std::string out = has_option(args, 2, "-noprefix") ? "" : "0b";
  int top = 63;
  if (!full)
    while (top > 0 && !((v >> top) & 1)) top--;
  for (int bit = top; bit >= 0; bit--) out += ((v >> bit) & 1) ? '1' : '0';
  set_result(interp, out);
  return RC_OK;
}

// inttooct value
int cmd_inttooct(Interp* interp, Words args, void*) {
  uint64_t v = static_cast<uint64_t>(read_value32(args[1]));
  set_result(interp, strprintf("0o%llo\n", static_cast<unsigned long long>(v)));
  return RC_OK;
}

// bintoint text
int cmd_bintoint(Interp* interp, Words args, void*) {
  std::string_view t = args.view(1);
  if (has_prefix(t, '0', 'b') || has_prefix(t, '&', 'b')) t.remove_prefix(2);
  uint64_t v = 0;
  for (char c : t) {
    if (c != '0' && c != '1') {
      v = 0;
      break;
    }
    v = (v << 1) | static_cast<uint64_t>(c - '0');
  }
  set_result(interp, uint_text(v).view());
  return RC_OK;
}

// octtoint text
int cmd_octtoint(Interp* interp, Words args, void*) {
  std::string_view t = skip_blanks(args.view(1));
  if (has_prefix(t, '0', 'o')) t.remove_prefix(2);
  set_result(interp, int_text(static_cast<int64_t>(read_digits(t, 8, SIZE_MAX))).view());
  return RC_OK;
}

// hextoint text
int cmd_hextoint(Interp* interp, Words args, void*) {
  std::string_view t = skip_blanks(args.view(1));
  if (has_prefix(t, '0', 'x') || has_prefix(t, '&', 'h')) t.remove_prefix(2);
  size_t count = 0;
  uint64_t v = read_digits(t, 16, 17, &count);
  if (count > 16 || (v >> 63)) v = 0;
  set_result(interp, int_text(static_cast<int64_t>(v)).view());
  return RC_OK;
}

// tohex text ?length?
int cmd_tohex(Interp* interp, Words args, void*) {
  std::string_view t = args.view(1);
  size_t n = t.size();
  if (args.size() >= 3) {
    int64_t len = read_int(args[2]);
    if (len < 0) len = 0;
    n = std::min<uint64_t>(n, static_cast<uint64_t>(len));
  }
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; i++) {
    append_hex_byte(out, static_cast<unsigned char>(t[i]));
  }
  set_result(interp, out);
  return RC_OK;
}

// fromhex text
int cmd_fromhex(Interp* interp, Words args, void*) {
  std::string_view t = args.view(1);
  if (t.size() <= 1) {
    set_result(interp, "");
    return RC_ERROR;
  }
  if (has_prefix(t, '0', 'x')) t.remove_prefix(2);
  std::string out;
  out.reserve(t.size() / 2);
  for (size_t i = 0; i + 1 < t.size(); i += 2) {
    int hi = hex_digit_value(t[i]), lo = hex_digit_value(t[i + 1]);
    out += static_cast<char>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
  }
  set_result(interp, out);
  return RC_OK;
}

// convbase text base
int cmd_convbase(Interp* interp, Words args, void*) {
  int64_t base = read_int(args[2]);
  if (base < 2 || base > 16) return base_error(interp, args);
  std::string_view t = args.view(1);
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  // Trailing characters that are neither digits nor X are ignored; from the
  // last one that is, digits count up from position 0 until a character
  // that is no digit of the base.
  size_t end = t.size();
  constexpr std::string_view kKept = "0123456789ABCDEFX";
  while (end > 0 && kKept.find(upper(t[end - 1])) == std::string_view::npos) end--;
  uint64_t sum = 0, power = 1;
  for (size_t i = end; i > 0; i--) {
    int d = hex_digit_value(upper(t[i - 1]));
    if (d < 0 || d >= base) break;
    sum += static_cast<uint64_t>(d) * power;
    power *= static_cast<uint64_t>(base);
  }
  set_result(interp, int_text(static_cast<int64_t>(sum)).view());
  return RC_OK;
}

// baseconv number base ?-ucase?
int cmd_baseconv(Interp* interp, Words args, void*) {
  int64_t base = read_int(args[2]);
  if (base < 2 || base > 16) return base_error(interp, args);
  const char* digits = has_option(args, 3, "-ucase") ? kHexDigitsUpper : kHexDigitsLower;
  uint64_t v = static_cast<uint64_t>(read_decimal(args[1]));
  std::string out;
  do {
    out += digits[v % static_cast<uint64_t>(base)];
    v /= static_cast<uint64_t>(base);
  } while (v);
  std::reverse(out.begin(), out.end());
  set_result(interp, out);
  return RC_OK;
}

// bit invert value ?-8|-16|-32|-64?: the low 8, 16, 32 or 64 bits of the
// value in reverse order.
int bit_invert(Interp* interp, Words args) {
  int64_t value;
  if (!read_int_checked(args[2], &value)) return fail(interp, "%s: Unknown type %s", args.c(0), args.c(2));
  static constexpr struct {
    std::string_view option;
    int width;
  } kWidths[] = {{"-8", 8}, {"-16", 16}, {"-32", 32}, {"-64", 64}};
  int width = 64;
  for (int i = 3; i < args.size(); i++)
    for (const auto& w : kWidths)
      if (name_is(args[i], w.option, NameCase::exact)) width = w.width;
  uint64_t v = static_cast<uint64_t>(value), r = 0;
  for (int i = 0; i < width; i++)
    if ((v >> (width - 1 - i)) & 1) r |= uint64_t{1} << i;
  set_result(interp, uint_text(r).view());
  return RC_OK;
}

using BitFn = int (*)(Interp* interp, Words args);
constexpr auto kBitOps = make_subcommands<BitFn>({
    {"invert", bit_invert, 3, kAnyWords, NameCase::exact},
});

// bit operation value ?option ...?: the command's row checks the count
// before the operation word is read; an unknown operation fails without a
// report.
int cmd_bit(Interp* interp, Words args, void*) {
  const auto* row = kBitOps.find(args.view(1));
  if (!row) return RC_ERROR;
  if (int code; !words_fit(interp, args, *row, &code)) return code;
  return row->fn(interp, args);
}

// ---- Fibonacci and rounding -----------------------------------------------------

// fib n: up to fib 93, the largest that fits 64 bits (unsigned).
int cmd_fib(Interp* interp, Words args, void*) {
  int64_t n = read_int(args[1]);
  if (n < 0) n = 0;
  if (n >= 94) return fail(interp, "%s: %li Overflow", args.c(0), static_cast<long>(n));
  set_result(interp, uint_text(fibonacci(static_cast<uint64_t>(n))).view());
  return RC_OK;
}

// round x ?digits?
int cmd_round(Interp* interp, Words args, void*) {
  int64_t digits = args.size() >= 3 ? read_int(args[2]) : 0;
  set_result(interp, fixed_text(round_to_digits(read_real(args[1]), digits), digits));
  return RC_OK;
}

// precision number: decimals up to the last non-zero digit.
int cmd_precision(Interp* interp, Words args, void*) {
  std::string_view t = args.view(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  size_t dot = 0;  // the first character is never a '.' found here
  for (size_t i = t.size(); i > 1; i--) {
    if (t[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  }
  size_t places = 0;
  if (dot) {
    for (size_t i = t.size(); i > dot + 1; i--) {
      if (t[i - 1] >= '1' && t[i - 1] <= '9') {
        places = i - 1 - dot;
        break;
      }
    }
  }
  set_result(interp, uint_text(places).view());
  return RC_OK;
}

// fraction x
int cmd_fraction(Interp* interp, Words args, void*) {
  double whole;
  set_result(interp, fixed_text(std::modf(read_real(args[1]), &whole), 15));
  return RC_OK;
}

// integral x
int cmd_integral(Interp* interp, Words args, void*) {
  set_result(interp, fixed_text(std::trunc(read_real(args[1])), 0));
  return RC_OK;
}

// fpart x ?digits?: the digits of the fractional part.
int cmd_fpart(Interp* interp, Words args, void*) {
  int64_t digits = args.size() >= 3 ? std::clamp<int64_t>(read_int(args[2]), 1, 10) : 10;
  double whole;
  std::string s = fixed_text(std::modf(read_real(args[1]), &whole), digits);
  size_t i = 0;
  while (i < s.size() && s[i] == '-') i++;
  while (i < s.size() && s[i] == '0') i++;
  while (i < s.size() && s[i] == '.') i++;
  set_result(interp, std::string_view(s).substr(i));
  return RC_OK;
}

// fmod a b
int cmd_fmod(Interp* interp, Words args, void*) {
  double a = std::max(read_real(args[1]), 0.0), b = std::max(read_real(args[2]), 0.0);
  if (b == 0.0) return fail(interp, "%s: Division by zero", args.c(0));
  set_result(interp, fixed_text(std::fmod(a, b), 6));
  return RC_OK;
}

// ---- statistics -------------------------------------------------------------------

// mean x ?x ...?
int cmd_mean(Interp* interp, Words args, void*) {
  double sum = 0.0;
  for (int i = 1; i < args.size(); i++) sum += read_real(args[i]);
  set_result(interp, fixed_text(sum / (args.size() - 1), 15));
  return RC_OK;
}

// median x ?x ...?: the lower middle value; no averaging.
int cmd_median(Interp* interp, Words args, void*) {
  std::vector<double> v;
  v.reserve(static_cast<size_t>(args.size() - 1));
  for (int i = 1; i < args.size(); i++) v.push_back(read_real(args[i]));
  std::sort(v.begin(), v.end());
  set_result(interp, fixed_text(v[(v.size() + 1) / 2 - 1], 15));
  return RC_OK;
}

// mode x ?x ...?: the text seen most often; on a tie the one that comes
// first.
int cmd_mode(Interp* interp, Words args, void*) {
  std::unordered_map<std::string_view, int> counts;
  for (int i = 1; i < args.size(); i++) counts[args.view(i)]++;
  int best = 0;
  std::string_view winner;
  for (int i = 1; i < args.size(); i++) {
    int c = counts[args.view(i)];
    if (c > best) {
      best = c;
      winner = args.view(i);
    }
  }
  if (best < 2) return fail(interp, "%s: Series has no mode", args.c(0));
  set_result(interp, winner);
  return RC_OK;
}

// ---- truth values -------------------------------------------------------------------

// bool ?value?, true ?value?, false ?value?: the word is the argument, or
// the command's own name without one.
int truth(Interp* interp, Words args, std::string_view name) {
  std::string_view w = args.size() >= 2 ? args.view(1) : name;
  if (name_is(w, "true", NameCase::ignore)) {
    set_result(interp, "1");
  } else if (name_is(w, "false", NameCase::ignore)) {
    set_result(interp, "0");
  } else if (args.size() < 2) {
    set_result(interp, "false");
  } else {
    set_result(interp, read_int(w) != 0 ? "true" : "false");
  }
  return RC_OK;
}
int cmd_bool(Interp* interp, Words args, void*) { return truth(interp, args, "bool"); }
int cmd_true(Interp* interp, Words args, void*) { return truth(interp, args, "true"); }
int cmd_false(Interp* interp, Words args, void*) { return truth(interp, args, "false"); }

// sbool value
int cmd_sbool(Interp* interp, Words args, void*) {
  set_result(interp, read_int(args[1]) != 0 ? "-1" : "0");
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"inttohex", cmd_inttohex, 2, kAnyWords, "inttohex n ?-noprefix? ?-full?"},
    {"inttobin", cmd_inttobin, 2, kAnyWords, "inttobin n ?-noprefix?"},
    {"inttooct", cmd_inttooct, 2, 2, "inttooct n"},
    {"bintoint", cmd_bintoint, 2, 2, "bintoint text"},
    {"octtoint", cmd_octtoint, 2, 2, "octtoint text"},
    {"hextoint", cmd_hextoint, 2, kAnyWords, "hextoint text"},
    {"tohex", cmd_tohex, 2, kAnyWords, "tohex text"},
    {"fromhex", cmd_fromhex, 2, 2, "fromhex hexText"},
    {"convbase", cmd_convbase, 3, 3, "convbase number base"},
    {"baseconv", cmd_baseconv, 3, kAnyWords, "baseconv number base ?-ucase?"},
    {"bit", cmd_bit, 3, kAnyWords, "bit operation value ?bit?"},
    {"fib", cmd_fib, 2, kAnyWords, "fib n"},
    {"round", cmd_round, 2, kAnyWords, "round x"},
    {"precision", cmd_precision, 2, kAnyWords, "precision number"},
    {"fraction", cmd_fraction, 2, 2, "fraction x"},
    {"integral", cmd_integral, 2, 2, "integral x"},
    {"fpart", cmd_fpart, 2, kAnyWords, "fpart x ?digits?"},
    {"fmod", cmd_fmod, 3, kAnyWords, "fmod a b"},
    {"mean", cmd_mean, 2, kAnyWords, "mean value ?value ...?"},
    {"median", cmd_median, 2, kAnyWords, "median value ?value ...?"},
    {"mode", cmd_mode, 2, kAnyWords, "mode value ?value ...?"},
    {"bool", cmd_bool, 1, kAnyWords, "bool ?value?"},
    {"true", cmd_true, 1, kAnyWords, "true"},
    {"false", cmd_false, 1, kAnyWords, "false"},
    {"sbool", cmd_sbool, 2, kAnyWords, "sbool value"},
};

}  // namespace

NUVEX_FAMILY(kFamilyNumeric, kDefs);
