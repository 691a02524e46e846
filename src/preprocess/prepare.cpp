// Preparing script text before it runs: the verdict on the preprocessor's
// counts, and the pass that rewrites number literals in other bases.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "interp/errors.h"
#include "platform/console.h"
#include "preprocess/preprocess.h"
#include "support/hex.h"
#include "support/strprintf.h"

namespace {

// A diagnostic, printed while error output or verbose mode is on.
void say(Interp* interp, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(Interp* interp, const char* format, ...) {
  // Turning both switches off silences only the text; prepare_script returns the same codes.
  if (!(interp->sw.error_echo || interp->sw.debug)) return;
  va_list ap;
  va_start(ap, format);
  std::string text = vstrprintf(format, ap);
  va_end(ap);
  con::write(text);
}

long magnitude(long v) { return v < 0 ? -v : v; }

}  // namespace

long prepare_script(Interp* interp, std::string* text, bool evaluate_directives) {
  if (!text) return -10;
  if (text->empty()) return 0;
  PrepCounters c;
  bool produced = preprocess(interp, text, evaluate_directives, &c);
  if (c.status == -12 || c.status == -13) return c.status;
  bool failed = c.error_line != 0 || c.conditionals != 0 || c.invalid_escape || (c.quotes & 1) || c.braces != 0 ||
                c.brackets != 0 || c.parens != 0 || !produced;
  if (!failed) return long(text->size());
  // The pass keeps the failing line as a reader counts it (from 1); the
  // follow-up messages name the line as the pass counts it (from 0).
  long pass_line = c.error_line - 1;
  if (c.error_line != 0) say(interp, "Preprocessor error near line %li\r\n", c.error_line);
  if (c.conditionals > 0) {
    say(interp, "Error: %s near line: %li\r\n", "#if(def) without matching #endif, or nested #if(def)",
        c.directive_line);
    say(interp, "       Did you intend a macro '#if' or the comment '# if' ?\r\n");
    return -1;
  }
  if (c.conditionals < 0) {
    say(interp, "Error: %s near line: %li\r\n", "Unexpected #endif", c.directive_line);
    return -2;
  }
  if (c.invalid_escape) {
    say(interp, "Error: %s near line %li\r\n", "Invalid Hex or Octal escape sequence", c.lines + 1);
    return -3;
  }
  if (c.quotes & 1) {
    say(interp, "Error: %s (%li)\r\n", kValidationTexts[0], c.quotes);
    return -4;
  }
  if (c.braces != 0) {
    if (c.error_line != 0) say(interp, "Error: Near line %li\r\n", pass_line);
    say(interp, "Error: %li too many %c braces\r\n", magnitude(c.braces), c.braces > 0 ? '{' : '}');
    say(interp, "Error: Open brace started at line %li, last closing brace at %li\r\n", c.open_brace_line,
        c.close_brace_line);
    return -5;
  }
  if (c.brackets != 0) {
    if (c.error_line != 0) say(interp, "Error: Near line %li\r\n", pass_line);
    if (c.brackets < 0)
      say(interp, "Error: %li too many '%c' brackets. Missing '%c' bracket(s) near line %li\r\n", magnitude(c.brackets),
          ']', '[', c.close_bracket_line);
    else
      say(interp, "Error: %li too many '%c' brackets. Missing '%c' bracket(s) near line %li\r\n", c.brackets, '[', ']',
          c.open_bracket_line);
    return -6;
  }
  if (c.parens != 0) {
    if (c.error_line != 0) say(interp, "Error: Near line %li\r\n", pass_line);
    say(interp, "Error: %li too many %c brackets\r\n", magnitude(c.parens), c.parens > 0 ? '(' : ')');
    return -7;
  }
  if (!produced) return -8;
  say(interp, "%s near line %li\r\n", kValidationTexts[5], pass_line);
  return -9;
}

namespace {

bool is_hex(char c) { return hex_digit_value(c) >= 0; }
bool literal_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '&' || c == '.';
}

// The decimal form of a gathered literal, or the literal itself.
std::string rewrite_literal(std::string_view lit) {
  // Needs at least two characters, which literal_pass ensures by testing the second before it
  // gathers. Setting bit 0x20 folds the base letter to lower case, so `0X` and `0x` are treated
  // alike.
  char lead = lit[0], kind = char(lit[1] | 0x20);
  std::string_view rest = lit.substr(2);
  char first = rest.empty() ? '\0' : rest[0];
  char buf[32];
  if (((lead == '0' && kind == 'x') || (lead == '&' && kind == 'h')) && is_hex(first)) {
    size_t digits = 0;
    while (digits < rest.size() && is_hex(rest[digits])) digits++;
    uint64_t v = 0;
    // More than 16 hex digits would not fit 64 bits, and the value stays 0. `0x1F` gives 1 * 16 +
    // 15 = 31.
    if (digits <= 16)
      for (size_t i = 0; i < digits; i++) v = v * 16 + uint64_t(hex_digit_value(rest[i]));
    snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
    return buf;
  }
  if ((lead == '0' || lead == '&') && kind == 'b' && (first == '0' || first == '1')) {
    uint64_t v = 0;
    // More than 64 digits, or any character besides 0 and 1, turns the whole literal into 0.
    // `0b101` runs through 1, 2, 5 and gives 5; `0b102` gives 0.
    bool valid = rest.size() <= 64;
    for (char c : rest) {
      if (c != '0' && c != '1') valid = false;
      v = v * 2 + uint64_t(c == '1');
    }
    snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(valid ? v : 0));
    return buf;
  }
  if (lead == '0' && kind == 'o' && first >= '0' && first <= '9') {
    uint64_t v = 0;
    // Stops at the first character that is no octal digit: `0o17` gives 15, and `0o9` gives 0. The
    // value is printed as signed, unlike the other two bases.
    for (size_t i = 0; i < rest.size() && rest[i] >= '0' && rest[i] <= '7'; i++) v = v * 8 + uint64_t(rest[i] - '0');
    snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    return buf;
  }
  // No fitting digit follows the prefix, as in `0xyz`, so the text stays as it was.
  return std::string(lit);
}

}  // namespace

// Text inside double quotes is copied unchanged. The result gathers in a separate string because
// `in` refers to *text, which must stay intact until the scan ends.
void literal_pass(std::string* text) {
  if (!text) return;
  const std::string& in = *text;
  std::string out;
  out.reserve(in.size());
  bool quoted = false;
  bool after_backslash = false;  // the previous character was a lone backslash
  size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    // Two backslashes are taken as a pair, so the second does not escape a quote that follows
    // them.
    if (c == '\\' && i + 1 < in.size() && in[i + 1] == '\\') {
      out.append("\\\\");
      i += 2;
      after_backslash = false;
      continue;
    }
    // Tested before the flag is updated on the next line, since it has to describe the character
    // before this one.
    if (c == '"' && !after_backslash) quoted = !quoted;
    after_backslash = c == '\\';
    // The test for a non-zero next character is needed because strchr also finds the terminator,
    // so a NUL byte would pass as a base letter.
    if (!quoted && (c == '0' || c == '&') && i + 1 < in.size() && in[i + 1] && strchr("BHOXbhox", in[i + 1])) {
      // Starts on the base letter, which literal_char accepts, so the scan moves on by at least
      // two characters.
      size_t e = i + 1;
      while (e < in.size() && literal_char(in[e])) e++;
      out += rewrite_literal(std::string_view(in).substr(i, e - i));
      i = e;
      continue;
    }
    out.push_back(c);
    i++;
  }
  *text = std::move(out);
}
