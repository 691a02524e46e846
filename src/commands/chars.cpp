// Character, comparison and text-shaping commands: the is_ character
// classes, asc, chr, cmp, sc, content, inrange, all, any, is_list, is_array,
// comma, trunc, tab, wrap, the fixed-length overwrites setl, setr, setc and
// setat, wchar_length, wchar_to_string, K, expand and pipe.
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/subcommands.h"
#include "interp/tokenise.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "support/ascii.h"
#include "support/brackets.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/strprintf.h"

namespace {

// ---- character classes ------------------------------------------------------------

bool in_class(char name, unsigned char c) {
  // Bytes above 127 belong to no class, so a text holding any multi-byte UTF-8 character fails
  // every class test. The ranges are spelled out and do not depend on the locale.
  if (c > 127) return false;
  bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
  switch (name) {
    case 'a': return upper || lower;                                   // alpha
    case 'n': return upper || lower || digit;                          // alnum
    case 'd': return digit;                                            // digit
    case 'l': return lower;                                            // lower
    case 'u': return upper;                                            // upper
    case 'p': return c > 32 && c < 127 && !upper && !lower && !digit;  // punct
    // The span from tab to carriage return is codes 9 to 13, which also takes in line feed,
    // vertical tab and form feed.
    case 's': return c == ' ' || (c >= '\t' && c <= '\r');             // space
    case 'x': return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    default: return false;
  }
}

// The class a command tests, chosen by the command word exactly as written
// (so an alias under another name tests no class); 0 for none.
char class_of_command(std::string_view name) {
  static constexpr struct {
    std::string_view name;
    char cls;
  } kClasses[] = {{"is_alpha", 'a'}, {"is_alnum", 'n'}, {"is_digit", 'd'}, {"is_lower", 'l'},
                  {"is_upper", 'u'}, {"is_punct", 'p'}, {"is_space", 's'}, {"is_xdigit", 'x'}};
  for (const auto& k : kClasses)
    if (name_is(name, k.name, NameCase::exact)) return k.cls;
  return 0;
}

int cmd_is_class(Interp* interp, Words args, void*) {
  // One handler serves all eight class commands and learns which test to make from the word it was
  // called by, so a new class needs a row in kClasses, a case in in_class and a row in kDefs.
  char cls = class_of_command(args.view(0));
  if (!cls) return fail(interp, "Unknown command %s", args.c(0));
  std::string_view text = args.view(1);
  // The option is recognised only as word 2, and turns word 1 from the text to test into the name
  // of a variable holding it. A missing variable answers "0" instead of failing.
  if (args.size() > 2 && name_is(args[2], "-var", NameCase::exact)) {
    Var* v = get_var(interp, args.view(1));
    if (!v) {
      set_result(interp, "0");
      return RC_OK;
    }
    // Arrays, other special kinds and fields fail without a message, since only a plain variable's
    // value is tested.
    if (v->kind != VK_AUTO || v->is_field) return RC_ERROR;
    text = v->value;
  }
  // An empty text belongs to no class; without this start value the loop, having nothing to
  // reject, would let it pass.
  bool yes = !text.empty();
  for (char c : text)
    if (!in_class(cls, static_cast<unsigned char>(c))) {
      yes = false;
      break;
    }
  set_result(interp, bool_text(yes));
  return RC_OK;
}

// ---- codes and characters ---------------------------------------------------------

// Byte i of a text as a code 0..255; 0 past its end.
unsigned byte_at(std::string_view t, size_t i) { return i < t.size() ? static_cast<unsigned char>(t[i]) : 0; }

int cmd_asc(Interp* interp, Words args, void*) {
  std::string_view w = args.view(1);
  // A leading backslash is skipped, so `\A` gives 65 just as `A` does. The escape is not
  // interpreted: `\n` gives 110, the code of the letter n. An empty text and a lone backslash both
  // give 0.
  set_result_int(interp, byte_at(w, 0) == '\\' ? byte_at(w, 1) : byte_at(w, 0));
  return RC_OK;
}

// Digits of one base after a prefix, up to the first other character (at
// most max_digits of them).
int64_t read_base(std::string_view t, int base, size_t max_digits) {
  uint64_t v = 0;
  for (size_t n = 0; n < t.size() && n < max_digits; n++) {
    char c = ascii_lower(t[n]);
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;
    // A character that is no digit maps to 99, above any base used here, so one test ends the
    // number for both foreign characters and digits too large for the base: "12" read in base 2
    // gives 1.
    if (d >= base) break;
    // The sum is unsigned, so 22 octal digits, which can carry 66 bits, wrap in a defined way
    // rather than overflow a signed number. A full 64 binary ones come back as -1.
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  return static_cast<int64_t>(v);
}

int64_t read_code(std::string_view w) {
  if (w.size() >= 2) {
    char p0 = w[0], p1 = ascii_lower(w[1]);
    // 0x41, &h41, 0b1000001 and 0o101 all give 65. The x, h and b may be in either case, but the
    // octal mark must be a small o and has no & form; anything else is read as decimal.
    if ((p0 == '0' && p1 == 'x') || (p0 == '&' && p1 == 'h')) return read_base(w.substr(2), 16, 8);
    if ((p0 == '0' || p0 == '&') && p1 == 'b') return read_base(w.substr(2), 2, 64);
    if (p0 == '0' && w[1] == 'o') return read_base(w.substr(2), 8, 22);
  }
  return read_decimal(w);
}

int cmd_chr(Interp* interp, Words args, void*) {
  int64_t code = read_code(args.view(1));
  // The offset counts only when there are exactly three words, and only its low byte is added: 65
  // with offset 2 gives 67, while 250 with offset 10 gives 260 and is refused below.
  if (args.size() == 3) code = wrap_add(code, read_decimal(args[2]) & 0xFF);
  if (code > 255) return fail(interp, "%s: Overflow in '%s'", "chr", args.c(1));
  // Only codes above 255 are refused; a negative one keeps its low byte, so -1 gives character
  // 255. Code 0 produces an empty text instead of a text holding a NUL byte.
  char c = static_cast<char>(code & 0xFF);
  set_result(interp, std::string_view(&c, c ? 1 : 0));
  return RC_OK;
}

// ---- comparisons ------------------------------------------------------------------

int cmd_cmp(Interp* interp, Words args, void*) {
  std::string_view first = args.view(1), second = args.view(2);
  // Word 1 is tried as a variable name first and is taken literally only if no such variable
  // exists. Word 2 is used literally in either case.
  if (Var* v = get_var(interp, args.view(1))) first = v->value;
  auto is_nocase = [&](int i) { return name_is(args[i], "-nocase", NameCase::exact); };
  bool nocase = false;
  for (int i = 3; i < args.size(); i++)
    if (is_nocase(i)) nocase = true;
  int64_t start = 1;
  int64_t length = static_cast<int64_t>(std::min(first.size(), second.size()));
  // Words 3 and 4 are start and length by position, unless -nocase stands there. The option itself
  // may come anywhere from word 3 on, which is why it was searched for beforehand.
  if (args.size() > 3 && !is_nocase(3)) {
    start = read_int(args[3]);
    if (start <= 0) {
      fail(interp, "%s: Bad start index %s", args.c(0), args.c(3));
      // Set after fail, so that "0" is what remains as the result beside the error code.
      set_result(interp, "0");
      return RC_ERROR;
    }
  }
  if (args.size() > 4 && !is_nocase(4)) {
    length = read_int(args[4]);
    if (length <= 0) {
      fail(interp, "%s: Bad compare length %s", args.c(0), args.c(4));
      set_result(interp, "0");
      return RC_ERROR;
    }
  }
  if (length > static_cast<int64_t>(second.size())) length = static_cast<int64_t>(second.size());
  bool equal = false;
  // The start, counted from 1, applies to the first text alone: "abcdef" against "cd" with start 3
  // compares "cd" with "cd" and gives equal. A start beyond the first text is unequal, and so are
  // two empty texts, since the default start 1 is already past the end.
  if (start <= static_cast<int64_t>(first.size()))
    equal =
        ascii_equal_first(first.substr(static_cast<size_t>(start - 1)), second, static_cast<size_t>(length), nocase);
  set_result(interp, bool_text(equal));
  return RC_OK;
}

int cmd_sc(Interp* interp, Words args, void*) {
  bool nocase = false, verbose = false, expand = false;
  for (int i = 3; i < args.size(); i++) {
    if (name_is(args[i], "-nocase", NameCase::exact)) nocase = true;
    if (name_is(args[i], "-verbose", NameCase::exact)) verbose = true;
    if (name_is(args[i], "-expand", NameCase::exact)) expand = true;
  }
  // Folding covers ASCII letters only; other bytes must match exactly even with -nocase.
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  std::string_view a = args.view(1), b = args.view(2);
  const char* name = args.c(0);
  // The diagnosis shows the rest of each text as a C text from position i.
  auto rest_a = [&](size_t i) { return args.c(1) + i; };
  auto rest_b = [&](size_t i) { return args.c(2) + i; };
  size_t i = 0;
  for (; i < a.size() && i < b.size(); i++) {
    char ca = nocase ? upper(a[i]) : a[i], cb = nocase ? upper(b[i]) : b[i];
    if (ca == cb) continue;
    // Positions are reported from 1, which leaves 0 free to mean that the texts match. "abc"
    // against "abX" gives 3.
    long pos = static_cast<long>(i + 1);
    if (verbose) {
      if (expand)
        con::write(strprintf("%s: Mismatch at char %li, '%.20s'... != '%20s'...\r\n", name, pos, rest_a(i), rest_b(i)));
      else
        con::write(strprintf("%s: Mismatch at char %li, '%c' != '%c'\r\n", name, pos, a[i], b[i]));
    }
    set_result_int(interp, pos);
    return RC_OK;
  }
  // The loop ended without a difference, so i is the shorter length and one text begins with the
  // other. The mismatch is then the first position beyond the shorter one: "abc" against "abcde"
  // gives 4.
  if (a.size() != b.size()) {
    if (verbose)
      con::write(strprintf("%s: String length mismatch: ", name) +
                 (i < a.size() ? strprintf("lvalue > rvalue, remaining '%.30s'...\r\n", rest_a(i))
                               : strprintf("lvalue < rvalue, remaining '%.30s'...\r\n", rest_b(i))));
    set_result_int(interp, static_cast<long>(i + 1));
    return RC_OK;
  }
  if (verbose) con::write(strprintf("%s: Strings match at length %li\r\n", name, static_cast<long>(i)));
  set_result(interp, "0");
  return RC_OK;
}

int cmd_content(Interp* interp, Words args, void*) {
  std::string word1(args.view(1)), open(args.view(2)), close(args.view(3));
  unescape(word1);
  unescape(open);
  unescape(close);
  std::string text = word1;
  for (int i = 4; i + 1 < args.size(); i++) {
    if (!name_is(args[i], "-var", NameCase::exact)) continue;
    Var* v = get_var(interp, args.view(i + 1));
    if (!v) return fail(interp, "%s: Variable '%s' not found", args.c(0), args.c(i + 1));
    text = v->value;
    unescape(text);
    // A changed size is taken as the sign that escapes were resolved, and the resolved text is
    // then stored back. With -var this command can therefore modify the variable it reads. Only
    // the first -var whose variable exists gets this far, because the loop then stops.
    if (text.size() != v->value.size()) assign_var(interp, v, text);
    break;
  }
  // One character cannot hold both an opener and a closer, so the answer is empty without a
  // search.
  if (text.size() <= 1) {
    set_result(interp, "");
    return RC_OK;
  }
  // Only the first character of each delimiter counts, after escapes are resolved. An empty
  // delimiter becomes the NUL character and is searched for as such.
  char o = open.empty() ? '\0' : open[0], c = close.empty() ? '\0' : close[0];
  size_t from = text.find(o);
  // The extra test of o is needed because strchr also finds the terminating NUL, which would make
  // an empty opener look like a bracket. With ( and ), "f(a(b)c)d" gives "a(b)c"; with | for both,
  // "x|a|b|" gives "a", as the search for the closer starts one past the opener.
  if (from != std::string::npos) {
    // A bracket opener nests; any other opener ends at the next closer.
    size_t to = strchr("[]{}()", o) && o ? matching_close(text, from, c) : text.find(c, from + 1);
    if (to != std::string::npos) {
      set_result(interp, text.substr(from + 1, to - from - 1));
      return RC_OK;
    }
  }
  // Without a complete pair the result is word 1 with its escapes resolved.
  set_result(interp, word1);
  return RC_OK;
}

int cmd_inrange(Interp* interp, Words args, void*) {
  // 128-bit arithmetic keeps target plus or minus the tolerance from overflowing when the target
  // lies near the ends of the 64-bit range.
  __int128 value = read_int(args[1]);
  int64_t target = read_int(args[2]);
  double percent = args.size() > 3 ? read_real(args[3]) : 10.0;
  if (percent < 0) percent = 0;
  // The tolerance is a share of the target and is made positive, so that the bounds stay in order
  // for a negative target. A target of 200 with the default 10 percent accepts 180 to 220, both
  // included; a percentage of 0 or less demands equality.
  __int128 t = real_to_int(percent * 0.01 * static_cast<double>(target));
  if (t < 0) t = -t;
  set_result(interp, bool_text(value >= target - t && value <= target + t));
  return RC_OK;
}

// The first word that settles the question ends the loop: a zero for all, a nonzero for any.
// Reaching the end means that no word did, so the answer is then want_all itself.
int all_any(Interp* interp, Words args, bool want_all) {
  for (int i = 1; i < args.size(); i++) {
    bool nonzero = read_decimal(args[i]) != 0;
    if (want_all && !nonzero) {
      set_result(interp, "0");
      return RC_OK;
    }
    if (!want_all && nonzero) {
      set_result(interp, "1");
      return RC_OK;
    }
  }
  set_result(interp, bool_text(want_all));
  return RC_OK;
}

int cmd_all(Interp* interp, Words args, void*) { return all_any(interp, args, true); }
int cmd_any(Interp* interp, Words args, void*) { return all_any(interp, args, false); }

int cmd_is_list(Interp* interp, Words args, void*) {
  std::string_view text = args.view(1);
  // Trailing blanks and tabs are cut before counting, and a text made of nothing else becomes
  // empty, so the tokeniser does not see blanks at the end.
  size_t end = text.find_last_not_of(" \t");
  text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
  set_result(interp, bool_text(list_tokenise_count(text) > 0));
  return RC_OK;
}

int cmd_is_array(Interp* interp, Words args, void*) {
  Var* v = array_target(get_var(interp, args.view(1)));
  set_result(interp, bool_text(v && v->kind == VK_ARRAY));
  return RC_OK;
}

// ---- shaping numbers and text -------------------------------------------------------

int cmd_comma(Interp* interp, Words args, void*) {
  std::string_view text = args.view(1);
  // The separator is the first character of word 2 (none when it is empty).
  std::string sep = args.size() > 2 ? std::string(args.view(2).substr(0, 1)) : std::string(",");
  int64_t decimals = 2;
  for (int i = 2; i + 1 < args.size(); i++)
    if (name_is(args[i], "-round", NameCase::exact)) decimals = read_decimal(args[i + 1]);
  if (decimals < 0) decimals = 0;
  size_t dot = text.find('.');
  // Without a point, dot is npos and substr takes the whole text, so integers need no separate
  // path.
  std::string_view whole = text.substr(0, dot);
  size_t b = whole.find_first_not_of(' '), e = whole.find_last_not_of(' ');
  whole = b == std::string_view::npos ? std::string_view() : whole.substr(b, e - b + 1);
  std::string_view sign;
  if (!whole.empty() && (whole[0] == '+' || whole[0] == '-')) {
    // The sign is set aside so that grouping counts digits only. Left in place, "-123456" would be
    // seven characters long and come out as "-,123,456".
    sign = whole.substr(0, 1);
    whole.remove_prefix(1);
  }
  auto fraction = [&]() -> std::string_view {
    if (dot == std::string_view::npos) return {};
    // Surplus decimals are cut, not rounded: ".789" with the default of two becomes ".78". The min
    // stops at the digits present, so short fractions are not padded with zeros.
    return text.substr(dot, 1 + std::min<size_t>(static_cast<size_t>(decimals), text.size() - dot - 1));
  };
  // Three digits or fewer need no separator, and the part before the point is returned as it was
  // written, including any blanks around it.
  if (whole.size() <= 3) {
    set_result(interp,
               dot == std::string_view::npos ? std::string(text) : std::string(text.substr(0, dot)) += fraction());
    return RC_OK;
  }
  std::string out(sign);
  for (size_t i = 0; i < whole.size(); i++) {
    // A separator goes in wherever the digits still to come are a multiple of three. For "1234567"
    // that is before index 1 (six left) and index 4 (three left), giving "1,234,567"; i > 0
    // prevents one at the very front.
    if (i > 0 && (whole.size() - i) % 3 == 0) out += sep;
    out += whole[i];
  }
  // The limit of 100 counts sign, digits and separators but not the fraction, which is added
  // afterwards. Beyond it the result is empty, without an error.
  if (out.size() > 100) {
    set_result(interp, "");
    return RC_OK;
  }
  out += fraction();
  set_result(interp, out);
  return RC_OK;
}

int cmd_trunc(Interp* interp, Words args, void*) {
  std::string_view text = args.view(1);
  if (!is_decimal_number(text)) return fail(interp, "%s: Expected real number. Got %s", args.c(0), args.c(1));
  size_t dot = text.find('.');
  int64_t places = read_decimal(args[2]);
  if (places < 0) places = 0;
  // Digits are dropped without rounding, so 3.149 to two places gives 3.14. A number without a
  // point, or with fewer decimals than asked for, is returned unchanged.
  if (dot != std::string_view::npos)
    text = text.substr(0, dot + 1 + std::min<size_t>(static_cast<size_t>(places), text.size() - dot - 1));
  set_result(interp, text);
  return RC_OK;
}

int out_of_memory(Interp* interp, const char* cmd) {
  exception_report(interp, cmd, "out of memory");
  return RC_ERROR;
}

int cmd_tab(Interp* interp, Words args, void*) {
  int64_t n = args.size() > 1 ? read_decimal(args[1]) : 0;
  // A missing, zero or negative count gives one blank, so this command does not produce an empty
  // text.
  if (n <= 0) n = 1;
  // A value is at most 2^31 - 1 bytes long.
  if (n > 0x7fffffff) return out_of_memory(interp, args.c(0));
  // Both exceptions can come from building the text: bad_alloc when memory runs out, length_error
  // when the size exceeds what std::string allows. They become an ordinary command error here
  // instead of unwinding through the interpreter.
  try {
    set_result(interp, std::string(static_cast<size_t>(n), ' '));
  } catch (const std::bad_alloc&) {
    return out_of_memory(interp, args.c(0));
  } catch (const std::length_error&) {
    return out_of_memory(interp, args.c(0));
  }
  return RC_OK;
}

// Working state for one wrap call. Finished output gathers in out; line holds the line still being
// built, which only word wrapping uses. The wrapping functions move out away at the end, so a
// state cannot be used twice.
struct WrapState {
  std::string out, line, brk;
  int64_t width = 80, indent = 0;
  bool first_break = true;
  void after_break() {
    out.append(static_cast<size_t>(indent), ' ');
    // The indent takes up room on every line but the first, so the width shrinks once, at the
    // first break. With width 20 and indent 4 the first line holds 20 characters and later ones 16
    // after their indent; without the flag the width would shrink at each break.
    if (first_break) {
      first_break = false;
      width = width - indent < 1 ? 1 : width - indent;
    }
  }
};

std::string wrap_chars(std::string_view text, WrapState& s) {
  int64_t count = 0;
  for (char c : text) {
    // The break is made when a further character arrives, not when the line fills up, so a text
    // that ends exactly at the width gets no break after it: "abcdef" at width 3 has one break.
    // Line ends inside the text count as ordinary characters here.
    if (count >= s.width) {
      s.out += s.brk;
      s.after_break();
      count = 0;
    }
    s.out += c;
    count++;
  }
  return std::move(s.out);
}

std::string wrap_words(std::string_view text, WrapState& s, bool crlf) {
  int64_t count = 0;  // characters since the line's start or its last CR or LF
  // After a break the line may still hold the start of a word carried over from the previous one,
  // so the count must be taken from the line instead of being reset to 0.
  auto recount = [&]() {
    size_t nl = s.line.find_last_of("\r\n");
    count = static_cast<int64_t>(nl == std::string::npos ? s.line.size() : s.line.size() - nl - 1);
  };
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (count >= s.width) {
      size_t blank = s.line.find_last_of(" \t");
      // A blank at position 0 is no use as a break point, since it would send out an empty line;
      // such a line is cut at the width like one without blanks.
      if (blank != std::string::npos && blank > 0) {
        // At width 5, "ab cdef" has "ab cd" pending when the e arrives. "ab" and the break go out,
        // "cd" stays as the new line with a count of 2, and the last line becomes "cdef". The
        // blank at the break is dropped.
        s.out.append(s.line, 0, blank);
        s.out += s.brk;
        size_t rest = s.line.find_first_not_of(" \t", blank);
        s.line.erase(0, rest == std::string::npos ? s.line.size() : rest);
      } else {
        s.out += s.line;
        s.out += s.brk;
        s.line.clear();
      }
      s.after_break();
      recount();
    }
    if (c == '\r' || c == '\n') {
      if (crlf) {
        bool pair = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        // With -crlf a lone line feed and a CR LF pair both become a blank followed by CR LF, and
        // a lone carriage return adds nothing to the line. Skipping the second half of a pair
        // keeps it from counting as another line end.
        if (c == '\n' || pair) {
          s.line += " \r\n";
          if (pair) i++;
        }
      } else {
        s.line += c;
      }
      count = 0;
      continue;
    }
    s.line += c;
    count++;
  }
  // The last line has not been sent out by any break, so it must be added here.
  s.out += s.line;
  return std::move(s.out);
}

int cmd_wrap(Interp* interp, Words args, void*) {
  WrapState s;
  s.brk = "\r\n";
  bool words = false, crlf = false;
  auto is_option = [&](int i) { return args.view(i).starts_with('-'); };
  // Word 2 is the width only if it does not begin with a dash; otherwise the default of 80 stays.
  // A width below 1 becomes 1, so each line can take at least one character.
  if (args.size() > 2 && !is_option(2)) {
    s.width = read_decimal(args[2]);
    if (s.width <= 0) s.width = 1;
  }
  // Word 3 is the break text, unless it is the value of a leading -indent.
  if (args.size() > 3 && !is_option(3) && !name_is(args[2], "-indent", NameCase::exact)) s.brk = args.view(3);
  for (int i = 2; i < args.size(); i++) {
    if (name_is(args[i], "-wordwrap", NameCase::exact)) words = true;
    if (name_is(args[i], "-crlf", NameCase::exact)) crlf = true;
    if (name_is(args[i], "-indent", NameCase::exact) && i + 1 < args.size()) {
      s.indent = read_decimal(args[++i]);
      if (s.indent < 0) s.indent = 0;
    }
  }
  // Checked once all options are known, since -indent may follow the width. An indent as wide as
  // the line would leave no room for text after the first break.
  if (s.indent >= s.width) return fail(interp, "%s: Error: Indent >= wrap width", args.c(0));
  try {
    set_result(interp, words ? wrap_words(args.view(1), s, crlf) : wrap_chars(args.view(1), s));
  } catch (const std::bad_alloc&) {
    return out_of_memory(interp, args.c(0));
  } catch (const std::length_error&) {
    return out_of_memory(interp, args.c(0));
  }
  return RC_OK;
}

// ---- fixed-length overwrites ------------------------------------------------------------

// The variable an overwrite writes into, or null after the report.
Var* overwrite_target(Interp* interp, Words args) {
  Var* v = get_var(interp, args.view(1));
  if (!v) fail(interp, "%s: Variable '%s' not found", args.c(0), args.c(1));
  return v;
}

// Write text over the value from pos on, never past its end. The value
// keeps its length; only this variable's own copy changes.
void overwrite(Var* v, size_t pos, std::string_view text) {
  size_t size = v->value.size();
  if (pos >= size) return;
  size_t n = std::min(text.size(), size - pos);
  // Leaving early with nothing to write avoids asking for a writable copy and leaves the modified
  // mark alone.
  if (n == 0) return;
  v->value.mut().replace(pos, n, text.data(), n);
  v->modified = true;
}

int cmd_setl(Interp* interp, Words args, void*) {
  Var* v = overwrite_target(interp, args);
  if (!v) return RC_ERROR;
  if (v->value.empty()) return fail(interp, "%s: Target string is empty", args.c(0));
  std::string_view text = args.view(2);
  overwrite(v, 0, text);
  // The result is the full length of the text given, even if part of it did not fit: writing
  // "hello" over "abc" stores "hel" and gives 5.
  set_result_int(interp, static_cast<int64_t>(text.size()));
  return RC_OK;
}

int cmd_setr(Interp* interp, Words args, void*) {
  Var* v = overwrite_target(interp, args);
  if (!v) return RC_ERROR;
  std::string_view text = args.view(2);
  size_t size = v->value.size();
  // A text longer than the value keeps its leading part, not its tail, and the result is the
  // number of characters written. Otherwise it is aligned to the right: "42" over "000000" leaves
  // "000042" and gives 2. Testing the sizes first keeps size - text.size() from wrapping below
  // zero.
  if (size < text.size()) {
    overwrite(v, 0, text.substr(0, size));
    set_result_int(interp, static_cast<int64_t>(size));
  } else {
    overwrite(v, size - text.size(), text);
    set_result_int(interp, static_cast<int64_t>(text.size()));
  }
  return RC_OK;
}

int cmd_setc(Interp* interp, Words args, void*) {
  Var* v = overwrite_target(interp, args);
  if (!v) return RC_ERROR;
  std::string_view text = args.view(2);
  int64_t width = args.size() > 3 ? read_decimal(args[3]) : 0;
  // A positive width shortens the text before it is centred; zero, a negative number or a missing
  // word leaves it whole.
  if (width > 0 && static_cast<uint64_t>(width) < text.size()) text = text.substr(0, static_cast<size_t>(width));
  size_t size = v->value.size();
  if (size == 0) {
    set_result(interp, "0");
    return RC_OK;
  }
  size_t n = std::min(text.size(), size);
  // Integer division puts an odd leftover position on the right: "abc" over ten dashes starts at
  // offset 3 and leaves three dashes before it and four after.
  overwrite(v, (size - n) / 2, text.substr(0, n));
  set_result_int(interp, static_cast<int64_t>(text.size()));
  return RC_OK;
}

int cmd_setat(Interp* interp, Words args, void*) {
  std::string_view source = args.view(2);
  int64_t start = read_int(args[3]), length = read_int(args[4]);
  int64_t size = static_cast<int64_t>(source.size());
  if (start < 1) start = 1;
  // A start past the end is pulled back to the last character: from "hello", start 9 yields "o",
  // while start 2 with length 3 yields "ell". For an empty source this sets start to 0, so the
  // size test below is what keeps start - 1 from wrapping to a huge offset.
  if (start > size) start = size;
  if (length < 0) length = 0;
  std::string_view piece;
  if (size > 0 && length > 0) piece = source.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));

  std::string_view array;
  std::string sub;
  int code;
  // There are three kinds of target: an array element, whose array name must already exist; an
  // existing variable, which must be plain and not constant; and an unknown name, which set_var
  // handles. All three leave their status in code.
  if (split_element_name(args.view(1), &array, &sub)) {
    if (!get_var(interp, array)) return fail(interp, "%s: Variable '%s' not found", args.c(0), args.c(1));
    code = array_set_element(interp, array, sub, piece);
  } else if (Var* v = get_var(interp, args.view(1))) {
    if (v->kind != VK_AUTO || v->is_field || v->is_const)
      return fail(interp, "%s: Can't assign to variable %s of type %s", args.c(0), args.c(1),
                  kind_name(v->is_field ? VK_FIELD : v->kind));
    // Replaced in this variable only, as the overwrites do.
    v->value.assign(piece);
    // The value is assigned directly instead of through set_var, so the length and the modified
    // mark have to be kept in step by hand.
    v->length = static_cast<int>(piece.size());
    v->modified = true;
    code = RC_OK;
  } else {
    code = set_var(interp, args.view(1), piece) == 0 ? RC_OK : RC_ERROR;
  }
  // The status code serves as both the result and the return value, so a script can also read it
  // as a number.
  set_result_int(interp, code);
  return code;
}

// ---- 16-bit text ------------------------------------------------------------------

// The 16-bit units of a value up to the first zero unit, never past its end.
template <typename Fn>
size_t each_wchar(std::string_view value, Fn&& fn) {
  size_t n = 0;
  // Units are read low byte first, two bytes at a time; an odd byte at the end is ignored. The
  // bytes 41 00 42 00 00 00 (hex) call fn twice and return 2, as the zero unit stops the walk
  // without being counted.
  for (size_t i = 0; i + 1 < value.size(); i += 2, n++) {
    unsigned unit =
        static_cast<unsigned char>(value[i]) | static_cast<unsigned>(static_cast<unsigned char>(value[i + 1])) << 8;
    if (unit == 0) break;
    fn(unit);
  }
  return n;
}

int cmd_wchar_length(Interp* interp, Words args, void*) {
  Var* v = get_var(interp, args.view(1));
  // An existing but empty variable is reported with the same message as a missing one.
  if (!v || v->value.empty()) return fail(interp, "%s: '%s' not found", args.c(0), args.c(1));
  set_result_int(interp, static_cast<int64_t>(each_wchar(v->value, [](unsigned) {})));
  return RC_OK;
}

int cmd_wchar_to_string(Interp* interp, Words args, void*) {
  // The name is looked up in the current call frame through find_var_in_frame, whereas
  // wchar_length goes through get_var.
  Var* v = find_var_in_frame(interp->callframe, args.view(1));
  if (!v) return fail(interp, "%s: Variable '%s' not found", args.c(0), args.c(1));
  std::string text;
  // Each unit becomes its low byte; a unit beyond one byte has no
  // character in an 8-bit code page.
  each_wchar(v->value, [&](unsigned unit) { text += unit > 0xFF ? '?' : static_cast<char>(unit); });
  // A value with no unit before the first zero fails without a message rather than giving an empty
  // text.
  if (text.empty()) return RC_ERROR;
  set_result(interp, text);
  return RC_OK;
}

// ---- building and running commands -------------------------------------------------------

int cmd_k(Interp* interp, Words args, void*) {
  // Only the first value matters; the row in kDefs allows further words, and they are ignored.
  set_result(interp, args[1]);
  return RC_OK;
}

int cmd_expand(Interp* interp, Words args, void*) {
  // The expansion mark is joined directly to the start of the text, so it applies to the text's
  // first word. The code from eval is returned unchanged.
  std::string script = "{*}";
  script += args.view(1);
  return eval(interp, script);
}

int cmd_pipe(Interp* interp, Words args, void*) {
  std::string all;
  // The words are joined first and then split at commas, so stage boundaries need not match word
  // boundaries: `pipe a x, b y` and `pipe "a x,b y"` give the same two stages.
  for (int i = 1; i < args.size(); i++) {
    if (i > 1) all += ' ';
    all += args.view(i);
  }
  int code = RC_OK;
  size_t pos = 0;
  // The last stage has no comma after it, so comma becomes the text's size and pos ends one past
  // it, which stops the loop. A trailing comma leads to one more pass with an empty stage, skipped
  // below.
  while (pos <= all.size()) {
    size_t comma = all.find(',', pos);
    if (comma == std::string::npos) comma = all.size();
    std::string_view stage(all.data() + pos, comma - pos);
    pos = comma + 1;
    std::vector<std::string_view> words;
    for (size_t i = 0; i < stage.size();) {
      size_t j = stage.find(' ', i);
      if (j == std::string_view::npos) j = stage.size();
      // Runs of blanks yield no empty words because a word is kept only when j > i.
      if (j > i) words.push_back(stage.substr(i, j - i));
      i = j + 1;
    }
    if (words.empty()) continue;
    std::string command(words[0]);
    command += ' ';
    // The previous result goes in as the first argument, ahead of the stage's own words: if `a x`
    // gave 7, the stage `b y` runs as `b 7 y`. The first stage receives whatever result the
    // interpreter held when pipe began.
    command += interp->result;
    for (size_t i = 1; i < words.size(); i++) (command += ' ') += words[i];
    while (!command.empty() && command.back() == ' ') command.pop_back();
    code = eval(interp, command);
    // The first stage that does not return RC_OK ends the pipe with its code, and later stages do
    // not run.
    if (code != RC_OK) return code;
  }
  return code;
}

// The first number is the least word count including the command name, and handlers index up to it
// unchecked: setat needs 5 because it reads args[4]. The names of the class commands must match
// those in class_of_command exactly, or the handler reports an unknown command.
const CommandDef kDefs[] = {
    {"K", cmd_k, 2, kAnyWords, "K value ?word ...?"},
    {"all", cmd_all, 2, kAnyWords, "all value ?value ...?"},
    {"any", cmd_any, 2, kAnyWords, "any value ?value ...?"},
    {"asc", cmd_asc, 2, 2, "asc char"},
    {"chr", cmd_chr, 2, kAnyWords, "chr code ?offset?"},
    {"cmp", cmd_cmp, 3, kAnyWords, "cmp text1 text2 ?start? ?length? ?-nocase?"},
    {"comma", cmd_comma, 2, kAnyWords, "comma number ?separator? ?-round n?"},
    {"content", cmd_content, 4, kAnyWords, "content text open close ?-var name?"},
    {"expand", cmd_expand, 2, kAnyWords, "expand text"},
    {"inrange", cmd_inrange, 3, kAnyWords, "inrange value target ?percent?"},
    {"is_alnum", cmd_is_class, 2, kAnyWords, "is_alnum text"},
    {"is_alpha", cmd_is_class, 2, kAnyWords, "is_alpha text"},
    {"is_array", cmd_is_array, 2, kAnyWords, "is_array name"},
    {"is_digit", cmd_is_class, 2, kAnyWords, "is_digit text"},
    {"is_list", cmd_is_list, 2, 2, "is_list text"},
    {"is_lower", cmd_is_class, 2, kAnyWords, "is_lower text"},
    {"is_punct", cmd_is_class, 2, kAnyWords, "is_punct text"},
    {"is_space", cmd_is_class, 2, kAnyWords, "is_space text"},
    {"is_upper", cmd_is_class, 2, kAnyWords, "is_upper text"},
    {"is_xdigit", cmd_is_class, 2, kAnyWords, "is_xdigit text"},
    {"pipe", cmd_pipe, 2, kAnyWords, "pipe stage ?stage ...?"},
    {"sc", cmd_sc, 3, kAnyWords, "sc text1 text2 ?-nocase?"},
    {"setat", cmd_setat, 5, kAnyWords, "setat name source start length"},
    {"setc", cmd_setc, 3, kAnyWords, "setc varName text ?width?"},
    {"setl", cmd_setl, 3, kAnyWords, "setl varName text"},
    {"setr", cmd_setr, 3, kAnyWords, "setr varName text"},
    {"tab", cmd_tab, 1, kAnyWords, "tab ?n?"},
    {"trunc", cmd_trunc, 3, kAnyWords, "trunc number places"},
    {"wchar_length", cmd_wchar_length, 2, kAnyWords, "wchar_length varName"},
    {"wchar_to_string", cmd_wchar_to_string, 2, kAnyWords, "wchar_to_string varName"},
    {"wrap", cmd_wrap, 2, kAnyWords, "wrap text ?width? ?-wordwrap?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyChars, kDefs);
