// String commands: the `string` ensemble and the stand-alone text commands
// (len, lastchar, tolower/toupper, left, right, mids, mid, instr, strchr,
// strstr/strstrr/rinstr, strto/strtor, stripto/striptor, charcount, trim,
// trimprefix/trimsuffix, replacechar, chomp, chartok, strtok, strsplit,
// slice, match, map, makestr, addslash, escape, unescape).
//
// Texts are byte strings: one byte is one character, case and character
// classes follow ASCII. BASIC-style positions count from 1, `string index`
// and `string range` from 0; a failed search answers 0.
//
// Many commands take the word `-var`: their text word then names a variable
// of the current frame. A plain variable's value is used and, by the
// commands that change text, rewritten in place through its links; a
// missing variable or one of another kind usually leaves the literal word
// as the text (each command says where it reports instead).
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "commands/variables.h"
#include "commands/commands.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "platform/console.h"
#include "support/hash_table.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/text_replace.h"
#include "support/wildcard.h"
#include "support/ascii.h"

namespace {

#define LVL cur_level(interp), proc_name(interp)

// Longest text the commands that build texts of a requested length make.
constexpr int64_t kMaxBuiltText = static_cast<int64_t>(kMaxValueLength);

// ---- characters ------------------------------------------------------------

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Space, tab, CR and LF.
inline bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Folding is for ASCII letters, so with nocase a byte outside them still matches only itself.
inline bool same_char(char a, char b, bool nocase) { return a == b || (nocase && ascii_lower(a) == ascii_lower(b)); }

bool is_word(const char* word, const char* option) { return strcmp(word, option) == 0; }

// True when some word from `from` on equals option.
bool has_option(int argc, char** argv, int from, const char* option) {
  for (int i = from; i < argc; i++)
    if (is_word(argv[i], option)) return true;
  return false;
}

void to_lower(std::string& s) {
  for (char& c : s) c = ascii_lower(c);
}
void to_upper(std::string& s) {
  for (char& c : s) c = upper(c);
}

// Whether chars holds c (case-insensitively with nocase).
bool in_set(std::string_view chars, char c, bool nocase) {
  for (char x : chars)
    if (same_char(x, c, nocase)) return true;
  return false;
}

// First occurrence of needle (not empty) in hay at or after from.
size_t find_text(std::string_view hay, std::string_view needle, size_t from, bool nocase) {
  if (!nocase) return hay.find(needle, from);
  if (needle.size() > hay.size()) return std::string_view::npos;
  // The bound keeps hay[i + k] inside the text: for "abcAB" and "ab" the last start tried is 3.
  // Searching from 1 without case passes 1 and 2 and answers 3. A start beyond the last possible
  // place gives npos.
  for (size_t i = from; i + needle.size() <= hay.size(); i++) {
    size_t k = 0;
    while (k < needle.size() && same_char(hay[i + k], needle[k], true)) k++;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Last occurrence of needle (not empty) in hay.
size_t rfind_text(std::string_view hay, std::string_view needle, bool nocase) {
  if (!nocase) return hay.rfind(needle);
  // Must come before the loop, because the unsigned subtraction below would wrap for a needle
  // longer than the text.
  if (needle.size() > hay.size()) return std::string_view::npos;
  // The index starts one past the last possible place and is lowered before the body runs, so it
  // can reach 0 without an unsigned wrap. With 5 bytes against a needle of 2 it starts at 4 and
  // the body sees 3, 2, 1, 0.
  for (size_t i = hay.size() - needle.size() + 1; i-- > 0;) {
    size_t k = 0;
    while (k < needle.size() && same_char(hay[i + k], needle[k], true)) k++;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// An empty prefix matches every text, so callers for which that matters test for it themselves.
bool starts_with(std::string_view s, std::string_view p, bool nocase) {
  if (p.size() > s.size()) return false;
  for (size_t i = 0; i < p.size(); i++)
    if (!same_char(s[i], p[i], nocase)) return false;
  return true;
}

// Remove leading and trailing characters of chars.
std::string_view trim_set(std::string_view s, std::string_view chars, bool left, bool right) {
  if (left)
    while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  if (right)
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// ---- variables ---------------------------------------------------------------

// A plain variable: an ordinary text value ('auto'). A struct member keeps
// an address in its value and is never taken as text.
inline bool is_plain(const Var* v) { return v && v->kind == VK_AUTO && !v->is_field; }

// Write a plain variable the way an assignment does: through its link
// chain, or into the linked array element.
void store(Interp* interp, Var* v, std::string_view value) {
  // For a linked array element both the local copy and the element are written, an empty value
  // going into the array as "{}". The value must not be a view of v->value, because the assign
  // changes that buffer before the element is stored; callers pass a separate string.
  if (v->link && v->has_subscript) {
    v->value.assign(value.data(), value.size());
    v->length = static_cast<int>(value.size());
    v->modified = true;
    array_set_element_var(interp, v->link, v->subscript, value.empty() ? std::string_view("{}") : value);
    return;
  }
  assign_var(interp, v, value);
}

// The text of a word under the `-var` convention: with use_var and a plain
// variable of that name, its value (and the variable in *var); otherwise the
// word itself.
std::string_view subject(Interp* interp, const char* word, bool use_var, Var** var = nullptr) {
  if (var) *var = nullptr;
  if (use_var) {
    Var* v = get_var(interp, word, -1);
    if (is_plain(v)) {
      if (var) *var = v;
      return v->value;
    }
  }
  return word;
}

// Set the result to text and, when var is given, write it back too.
int finish(Interp* interp, Var* var, std::string text) {
  // The write to the variable comes first, since the swap hands the text over to the result.
  if (var) store(interp, var, text);
  interp->result.swap(text);
  return RC_OK;
}

int not_found(Interp* interp, const char* cmd, const char* name) {
  report_error(interp, "%s: Variable '%s' not found at level %i in %s\r\n", cmd, name, LVL);
  return RC_ERROR;
}

// ---- len, lastchar, tolower, toupper -----------------------------------------

int cmd_len(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  set_result_int(interp, static_cast<int64_t>(strlen(argv[1])));
  return RC_OK;
}

int cmd_lastchar(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string_view t = argv[1];
  set_result(interp, t.empty() ? t : t.substr(t.size() - 1));
  return RC_OK;
}

// One body serves both commands, with the direction fixed when the command table names the
// instance. These stand-alone forms work on the literal word and know no -var.
template <bool kLower>
int cmd_case(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string out = argv[1];
  if (kLower)
    to_lower(out);
  else
    to_upper(out);
  interp->result.swap(out);
  return RC_OK;
}

// ---- left, right, mids, mid ----------------------------------------------------

template <bool kLeft>
int cmd_left_right(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  bool use_var = false;
  if (argc >= 4) {
    // A fourth word other than -var is not reported; the command simply answers the empty text.
    if (!is_word(argv[3], "-var")) {
      set_result(interp, "");
      return RC_OK;
    }
    use_var = true;
  }
  std::string_view t = subject(interp, argv[1], use_var);
  int64_t n = read_int(argv[2]);
  if (n <= 0) {
    set_result(interp, "");
    return RC_OK;
  }
  // Counts beyond the length are cut to the whole text, so the subtraction for the right side
  // cannot wrap. For "hello" with 2, left takes substr(0, 2), "he", and right takes substr(3),
  // "lo".
  size_t k = static_cast<uint64_t>(n) >= t.size() ? t.size() : static_cast<size_t>(n);
  set_result(interp, kLeft ? t.substr(0, k) : t.substr(t.size() - k));
  return RC_OK;
}

int cmd_mids(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  int n = argc;
  std::string_view text;
  bool have = true;
  // A closing -var is dropped from the word count, so that it cannot be read as the start or the
  // count further down.
  if (n > 2 && is_word(argv[n - 1], "-var")) {
    n--;
    Var* v = get_var(interp, argv[1], -1);
    have = is_plain(v);
    if (have) text = v->value;
  } else {
    text = argv[1];
  }
  // Empty text is an error here, as is, with -var, a missing variable or one that is not plain.
  // There is no fallback to the literal word.
  if (!have || text.empty()) {
    report_error(interp, "%s %s: Improper argument at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  int64_t len = static_cast<int64_t>(text.size());
  int64_t start = n > 2 ? read_decimal(argv[2]) : 0;
  if (start < 1) start = 1;
  if (start > len) {
    set_result(interp, "");
    return RC_OK;
  }
  // Worked for "hello", start 2, count 3: available is 5 - 2 + 1 = 4, count stays 3, and substr(1,
  // 3) gives "ell". A missing count takes all that is available, a negative one gives the empty
  // text, and a start below 1 becomes 1.
  int64_t available = len - start + 1;
  int64_t count = n > 3 ? read_int(argv[3]) : available;
  if (count < 0) count = 0;
  if (count > available) count = available;
  set_result(interp, text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
  return RC_OK;
}

int cmd_mid(Interp* interp, int argc, char** argv, void*) {
  if (argc < 4) return arg_check(interp, argc, argv);
  Var* v = get_var(interp, argv[1], -1);
  if (!v) return not_found(interp, argv[0], argv[1]);
  if (!is_plain(v)) {
    report_error(interp, "%s: Can't assign to variable %s of type %s at level %i in %s\r\n", argv[0], argv[1],
                 kind_name(v->is_field ? VK_FIELD : v->kind), LVL);
    return RC_ERROR;
  }
  int64_t len = static_cast<int64_t>(v->value.size());
  int64_t pos = read_int(argv[3]);
  if (pos <= 0) pos = 1;
  // The position must lie on an existing character, so text cannot be appended this way, and an
  // empty variable always gives the bounds error.
  if (pos > len) {
    report_error(interp, "%s: Bounds error. Insert position %li in string length %li at level %i in %s\r\n", argv[0],
                 static_cast<long>(pos), static_cast<long>(len), LVL);
    return RC_ERROR;
  }
  std::string_view text = argv[2];
  // The text overwrites and the value keeps its length. With "abcdef", text "XYZ" and position 5,
  // count is min(3, 6 - 5 + 1) = 2 and the value becomes "abcdXY". An optional fifth word can only
  // lower the count, and a count of 0 or less changes nothing.
  int64_t count = std::min<int64_t>(static_cast<int64_t>(text.size()), len - pos + 1);
  if (argc > 4) count = std::min<int64_t>(count, read_int(argv[4]));
  if (count <= 0) return RC_OK;
  std::string value = v->value;
  value.replace(static_cast<size_t>(pos - 1), static_cast<size_t>(count), text.substr(0, static_cast<size_t>(count)));
  store(interp, v, value);
  set_result_int(interp, count);
  return RC_OK;
}

// ---- searches ------------------------------------------------------------------

int cmd_instr(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  bool nocase = false;
  int64_t start = 1;
  // Words after the first two may come in any order. Each one that is not -nocase is read as the
  // start position, and the last such word wins.
  for (int i = 3; i < argc; i++) {
    if (is_word(argv[i], "-nocase")) {
      nocase = true;
    } else {
      start = read_int(argv[i]);
      if (start < 1) start = 1;
    }
  }
  std::string_view text = argv[1], find = argv[2];
  int64_t pos = 0;
  if (!text.empty() && !find.empty() && start <= static_cast<int64_t>(text.size())) {
    size_t from = static_cast<size_t>(start - 1);
    size_t at = find_text(text, find, from, nocase);
    // The answer is counted from the start position, not from the beginning of the text. For
    // "abcabc", "c" and start 4, from is 3, the match is at 5, and the answer is 3.
    if (at != std::string_view::npos) pos = static_cast<int64_t>(at - from) + 1;
  }
  set_result_int(interp, pos);
  return RC_OK;
}

int cmd_strchr(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  bool nocase = has_option(argc, argv, 3, "-nocase");
  std::string_view text = argv[1];
  int64_t pos = 0;
  // Only the first character of the second word is searched for; an empty word answers 0.
  if (argv[2][0]) {
    for (size_t i = 0; i < text.size(); i++)
      if (same_char(text[i], argv[2][0], nocase)) {
        pos = static_cast<int64_t>(i) + 1;
        break;
      }
  }
  set_result_int(interp, pos);
  return RC_OK;
}

// strstr: the first occurrence; strstrr and rinstr: the last one.
template <bool kLast>
int cmd_strstr(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  bool nocase = false, use_var = false;
  if (argc >= 4) {
    nocase = has_option(argc, argv, 3, "-nocase");
    use_var = has_option(argc, argv, 3, "-var");
  }
  std::string_view text = argv[1], find = argv[2];
  // With -var both words are variable names, and either one missing is an error. A variable that
  // is not plain counts as empty text, which then makes the answer 0.
  if (use_var) {
    Var* t = get_var(interp, argv[1], -1);
    if (!t) return not_found(interp, argv[0], argv[1]);
    Var* f = get_var(interp, argv[2], -1);
    if (!f) return not_found(interp, argv[0], argv[2]);
    text = is_plain(t) ? std::string_view(t->value) : std::string_view();
    find = is_plain(f) ? std::string_view(f->value) : std::string_view();
  }
  int64_t pos = 0;
  if (!text.empty() && !find.empty()) {
    size_t at = kLast ? rfind_text(text, find, nocase) : find_text(text, find, 0, nocase);
    if (at != std::string_view::npos) pos = static_cast<int64_t>(at) + 1;
  }
  set_result_int(interp, pos);
  return RC_OK;
}

// strto: the text before (with -right after) the first character found in
// chars; strtor: after (with -left before) the last one.
template <bool kReverse>
int cmd_strto(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  constexpr bool reverse = kReverse;
  bool nocase = has_option(argc, argv, 3, "-nocase");
  bool use_var = has_option(argc, argv, 3, "-var");
  bool flip = has_option(argc, argv, 3, reverse ? "-left" : "-right");
  std::string_view text = argv[1], chars = argv[2];
  if (use_var) {
    Var* v = get_var(interp, argv[1], -1);
    if (!v) return not_found(interp, argv[0], argv[1]);
    text = is_plain(v) ? std::string_view(v->value) : std::string_view();
  }
  // Without any delimiter characters the whole text is the answer, whereas delimiters that do not
  // occur in the text give the empty text further down.
  if (chars.empty()) {
    set_result(interp, text);
    return RC_OK;
  }
  size_t at = std::string_view::npos;
  if (reverse) {
    for (size_t i = text.size(); i-- > 0;)
      if (in_set(chars, text[i], nocase)) {
        at = i;
        break;
      }
  } else {
    for (size_t i = 0; i < text.size(); i++)
      if (in_set(chars, text[i], nocase)) {
        at = i;
        break;
      }
  }
  if (at == std::string_view::npos) {
    set_result(interp, "");
    return RC_OK;
  }
  // The delimiter found belongs to neither side. For "a.b.c" cut at ".", strto gives "a" and with
  // -right "b.c"; strtor gives "c" and with -left "a.b".
  bool before = reverse ? flip : !flip;
  set_result(interp, before ? text.substr(0, at) : text.substr(at + 1));
  return RC_OK;
}

// stripto: the subject from the first occurrence of find on; striptor: the
// subject up to the end of the last occurrence.
template <bool kReverse>
int cmd_stripto(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  constexpr bool reverse = kReverse;
  bool use_var = has_option(argc, argv, 3, "-var");
  bool nocase = has_option(argc, argv, 3, "-nocase");
  bool remove = has_option(argc, argv, 3, "-remove");
  // The word order is the reverse of strstr and strto: the text to find comes first, the subject
  // second.
  std::string_view find = argv[1], text = argv[2];
  if (use_var) {
    Var* v = get_var(interp, argv[2], -1);
    if (!v) return not_found(interp, argv[0], argv[2]);
    if (!is_plain(v)) {
      report_error(interp, "%s: Variable '%s', object type %s not handled at level %i in %s\r\n", argv[0], argv[2],
                   kind_name(v->is_field ? VK_FIELD : v->kind), LVL);
      return RC_ERROR;
    }
    text = v->value;
  }
  // The answer starts as the whole subject, so a search that finds nothing returns it unchanged.
  std::string_view out = text;
  if (!reverse) {
    size_t at = find.empty() ? 0 : find_text(text, find, 0, nocase);
    // With -remove the occurrence itself goes too: "a/b/c" cut at "/" gives "/b/c", or "b/c" with
    // -remove.
    if (at != std::string_view::npos) out = text.substr(remove ? at + find.size() : at);
  } else {
    size_t at = find.empty() ? text.size() : rfind_text(text, find, nocase);
    if (at != std::string_view::npos) {
      // For "a/b/c" and "/" the last match is at 3, which gives "a/b/", or "a/b" with -remove. If
      // nothing would be left, the subject is returned whole.
      std::string_view cut = text.substr(0, remove ? at : at + find.size());
      if (!cut.empty()) out = cut;
    }
  }
  set_result(interp, out);
  return RC_OK;
}

// How many characters of text are in chars. Without -nocase a doubled
// backslash in text is one character.
int cmd_charcount(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  bool nocase = has_option(argc, argv, 3, "-nocase");
  std::string_view text = argv[1], chars = argv[2];
  int64_t count = 0;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    // Skipping the second backslash leaves c as the first one, so the pair is tested once: a text
    // of two backslashes counts 1 against a set holding a backslash, and 2 with -nocase.
    if (!nocase && c == '\\' && i + 1 < text.size() && text[i + 1] == '\\') i++;
    if (in_set(chars, c, nocase)) count++;
  }
  set_result_int(interp, count);
  return RC_OK;
}

// ---- trimming ------------------------------------------------------------------

constexpr std::string_view kTrimWhite = "\t\n\r ";

int cmd_trim(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  bool use_var = has_option(argc, argv, 2, "-var");
  std::string_view chars = kTrimWhite;
  // The third word gives the characters to trim unless it is empty or -var, in which case the
  // white space default stays.
  if (argc > 2 && argv[2][0] && !is_word(argv[2], "-var")) chars = argv[2];
  if (use_var) {
    Var* v = get_var(interp, argv[1], -1);
    if (!v) return not_found(interp, argv[0], argv[1]);
    if (is_plain(v)) {
      std::string_view t = trim_set(v->value, chars, true, true);
      // Trimming can only shorten a text, so comparing sizes is enough to know whether anything
      // changed. The copy is needed because t still points into the variable being written. In
      // this form the result is the variable's name, not its text.
      if (t.size() != v->value.size()) store(interp, v, std::string(t));
      set_result(interp, argv[1]);
      return RC_OK;
    }
  }
  set_result(interp, trim_set(argv[1], chars, true, true));
  return RC_OK;
}

// trimprefix answers the length removed, trimsuffix the length that remains.
template <bool kSuffix>
int cmd_trimfix(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  constexpr bool suffix = kSuffix;
  bool nocase = has_option(argc, argv, 3, "-nocase");
  Var* v = get_var(interp, argv[1], -1);
  if (!v) {
    report_error(interp, "%s: %s not found at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  std::string_view fix = argv[2];
  // The result is set to "0" early, so that the plain returns below, for a variable that is not
  // plain or a text that does not match, all answer 0.
  set_result(interp, "0");
  if (!is_plain(v)) return RC_OK;
  std::string_view value = v->value;
  if (!suffix) {
    if (fix.empty() || !starts_with(value, fix, nocase)) return RC_OK;
    store(interp, v, std::string(value.substr(fix.size())));
    set_result_int(interp, static_cast<int64_t>(fix.size()));
    return RC_OK;
  }
  // This test protects the size subtraction in the next lines from wrapping.
  if (fix.size() > value.size()) return RC_OK;
  if (!starts_with(value.substr(value.size() - fix.size()), fix, nocase)) return RC_OK;
  // Taking ".txt" from "report.txt" leaves 10 - 4 = 6. An empty suffix matches and answers the
  // full length without a write, and a value equal to the suffix answers 0, the same as no match.
  size_t remain = value.size() - fix.size();
  if (!fix.empty()) store(interp, v, std::string(value.substr(0, remain)));
  set_result_int(interp, static_cast<int64_t>(remain));
  return RC_OK;
}

// ---- replacechar, chomp ------------------------------------------------------------

// Replace (or with an empty `to`, remove) the characters of from in value;
// the count of characters replaced.
int64_t replace_chars(std::string& value, std::string_view from, const char* to) {
  int64_t count = 0;
  // The text is compacted in its own buffer: w never gets ahead of r, so no unread byte is
  // overwritten. Removing "-" from "a-b-c" writes "abc", cuts the size to 3 and answers 2. Only
  // the first character of to is used.
  size_t w = 0;
  for (size_t r = 0; r < value.size(); r++) {
    char c = value[r];
    if (from.find(c) != std::string_view::npos) {
      count++;
      if (*to) value[w++] = *to;
    } else {
      value[w++] = c;
    }
  }
  value.resize(w);
  return count;
}

int cmd_replacechar(Interp* interp, int argc, char** argv, void*) {
  if (argc < 4) return arg_check(interp, argc, argv);
  std::string_view from = argv[2];
  // Without -mask only the first character of the word is replaced; with it, each character of the
  // word is.
  if (!(argc > 4 && is_word(argv[4], "-mask"))) from = from.substr(0, from.empty() ? 0 : 1);
  std::string_view name = argv[1];
  size_t open = name.find('(');
  // A name with a parenthesis means an array element. The array name ends at the first "(", the
  // key runs to the next ")", and the element is edited in place. A missing array, key or closing
  // parenthesis leads to the same error.
  if (open != std::string_view::npos) {
    size_t close = name.find(')', open);
    hash_node* node = nullptr;
    if (close != std::string_view::npos && open > 0) {
      Var* a = array_target(get_var(interp, name.substr(0, open), -1));
      if (a && a->kind == VK_ARRAY && a->elements) node = a->elements->find(name.substr(open + 1, close - open - 1));
    }
    if (!node) {
      report_error(interp, "%s: Error processing array element '%s' at level %i in %s\r\n", argv[0], argv[1], LVL);
      return RC_ERROR;
    }
    set_result_int(interp, replace_chars(node->value, from, argv[3]));
    return RC_OK;
  }
  Var* v = get_var(interp, name, -1);
  if (!v) {
    report_error(interp, "%s: '%s' not found at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  if (!is_plain(v)) {
    report_error(interp, "%s: Variable '%s' is not a string at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  std::string value = v->value;
  int64_t count = replace_chars(value, from, argv[3]);
  // A count of 0 means the copy is identical, so the variable is left untouched.
  if (count) store(interp, v, value);
  set_result_int(interp, count);
  return RC_OK;
}

// The first token of a variable: up to its first white space, or a given
// number of characters; removed from the variable unless -leave.
int cmd_chomp(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  Var* v = get_var(interp, argv[1], -1);
  // Const variables are refused at the start, even when -leave is given.
  if (!is_plain(v) || v->is_const) {
    report_error(interp, "%s: Variable '%s' is invalid at level %i in %s\r\n", argv[0], argv[1], LVL);
    set_result(interp, "");
    return RC_ERROR;
  }
  bool leave = has_option(argc, argv, 2, "-leave");
  int64_t length = argc > 2 && !is_word(argv[2], "-leave") ? read_int(argv[2]) : 0;
  std::string_view value = v->value;
  if (value.empty()) {
    set_result(interp, "");
    return RC_OK;
  }
  std::string_view token;
  // Length 0 means up to white space, a positive length is a fixed number of characters, and a
  // negative one takes the whole value.
  if (length == 0) {
    while (!value.empty() && is_white(value.front())) value.remove_prefix(1);
    size_t end = 0;
    while (end < value.size() && !is_white(value[end])) end++;
    token = value.substr(0, end);
  } else if (length > 0) {
    token = value.substr(0, static_cast<uint64_t>(length) < value.size() ? static_cast<size_t>(length) : value.size());
  } else {
    token = value;
  }
  std::string result(token);
  // Token and rest are copied out before the write, as both are views into the variable. From "
  // one two" the token is "one" and the rest " two"; the space left in front is skipped by the
  // next call.
  std::string rest(leave ? value : value.substr(token.size()));
  if (rest.size() != v->value.size()) store(interp, v, rest);
  interp->result.swap(result);
  return RC_OK;
}

// ---- splitting into arrays and lists -------------------------------------------------

// Store pieces as elements "0", "1", ... of an array; the code of the first
// failing store, or ok.
int store_pieces(Interp* interp, const char* array, const std::vector<std::string_view>& pieces) {
  // Pieces stored before a failing one stay in the array. On success the result is the number of
  // pieces, which is also the next free index.
  for (size_t i = 0; i < pieces.size(); i++) {
    int code = array_set_element(interp, array, int_text(static_cast<int64_t>(i)), pieces[i]);
    if (code != RC_OK) return code;
  }
  set_result_int(interp, static_cast<int64_t>(pieces.size()));
  return RC_OK;
}

// chartok: cut at runs of delimiter characters; strtok: cut at every
// occurrence of the delimiter text, dropping empty pieces.
template <bool kChars>
int cmd_chartok_strtok(Interp* interp, int argc, char** argv, void*) {
  if (argc < 4) return arg_check(interp, argc, argv);
  bool nocase = has_option(argc, argv, 4, "-nocase");
  std::string_view text = argv[1], delim = argv[2];
  std::vector<std::string_view> pieces;
  if (kChars) {
    size_t i = 0, n = text.size();
    // After each piece the whole run of delimiters is skipped, so only the first piece can be
    // empty. ",a,,b" cut at "," gives "", "a" and "b".
    while (i < n) {
      size_t j = i;
      while (j < n && !in_set(delim, text[j], nocase)) j++;
      pieces.push_back(text.substr(i, j - i));
      while (j < n && in_set(delim, text[j], nocase)) j++;
      i = j;
    }
  } else if (delim.empty()) {
    if (!text.empty()) pieces.push_back(text);
  } else {
    size_t from = 0;
    // With "a::b::::c" and "::" the matches are at 1, 4 and 6. The last one starts just where the
    // search resumed, so no empty piece is stored, and the pieces are "a", "b" and "c".
    while (from <= text.size()) {
      size_t at = find_text(text, delim, from, nocase);
      size_t end = at == std::string_view::npos ? text.size() : at;
      if (end > from) pieces.push_back(text.substr(from, end - from));
      if (at == std::string_view::npos) break;
      from = at + delim.size();
    }
  }
  return store_pieces(interp, argv[3], pieces);
}

// Join pieces as a list: a piece holding a space is braced.
void append_piece(std::string& out, std::string_view piece) {
  if (!out.empty()) out.push_back(' ');
  if (piece.find(' ') != std::string_view::npos) {
    out.push_back('{');
    out.append(piece);
    out.push_back('}');
  } else {
    out.append(piece);
  }
}

int cmd_strsplit(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string_view text = argv[1];
  if (text.empty()) return RC_ERROR;
  std::string_view delim = argc > 2 ? std::string_view(argv[2]) : std::string_view("{}\" ");
  std::string out;
  if (delim.empty()) {
    append_piece(out, text);
  } else {
    size_t from = 0;
    for (;;) {
      // The delimiter is matched as one whole text, not as a set of characters. "a--b---c" cut at
      // "--" gives "a b -c".
      size_t at = text.find(delim, from);
      size_t end = at == std::string_view::npos ? text.size() : at;
      if (end > from) append_piece(out, text.substr(from, end - from));
      if (at == std::string_view::npos) break;
      from = at + delim.size();
    }
  }
  // The optional variable is written before the swap gives the text away, and a failed write
  // becomes the code of the command.
  if (argc > 3) {
    int code = set_or_get_var(interp, argv[3], out.c_str(), 1);
    if (code != RC_OK) return code;
  }
  interp->result.swap(out);
  return RC_OK;
}

// Fixed-column fields: each stop is the last column of a field; the fields of
// every line form one flat list.
int cmd_slice(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::vector<int64_t> stops;
  for (int i = 2; i < argc; i++) {
    int64_t s = read_int(argv[i]);
    // The scan moves through the stops with one forward index, so a stop smaller than the one
    // before could never be reached and is refused.
    if (!stops.empty() && s < stops.back()) {
      report_error(interp, "%s: stop value %li out of sequence at level %i in %s\r\n", argv[0], static_cast<long>(s),
                   LVL);
      return RC_ERROR;
    }
    stops.push_back(s);
  }
  std::string_view text = argv[1];
  if (stops.empty()) {
    set_result(interp, text);
    return RC_OK;
  }
  std::string out, field;
  auto emit = [&](std::string_view f) {
    if (!out.empty()) out.push_back(' ');
    // An empty field is written as "{}" so that later fields keep their place in the list.
    if (f.empty())
      out += "{}";
    else if (f.find(' ') != std::string_view::npos)
      out.append("{").append(f).append("}");
    else
      out.append(f);
  };
  size_t stop = 0;
  int64_t column = 0;
  for (char c : text) {
    // A line feed restarts both the column count and the stops, so each line is cut at the same
    // columns. A line that ends before its later stops adds no placeholders for them.
    if (c == '\n') {
      if (!field.empty()) emit(field);
      field.clear();
      column = 0;
      stop = 0;
      continue;
    }
    column++;
    // A carriage return and the blanks before a field are left out of it, yet they still count as
    // columns.
    if (c != '\r' && !(field.empty() && (c == ' ' || c == '\t'))) field.push_back(c);
    // With stops 4 and 6, "ab  cd" collects "ab  " by column 4, loses the two trailing spaces, and
    // then emits "cd" at column 6. The field is emitted even when it is blank.
    if (stop < stops.size() && column == stops[stop]) {
      while (!field.empty() && field.back() == ' ') field.pop_back();
      emit(field);
      field.clear();
      stop++;
    }
  }
  if (!field.empty() && stop < stops.size()) emit(field);
  interp->result.swap(out);
  return RC_OK;
}

// ---- match, map --------------------------------------------------------------------

int cmd_match(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  // The option is recognised only when two more words can follow it, so with three words in all
  // "-nocase" is itself the pattern.
  bool nocase = argc > 3 && is_word(argv[1], "-nocase");
  int p = nocase ? 2 : 1;
  set_result(interp, bool_text(wildcard_match(argv[p], argv[p + 1], nocase)));
  return RC_OK;
}

int cmd_map(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  bool nocase = argc > 3 && is_word(argv[1], "-nocase");
  const char* mapping = argv[nocase ? 2 : 1];
  std::vector<std::string> pairs = list_split(mapping, true);
  if (pairs.empty() || pairs.size() % 2 != 0) {
    report_error(interp, "%s: %s unpaired arglist:'%-.25s...' argcount:%i at level %i in %s\r\n", argv[0], "Error",
                 mapping, static_cast<int>(pairs.size()), LVL);
    return RC_ERROR;
  }
  // An empty key would match at every position and advance by 0, so the scan below would never
  // end.
  for (size_t i = 0; i < pairs.size(); i += 2)
    if (pairs[i].empty()) {
      report_error(interp, "%s: %s list lvalue %i is empty: {} at level %i in %s\r\n", argv[0], "Error",
                   static_cast<int>(i), LVL);
      return RC_ERROR;
    }
  Var* var = nullptr;
  // The last word is tried as a variable name without any -var. A plain variable of that name is
  // rewritten, otherwise the word itself is the text.
  std::string_view text = subject(interp, argv[argc - 1], true, &var);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool hit = false;
    // The first matching pair wins, so the order of the pairs matters: with a to 1 and ab to 2,
    // "abc" becomes "1bc". Replacements go straight to out and are not scanned again.
    for (size_t k = 0; k < pairs.size(); k += 2) {
      const std::string& key = pairs[k];
      if (starts_with(text.substr(i), key, nocase)) {
        out += pairs[k + 1];
        i += key.size();
        hit = true;
        break;
      }
    }
    if (!hit) out.push_back(text[i++]);
  }
  return finish(interp, var, std::move(out));
}

// ---- makestr, addslash, escape, unescape ------------------------------------------------

int cmd_makestr(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  int64_t length = read_int(argv[1]);
  if (length < 1) length = 1;
  char fill = ' ';
  // The word "--" holds the place of the fill and keeps the space, so that a variable name can
  // follow. "NUL" in any case, or an empty word, gives a zero fill and thus the empty text.
  if (argc > 2 && !is_word(argv[2], "--")) fill = strcasecmp(argv[2], "NUL") == 0 ? '\0' : argv[2][0];
  std::string text;
  // Zero bytes read as the empty text.
  if (fill != '\0') {
    // The limit is checked before the allocation, so an oversized request is reported without
    // trying to get the memory.
    if (length > kMaxBuiltText) return report_too_long(interp, argv[0]);
    try {
      text.assign(static_cast<size_t>(length), fill);
    } catch (const std::bad_alloc&) {
      report_error(interp, "%s: Out of memory at level %i in %s\r\n", argv[0], LVL);
      return RC_ERROR;
    }
  }
  // The variable is created if missing. One that exists but is not plain makes the command fail
  // after the text has been built.
  if (argc > 3) {
    Var* v = get_var(interp, argv[3], -1);
    if (!v)
      set_var(interp, argv[3], text);
    else if (is_plain(v))
      store(interp, v, text);
    else
      return RC_ERROR;
  }
  interp->result.swap(text);
  return RC_OK;
}

int cmd_addslash(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  char sep = '\\';
  bool use_var = false;
  for (int i = 2; i < argc; i++) {
    if (is_word(argv[i], "-var")) {
      use_var = true;
    } else if (is_word(argv[i], "-unix")) {
      sep = '/';
    } else if (is_word(argv[i], "-separator") && i + 1 < argc) {
      sep = '/';
      i++;
    }
  }
  std::string path;
  if (use_var) {
    Var* v = get_var(interp, argv[1], -1);
    if (is_plain(v)) path = v->value;
  } else {
    path = argv[1];
  }
  // Either slash counts as an ending, whichever separator was chosen, so "dir/" stays as it is. An
  // empty path becomes the separator alone, and with -var so does a missing variable.
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path.push_back(sep);
  if (use_var) {
    int code = set_or_get_var(interp, argv[1], path.c_str(), 1);
    if (code != RC_OK) return code;
  }
  interp->result.swap(path);
  return RC_OK;
}

int cmd_escape(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  std::string out;
  for (const char* p = argv[1]; *p; p++) {
    // The loop stops at the terminating zero before this test, which matters because strchr would
    // also find that zero in the set. "a[b]" becomes "a\[b\]".
    if (strchr("\\$[]{}", *p)) out.push_back('\\');
    out.push_back(*p);
  }
  interp->result.swap(out);
  return RC_OK;
}

int cmd_unescape(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  std::string out = argv[1];
  unescape(out);
  interp->result.swap(out);
  return RC_OK;
}

// ---- the string ensemble ------------------------------------------------------------------

// A subcommand sees the whole command: word 1 is its name, word 2 the text.
using SubHandler = int (*)(Interp* interp, int argc, char** argv);

// A last word -var (after the text word) makes the text word a variable name.
inline bool last_var(int argc, char** argv) { return argc >= 4 && is_word(argv[argc - 1], "-var"); }

int sub_tolower(Interp* interp, int argc, char** argv) {
  // Here -var stands before the name; without a plain variable of that name
  // the word -var itself is the text.
  Var* var = nullptr;
  std::string out = argv[2];
  if (argc >= 4 && is_word(argv[2], "-var")) {
    Var* v = get_var(interp, argv[3], -1);
    if (is_plain(v)) {
      var = v;
      out = v->value;
    }
  }
  to_lower(out);
  return finish(interp, var, std::move(out));
}

int sub_toupper(Interp* interp, int argc, char** argv) {
  Var* var = nullptr;
  // The subject is copied at once because it may be a view into the very variable that finish
  // rewrites.
  std::string out(subject(interp, argv[2], last_var(argc, argv), &var));
  to_upper(out);
  return finish(interp, var, std::move(out));
}

int sub_isempty(Interp* interp, int argc, char** argv) {
  set_result(interp, bool_text(subject(interp, argv[2], last_var(argc, argv)).empty()));
  return RC_OK;
}

int sub_length(Interp* interp, int argc, char** argv) {
  // With just three words there is no room for -var, so the word is measured directly without a
  // variable lookup.
  if (argc == 3) {
    set_result_int(interp, static_cast<int64_t>(strlen(argv[2])));
    return RC_OK;
  }
  set_result_int(interp, static_cast<int64_t>(subject(interp, argv[2], last_var(argc, argv)).size()));
  return RC_OK;
}

// trim: both ends, default space and tab; trimleft and trimright: one end,
// default a single space.
int sub_trim(Interp* interp, int argc, char** argv) {
  bool left = true, right = true;
  std::string_view chars = " \t";
  // Three table entries share this handler, so the name typed decides which ends are trimmed. The
  // comparison ignores case, as the table lookup does.
  if (strcasecmp(argv[1], "trimleft") == 0) {
    right = false;
    chars = " ";
  } else if (strcasecmp(argv[1], "trimright") == 0) {
    left = false;
    chars = " ";
  }
  if (argc > 3 && argv[3][0] && !is_word(argv[3], "-var")) chars = argv[3];
  Var* var = nullptr;
  std::string_view t = subject(interp, argv[2], last_var(argc, argv), &var);
  return finish(interp, var, std::string(trim_set(t, chars, left, right)));
}

int sub_totitle(Interp* interp, int argc, char** argv) {
  Var* var = nullptr;
  std::string out(subject(interp, argv[2], last_var(argc, argv), &var));
  to_lower(out);
  // Only the first character that is not white space is raised, and all the others stay lowered: "
  // hELLO wORLD" becomes " Hello world".
  for (char& c : out)
    if (!is_white(c)) {
      c = upper(c);
      break;
    }
  return finish(interp, var, std::move(out));
}

int sub_initcaps(Interp* interp, int argc, char** argv) {
  Var* var = nullptr;
  std::string out(subject(interp, argv[2], last_var(argc, argv), &var));
  to_lower(out);
  for (size_t i = 0; i < out.size(); i++) {
    // A letter is raised at the start or after a byte that is neither letter nor digit. "o'neil
    // 2nd" becomes "O'Neil 2nd": the n after the apostrophe is raised, the one after the 2 is not.
    if (i == 0 || (is_letter(out[i]) && !is_letter(out[i - 1]) && !is_digit(out[i - 1]))) out[i] = upper(out[i]);
  }
  return finish(interp, var, std::move(out));
}

int sub_is_class(Interp* interp, int argc, char** argv) {
  bool alnum = strcasecmp(argv[1], "is_alnum") == 0;
  std::string_view t = subject(interp, argv[2], last_var(argc, argv));
  // An empty text never enters the loop and therefore counts as true for both classes.
  bool yes = true;
  for (char c : t)
    if (!is_letter(c) && !(alnum && is_digit(c))) {
      yes = false;
      break;
    }
  set_result(interp, bool_text(yes));
  return RC_OK;
}

int sub_repeat(Interp* interp, int argc, char** argv) {
  int64_t count = argc > 3 ? read_int(argv[3]) : 1;
  if (count < 0) count = 0;
  // Only the first character of the word is repeated, with the separator between copies: "ab", 3
  // and "-" give "a-a-a".
  char c = argv[2][0];
  std::string_view sep = argc > 4 ? std::string_view(argv[4]) : std::string_view();
  std::string out;
  // A zero byte reads as the empty text, whatever follows it.
  if (c != '\0' && count > 0) {
    // Dividing the limit avoids a product that could overflow. Each copy is charged with a
    // separator, so a two-byte separator costs 3 bytes per copy, slightly more than the text needs
    // as the last copy has none.
    if (count > kMaxBuiltText / static_cast<int64_t>(1 + sep.size())) return report_too_long(interp, "string repeat");
    try {
      out.reserve(static_cast<size_t>(count) * (1 + sep.size()));
      for (int64_t i = 0; i < count; i++) {
        if (i) out.append(sep);
        out.push_back(c);
      }
    } catch (const std::bad_alloc&) {
      report_error(interp, "string repeat: Out of memory at level %i in %s\r\n", LVL);
      return RC_ERROR;
    }
  }
  interp->result.swap(out);
  return RC_OK;
}

int sub_reverse(Interp* interp, int argc, char** argv) {
  Var* var = nullptr;
  std::string_view t = subject(interp, argv[2], last_var(argc, argv), &var);
  // The order of bytes is reversed, so a character stored in several bytes does not survive as
  // such. The new string is built before finish writes to the variable that t may view.
  return finish(interp, var, std::string(t.rbegin(), t.rend()));
}

int sub_equal(Interp* interp, int argc, char** argv) {
  // Five words are needed so that -var cannot be the second text itself. Only the first text may
  // come from a variable, and the comparison is by case.
  bool use_var = argc >= 5 && is_word(argv[argc - 1], "-var");
  set_result(interp, bool_text(subject(interp, argv[2], use_var) == std::string_view(argv[3])));
  return RC_OK;
}

// The text as 16-bit characters (one per byte, low byte first) ending with a
// 16-bit zero, stored as the raw value of a variable.
int sub_to_wchar(Interp* interp, int, char** argv) {
  // The source word is always tried as a variable name first. "AB" becomes the six bytes 'A', 0,
  // 'B', 0, 0, 0, and the answer is 2.
  std::string_view text = subject(interp, argv[2], true);
  std::string wide;
  wide.reserve(text.size() * 2 + 2);
  for (char c : text) {
    wide.push_back(c);
    wide.push_back('\0');
  }
  wide.append(2, '\0');
  Var* v = get_var(interp, argv[3], -1);
  if (!v) {
    if (set_var(interp, argv[3], wide) != 0) {
      report_error(interp, "%s: %s getting string length at level %i in %s\r\n", argv[0], "Error", LVL);
      return RC_ERROR;
    }
  } else if (is_plain(v)) {
    store(interp, v, wide);
  } else {
    report_error(interp, "%s: %s getting string length at level %i in %s\r\n", argv[0], "Error", LVL);
    return RC_ERROR;
  }
  // The target may be the source variable itself, already rewritten by now. Only the length held
  // in the view is read here, not the bytes behind it.
  set_result_int(interp, static_cast<int64_t>(text.size()));
  return RC_OK;
}

int sub_index(Interp* interp, int argc, char** argv) {
  bool use_var = argc >= 5 && is_word(argv[argc - 1], "-var");
  std::string_view t = subject(interp, argv[2], use_var);
  int64_t pos = read_int(argv[3]);
  // A position outside the text is an error rather than an empty answer, so any index into an
  // empty text fails.
  if (pos < 0 || pos >= static_cast<int64_t>(t.size())) {
    report_error(interp, "%s %s: Invalid argument at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  set_result(interp, t.substr(static_cast<size_t>(pos), 1));
  return RC_OK;
}

// Subcommands that are the stand-alone commands: the words from the
// subcommand name on.
int sub_slice(Interp* interp, int argc, char** argv) { return cmd_slice(interp, argc - 1, argv + 1, nullptr); }
// Shifting by one word makes "string left hello 2" look like "left hello 2", so the shared code
// finds its words at the usual places and its messages carry the subcommand's name.
int sub_left(Interp* interp, int argc, char** argv) {
  return cmd_left_right<true>(interp, argc - 1, argv + 1, nullptr);
}
int sub_right(Interp* interp, int argc, char** argv) {
  return cmd_left_right<false>(interp, argc - 1, argv + 1, nullptr);
}
int sub_mids(Interp* interp, int argc, char** argv) { return cmd_mids(interp, argc - 1, argv + 1, nullptr); }
int sub_match(Interp* interp, int argc, char** argv) { return cmd_match(interp, argc - 1, argv + 1, nullptr); }
int sub_map(Interp* interp, int argc, char** argv) { return cmd_map(interp, argc - 1, argv + 1, nullptr); }

// Lines of the text (cut at LF) as elements "0", "1", ... of a new array.
int sub_toarray(Interp* interp, int, char** argv) {
  if (get_var(interp, argv[3], -1)) {
    report_error(interp, "%s %s: Array '%s' exists at level %i in %s\r\n", argv[0], argv[1], argv[3], LVL);
    return RC_ERROR;
  }
  std::string_view text = argv[2];
  std::vector<std::string_view> lines;
  size_t from = 0;
  // A line feed at the very end adds no empty last line, but empty lines in between are kept:
  // "a\n\nb\n" gives "a", "" and "b".
  while (from < text.size()) {
    size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) lf = text.size();
    lines.push_back(text.substr(from, lf - from));
    from = lf + 1;
  }
  return store_pieces(interp, argv[3], lines);
}

// The failure line of the replace-all operation (the text is left as it was).
void write_replace_failure(Interp* interp) {
  char line[80];
  snprintf(line, sizeof line, "FATAL: At %li in replaces_all_dynamic\n", interp->checkpoint);
  con::write(line);
}

int sub_replace(Interp* interp, int argc, char** argv) {
  bool noescape = false, glob = false;
  // Options are looked for in all the words, but the text, the search text and the replacement are
  // always words 2, 3 and 4, so the options belong after them.
  for (int i = 2; i < argc; i++) {
    if (is_word(argv[i], "-noescape")) noescape = true;
    if (is_word(argv[i], "-glob")) glob = true;
  }
  if (glob) {
    report_error(interp, "%s %s: %s not implemented\r\n", argv[0], argv[1], argv[argc - 1]);
    return RC_ERROR;
  }
  std::string find = argv[3], replacement = argv[4];
  if (!noescape) {
    unescape(find);
    unescape(replacement);
  }
  std::string text = argv[2];
  // A negative answer only writes a line to the console. The command still returns RC_OK with the
  // text as its result.
  if (replaces_all_dynamic(text, find, replacement) < 0) write_replace_failure(interp);
  interp->result.swap(text);
  return RC_OK;
}

int sub_range(Interp* interp, int, char** argv) {
  std::string_view t = argv[2];
  int64_t len = static_cast<int64_t>(t.size());
  int64_t first = read_int(argv[3]);
  if (first < 0) {
    report_error(interp, "%s: Invalid argument '%s' at level %i in %s\r\n", argv[0], argv[3], LVL);
    return RC_ERROR;
  }
  const char* w = argv[4];
  int64_t last;
  if (strcasecmp(w, "end") == 0) {
    last = len - 1;
  } else if (strncasecmp(w, "end-", 4) == 0) {
    // The distance is counted back from the last index and stops at 0. For "hello", "end-1" gives
    // 5 - 1 - 1 = 3, so a range from 1 yields "ell", while "end-9" gives 0.
    int64_t back = read_int(w + 4);
    last = back > len - 1 ? 0 : std::max<int64_t>(len - 1 - back, 0);
  } else {
    last = read_int(w);
    if (last < 0) {
      report_error(interp, "%s: Invalid argument '%s' at level %i in %s\r\n", argv[0], w, LVL);
      return RC_ERROR;
    }
  }
  // An end past the text is cut to the last character. A start past the end, or an end before the
  // start, gives the empty text and no error.
  if (last > len - 1) last = len - 1;
  if (last < first || first >= len) {
    set_result(interp, "");
    return RC_OK;
  }
  set_result(interp, t.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1)));
  return RC_OK;
}

struct SubDef {
  const char* name;
  SubHandler handler;
  int min_words;  // including `string` and the subcommand
};

const SubDef kSubs[] = {
    {"tolower", sub_tolower, 3},   {"isempty", sub_isempty, 3},     {"toupper", sub_toupper, 3},
    {"length", sub_length, 3},     {"trim", sub_trim, 3},           {"trimleft", sub_trim, 3},
    {"trimright", sub_trim, 3},    {"totitle", sub_totitle, 3},     {"initcaps", sub_initcaps, 3},
    {"is_alpha", sub_is_class, 3}, {"is_alnum", sub_is_class, 3},   {"repeat", sub_repeat, 3},
    {"reverse", sub_reverse, 3},   {"equal", sub_equal, 4},         {"to_wchar", sub_to_wchar, 4},
    {"slice", sub_slice, 3},       {"index", sub_index, 4},         {"left", sub_left, 4},
    {"mids", sub_mids, 4},         {"right", sub_right, 4},    {"match", sub_match, 4},
    {"map", sub_map, 4},           {"toarray", sub_toarray, 4},     {"replace", sub_replace, 5},
    {"range", sub_range, 5},
};

int cmd_string(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  const char* name = argv[1];
  // The most used subcommand first.
  if (strcmp(name, "length") == 0) return sub_length(interp, argc, argv);
  for (const SubDef& s : kSubs) {
    if (strcasecmp(name, s.name) != 0) continue;
    // This check is what lets the handlers read their fixed words without testing argc: range uses
    // word 4 and so asks for 5 words. A handler that reads further words needs its count raised in
    // the table or a test of its own.
    if (argc < s.min_words) return arg_check(interp, argc, argv);
    return s.handler(interp, argc, argv);
  }
  // An unknown subcommand with five or more words is reported by name; a shorter one goes through
  // the same argument check as a call with too few words.
  if (argc >= 5) {
    report_error(interp, "%s %s: Unhandled command at level %i in %s\r\n", argv[0], name, LVL);
    return RC_ERROR;
  }
  return arg_check(interp, argc, argv);
}

// Paired commands are two instances of one template, so a change to a shared body affects both.
// The names strstrr and rinstr run the very same instance.
const CommandDef kDefs[] = {
    {"string", cmd_string},
    {"len", cmd_len},
    {"lastchar", cmd_lastchar},
    {"tolower", cmd_case<true>},
    {"toupper", cmd_case<false>},
    {"left", cmd_left_right<true>},
    {"right", cmd_left_right<false>},
    {"mids", cmd_mids},
    {"mid", cmd_mid},
    {"instr", cmd_instr},
    {"strchr", cmd_strchr},
    {"strstr", cmd_strstr<false>},
    {"strstrr", cmd_strstr<true>},
    {"rinstr", cmd_strstr<true>},
    {"strto", cmd_strto<false>},
    {"strtor", cmd_strto<true>},
    {"stripto", cmd_stripto<false>},
    {"striptor", cmd_stripto<true>},
    {"charcount", cmd_charcount},
    {"trim", cmd_trim},
    {"trimprefix", cmd_trimfix<false>},
    {"trimsuffix", cmd_trimfix<true>},
    {"replacechar", cmd_replacechar},
    {"chomp", cmd_chomp},
    {"chartok", cmd_chartok_strtok<true>},
    {"strtok", cmd_chartok_strtok<false>},
    {"strsplit", cmd_strsplit},
    {"slice", cmd_slice},
    {"match", cmd_match},
    {"map", cmd_map},
    {"makestr", cmd_makestr},
    {"addslash", cmd_addslash},
    {"escape", cmd_escape},
    {"unescape", cmd_unescape},
};

}  // namespace

NUVEX_FAMILY(kFamilyStrings, kDefs);
