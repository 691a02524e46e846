// String commands: the `string` ensemble and the stand-alone text commands
// (len, lastchar, tolower/toupper, left, right, mids, mid, instr, strchr,
// strstr/strstrr/rinstr, strto/strtor, stripto/striptor, charcount, trim,
// trimprefix/trimsuffix, replacechar, chomp, chartok, strtok, strsplit,
// slice, match, map, makestr, addslash, escape, unescape).
//
// Texts are byte strings: one byte is one character, case and character
// classes follow ASCII. A word is read with its length, so a NUL byte in it
// is one more character. BASIC-style positions count from 1, `string index`
// and `string range` from 0; a failed search answers 0.
//
// Many commands take the word `-var`: their text word then names a variable
// of the current frame. A plain variable's value is used and, by the
// commands that change text, rewritten in place through its links; a
// missing variable or one of another kind usually leaves the literal word
// as the text (each command says where it reports instead).
//
// Word counts are checked by dispatch from each command's row (and, for
// the ensemble, from its subcommand rows) before a handler runs, so the
// handlers index the words their row guarantees without checking again.
#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/variables.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "support/ascii.h"
#include "support/escape.h"
#include "support/hash_table.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/text_replace.h"
#include "support/wildcard.h"

namespace {

// Options ("-var", "-nocase", ...) are compared exactly; the subcommands of
// `string`, "NUL" of makestr and "end" of `string range` without regard to
// case.
constexpr NameCase kOption = NameCase::exact;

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
// word itself. The view lasts while the word, or the variable's value, is
// unchanged.
std::string_view subject(Interp* interp, const Text& word, bool use_var, Var** var = nullptr) {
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

// The report of a `-var` word naming no variable: word `name` of args.
int not_found(Interp* interp, Words args, int name) {
  return fail(interp, "%s: Variable '%s' not found", args.c(0), args.c(name));
}

// ---- len, lastchar, tolower, toupper -----------------------------------------

int cmd_len(Interp* interp, Words args, void*) {
  set_result_int(interp, static_cast<int64_t>(args[1].size()));
  return RC_OK;
}

int cmd_lastchar(Interp* interp, Words args, void*) {
  std::string_view t = args[1];
  set_result(interp, t.empty() ? t : t.substr(t.size() - 1));
  return RC_OK;
}

template <bool kLower>
int cmd_case(Interp* interp, Words args, void*) {
  std::string out = args[1].str();
  if (kLower)
    to_lower(out);
  else
    to_upper(out);
  interp->result.swap(out);
  return RC_OK;
}

// ---- left, right, mids, mid ----------------------------------------------------

template <bool kLeft>
int cmd_left_right(Interp* interp, Words args, void*) {
  bool use_var = false;
  if (args.size() >= 4) {
    if (!name_is(args[3], "-var", kOption)) {
      set_result(interp, "");
      return RC_OK;
    }
    use_var = true;
  }
  std::string_view t = subject(interp, args[1], use_var);
  int64_t n = read_int(args[2]);
  if (n <= 0) {
    set_result(interp, "");
    return RC_OK;
  }
  size_t k = static_cast<uint64_t>(n) >= t.size() ? t.size() : static_cast<size_t>(n);
  set_result(interp, kLeft ? t.substr(0, k) : t.substr(t.size() - k));
  return RC_OK;
}

int cmd_mids(Interp* interp, Words args, void*) {
  int n = args.size();
  std::string_view text;
  bool have = true;
  if (n > 2 && name_is(args[n - 1], "-var", kOption)) {
    n--;
    Var* v = get_var(interp, args[1], -1);
    have = is_plain(v);
    if (have) text = v->value;
  } else {
    text = args[1];
  }
  if (!have || text.empty()) return fail(interp, "%s %s: Improper argument", args.c(0), args.c(1));
  int64_t len = static_cast<int64_t>(text.size());
  int64_t start = n > 2 ? read_decimal(args[2]) : 0;
  if (start < 1) start = 1;
  if (start > len) {
    set_result(interp, "");
    return RC_OK;
  }
  int64_t available = len - start + 1;
  int64_t count = n > 3 ? read_int(args[3]) : available;
  if (count < 0) count = 0;
  if (count > available) count = available;
  set_result(interp, text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
  return RC_OK;
}

int cmd_mid(Interp* interp, Words args, void*) {
  Var* v = get_var(interp, args[1], -1);
  if (!v) return not_found(interp, args, 1);
  if (!is_plain(v))
    return fail(interp, "%s: Can't assign to variable %s of type %s", args.c(0), args.c(1),
                kind_name(v->is_field ? VK_FIELD : v->kind));
  int64_t len = static_cast<int64_t>(v->value.size());
  int64_t pos = read_int(args[3]);
  if (pos <= 0) pos = 1;
  if (pos > len)
    return fail(interp, "%s: Bounds error. Insert position %li in string length %li", args.c(0), static_cast<long>(pos),
                static_cast<long>(len));
  std::string_view text = args[2];
  int64_t count = std::min<int64_t>(static_cast<int64_t>(text.size()), len - pos + 1);
  if (args.size() > 4) count = std::min<int64_t>(count, read_int(args[4]));
  if (count <= 0) return RC_OK;
  std::string value = v->value;
  value.replace(static_cast<size_t>(pos - 1), static_cast<size_t>(count), text.substr(0, static_cast<size_t>(count)));
  store(interp, v, value);
  set_result_int(interp, count);
  return RC_OK;
}

// ---- searches ------------------------------------------------------------------

int cmd_instr(Interp* interp, Words args, void*) {
  bool nocase = false;
  int64_t start = 1;
  for (int i = 3; i < args.size(); i++) {
    if (name_is(args[i], "-nocase", kOption)) {
      nocase = true;
    } else {
      start = read_int(args[i]);
      if (start < 1) start = 1;
    }
  }
  std::string_view text = args[1], find = args[2];
  int64_t pos = 0;
  if (!text.empty() && !find.empty() && start <= static_cast<int64_t>(text.size())) {
    size_t from = static_cast<size_t>(start - 1);
    size_t at = find_text(text, find, from, nocase);
    if (at != std::string_view::npos) pos = static_cast<int64_t>(at - from) + 1;
  }
  set_result_int(interp, pos);
  return RC_OK;
}

int cmd_strchr(Interp* interp, Words args, void*) {
  bool nocase = has_option(args, 3, "-nocase");
  std::string_view text = args[1], chars = args[2];
  int64_t pos = 0;
  if (!chars.empty()) {
    for (size_t i = 0; i < text.size(); i++)
      if (same_char(text[i], chars[0], nocase)) {
        pos = static_cast<int64_t>(i) + 1;
        break;
      }
  }
  set_result_int(interp, pos);
  return RC_OK;
}

// strstr: the first occurrence; strstrr and rinstr: the last one.
template <bool kLast>
int cmd_strstr(Interp* interp, Words args, void*) {
  bool nocase = false, use_var = false;
  if (args.size() >= 4) {
    nocase = has_option(args, 3, "-nocase");
    use_var = has_option(args, 3, "-var");
  }
  std::string_view text = args[1], find = args[2];
  if (use_var) {
    Var* t = get_var(interp, args[1], -1);
    if (!t) return not_found(interp, args, 1);
    Var* f = get_var(interp, args[2], -1);
    if (!f) return not_found(interp, args, 2);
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
int cmd_strto(Interp* interp, Words args, void*) {
  constexpr bool reverse = kReverse;
  bool nocase = has_option(args, 3, "-nocase");
  bool use_var = has_option(args, 3, "-var");
  bool flip = has_option(args, 3, reverse ? "-left" : "-right");
  std::string_view text = args[1], chars = args[2];
  if (use_var) {
    Var* v = get_var(interp, args[1], -1);
    if (!v) return not_found(interp, args, 1);
    text = is_plain(v) ? std::string_view(v->value) : std::string_view();
  }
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
  bool before = reverse ? flip : !flip;
  set_result(interp, before ? text.substr(0, at) : text.substr(at + 1));
  return RC_OK;
}

// stripto: the subject from the first occurrence of find on; striptor: the
// subject up to the end of the last occurrence.
template <bool kReverse>
int cmd_stripto(Interp* interp, Words args, void*) {
  constexpr bool reverse = kReverse;
  bool use_var = has_option(args, 3, "-var");
  bool nocase = has_option(args, 3, "-nocase");
  bool remove = has_option(args, 3, "-remove");
  std::string_view find = args[1], text = args[2];
  if (use_var) {
    Var* v = get_var(interp, args[2], -1);
    if (!v) return not_found(interp, args, 2);
    if (!is_plain(v))
      return fail(interp, "%s: Variable '%s', object type %s not handled", args.c(0), args.c(2),
                  kind_name(v->is_field ? VK_FIELD : v->kind));
    text = v->value;
  }
  std::string_view out = text;
  if (!reverse) {
    size_t at = find.empty() ? 0 : find_text(text, find, 0, nocase);
    if (at != std::string_view::npos) out = text.substr(remove ? at + find.size() : at);
  } else {
    size_t at = find.empty() ? text.size() : rfind_text(text, find, nocase);
    if (at != std::string_view::npos) {
      std::string_view cut = text.substr(0, remove ? at : at + find.size());
      if (!cut.empty()) out = cut;
    }
  }
  set_result(interp, out);
  return RC_OK;
}

// How many characters of text are in chars. Without -nocase a doubled
// backslash in text is one character.
int cmd_charcount(Interp* interp, Words args, void*) {
  bool nocase = has_option(args, 3, "-nocase");
  std::string_view text = args[1], chars = args[2];
  int64_t count = 0;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (!nocase && c == '\\' && i + 1 < text.size() && text[i + 1] == '\\') i++;
    if (in_set(chars, c, nocase)) count++;
  }
  set_result_int(interp, count);
  return RC_OK;
}

// ---- trimming ------------------------------------------------------------------

constexpr std::string_view kTrimWhite = "\t\n\r ";

int cmd_trim(Interp* interp, Words args, void*) {
  bool use_var = has_option(args, 2, "-var");
  std::string_view chars = kTrimWhite;
  if (args.size() > 2 && !args[2].empty() && !name_is(args[2], "-var", kOption)) chars = args[2];
  if (use_var) {
    Var* v = get_var(interp, args[1], -1);
    if (!v) return not_found(interp, args, 1);
    if (is_plain(v)) {
      std::string_view t = trim_set(v->value, chars, true, true);
      if (t.size() != v->value.size()) store(interp, v, std::string(t));
      set_result(interp, args[1]);
      return RC_OK;
    }
  }
  set_result(interp, trim_set(args[1], chars, true, true));
  return RC_OK;
}

// trimprefix answers the length removed, trimsuffix the length that remains.
template <bool kSuffix>
int cmd_trimfix(Interp* interp, Words args, void*) {
  constexpr bool suffix = kSuffix;
  bool nocase = has_option(args, 3, "-nocase");
  Var* v = get_var(interp, args[1], -1);
  if (!v) return fail(interp, "%s: %s not found", args.c(0), args.c(1));
  std::string_view fix = args[2];
  set_result(interp, "0");
  if (!is_plain(v)) return RC_OK;
  std::string_view value = v->value;
  if (!suffix) {
    if (fix.empty() || !starts_with(value, fix, nocase)) return RC_OK;
    store(interp, v, std::string(value.substr(fix.size())));
    set_result_int(interp, static_cast<int64_t>(fix.size()));
    return RC_OK;
  }
  if (fix.size() > value.size()) return RC_OK;
  if (!starts_with(value.substr(value.size() - fix.size()), fix, nocase)) return RC_OK;
  size_t remain = value.size() - fix.size();
  if (!fix.empty()) store(interp, v, std::string(value.substr(0, remain)));
  set_result_int(interp, static_cast<int64_t>(remain));
  return RC_OK;
}

// ---- replacechar, chomp ------------------------------------------------------------

// Replace the characters of from in value by the first character of to, or
// with an empty to remove them; the count of characters replaced.
int64_t replace_chars(std::string& value, std::string_view from, std::string_view to) {
  int64_t count = 0;
  size_t w = 0;
  for (size_t r = 0; r < value.size(); r++) {
    char c = value[r];
    if (from.find(c) != std::string_view::npos) {
      count++;
      if (!to.empty()) value[w++] = to[0];
    } else {
      value[w++] = c;
    }
  }
  value.resize(w);
  return count;
}

int cmd_replacechar(Interp* interp, Words args, void*) {
  std::string_view from = args[2];
  if (!(args.size() > 4 && name_is(args[4], "-mask", kOption))) from = from.substr(0, from.empty() ? 0 : 1);
  std::string_view to = args[3];
  std::string_view name = args[1];
  size_t open = name.find('(');
  if (open != std::string_view::npos) {
    size_t close = name.find(')', open);
    hash_node* node = nullptr;
    if (close != std::string_view::npos && open > 0) {
      Var* a = array_target(get_var(interp, name.substr(0, open), -1));
      if (a && a->kind == VK_ARRAY && a->elements) node = a->elements->find(name.substr(open + 1, close - open - 1));
    }
    if (!node) return fail(interp, "%s: Error processing array element '%s'", args.c(0), args.c(1));
    set_result_int(interp, replace_chars(node->value, from, to));
    return RC_OK;
  }
  Var* v = get_var(interp, name, -1);
  if (!v) return fail(interp, "%s: '%s' not found", args.c(0), args.c(1));
  if (!is_plain(v)) return fail(interp, "%s: Variable '%s' is not a string", args.c(0), args.c(1));
  std::string value = v->value;
  int64_t count = replace_chars(value, from, to);
  if (count) store(interp, v, value);
  set_result_int(interp, count);
  return RC_OK;
}

// The first token of a variable: up to its first white space, or a given
// number of characters; removed from the variable unless -leave.
int cmd_chomp(Interp* interp, Words args, void*) {
  Var* v = get_var(interp, args[1], -1);
  if (!is_plain(v) || v->is_const) {
    fail(interp, "%s: Variable '%s' is invalid", args.c(0), args.c(1));
    set_result(interp, "");
    return RC_ERROR;
  }
  bool leave = has_option(args, 2, "-leave");
  int64_t length = args.size() > 2 && !name_is(args[2], "-leave", kOption) ? read_int(args[2]) : 0;
  std::string_view value = v->value;
  if (value.empty()) {
    set_result(interp, "");
    return RC_OK;
  }
  std::string_view token;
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
  std::string rest(leave ? value : value.substr(token.size()));
  if (rest.size() != v->value.size()) store(interp, v, rest);
  interp->result.swap(result);
  return RC_OK;
}

// ---- splitting into arrays and lists -------------------------------------------------

// Store pieces as elements "0", "1", ... of an array; the code of the first
// failing store, or ok.
int store_pieces(Interp* interp, std::string_view array, const std::vector<std::string_view>& pieces) {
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
int cmd_chartok_strtok(Interp* interp, Words args, void*) {
  bool nocase = has_option(args, 4, "-nocase");
  std::string_view text = args[1], delim = args[2];
  std::vector<std::string_view> pieces;
  if (kChars) {
    size_t i = 0, n = text.size();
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
    while (from <= text.size()) {
      size_t at = find_text(text, delim, from, nocase);
      size_t end = at == std::string_view::npos ? text.size() : at;
      if (end > from) pieces.push_back(text.substr(from, end - from));
      if (at == std::string_view::npos) break;
      from = at + delim.size();
    }
  }
  return store_pieces(interp, args[3], pieces);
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

int cmd_strsplit(Interp* interp, Words args, void*) {
  std::string_view text = args[1];
  if (text.empty()) return RC_ERROR;
  std::string_view delim = args.size() > 2 ? args.view(2) : std::string_view("{}\" ");
  std::string out;
  if (delim.empty()) {
    append_piece(out, text);
  } else {
    size_t from = 0;
    for (;;) {
      size_t at = text.find(delim, from);
      size_t end = at == std::string_view::npos ? text.size() : at;
      if (end > from) append_piece(out, text.substr(from, end - from));
      if (at == std::string_view::npos) break;
      from = at + delim.size();
    }
  }
  if (args.size() > 3) {
    int code = set_or_get_var(interp, args.c(3), out.c_str(), 1);
    if (code != RC_OK) return code;
  }
  interp->result.swap(out);
  return RC_OK;
}

// Fixed-column fields: each stop is the last column of a field; the fields of
// every line form one flat list.
int cmd_slice(Interp* interp, Words args, void*) {
  std::vector<int64_t> stops;
  for (int i = 2; i < args.size(); i++) {
    int64_t s = read_int(args[i]);
    if (!stops.empty() && s < stops.back())
      return fail(interp, "%s: stop value %li out of sequence", args.c(0), static_cast<long>(s));
    stops.push_back(s);
  }
  std::string_view text = args[1];
  if (stops.empty()) {
    set_result(interp, args[1]);
    return RC_OK;
  }
  std::string out, field;
  auto emit = [&](std::string_view f) {
    if (!out.empty()) out.push_back(' ');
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
    if (c == '\n') {
      if (!field.empty()) emit(field);
      field.clear();
      column = 0;
      stop = 0;
      continue;
    }
    column++;
    if (c != '\r' && !(field.empty() && (c == ' ' || c == '\t'))) field.push_back(c);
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

int cmd_match(Interp* interp, Words args, void*) {
  bool nocase = args.size() > 3 && name_is(args[1], "-nocase", kOption);
  int p = nocase ? 2 : 1;
  set_result(interp, bool_text(wildcard_match(args[p], args[p + 1], nocase)));
  return RC_OK;
}

int cmd_map(Interp* interp, Words args, void*) {
  bool nocase = args.size() > 3 && name_is(args[1], "-nocase", kOption);
  const int mapping = nocase ? 2 : 1;
  std::vector<std::string> pairs = list_split(args[mapping], true);
  if (pairs.empty() || pairs.size() % 2 != 0)
    return fail(interp, "%s: %s unpaired arglist:'%-.25s...' argcount:%i", args.c(0), "Error", args.c(mapping),
                static_cast<int>(pairs.size()));
  for (size_t i = 0; i < pairs.size(); i += 2)
    if (pairs[i].empty())
      return fail(interp, "%s: %s list lvalue %i is empty: {}", args.c(0), "Error", static_cast<int>(i));
  Var* var = nullptr;
  std::string_view text = subject(interp, args[args.size() - 1], true, &var);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool hit = false;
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

int cmd_makestr(Interp* interp, Words args, void*) {
  int64_t length = read_int(args[1]);
  if (length < 1) length = 1;
  char fill = ' ';
  // The fill is the word's first character; an empty word has none and
  // fills with zero bytes as NUL does.
  if (args.size() > 2 && !name_is(args[2], "--", kOption))
    fill = name_is(args[2], "NUL", NameCase::ignore) ? '\0' : args[2][0];
  std::string text;
  // Zero bytes read as the empty text.
  if (fill != '\0') {
    if (length > kMaxBuiltText) return report_too_long(interp, args.c(0));
    try {
      text.assign(static_cast<size_t>(length), fill);
    } catch (const std::bad_alloc&) {
      return fail(interp, "%s: Out of memory", args.c(0));
    }
  }
  if (args.size() > 3) {
    Var* v = get_var(interp, args[3], -1);
    if (!v)
      set_var(interp, args[3], text);
    else if (is_plain(v))
      store(interp, v, text);
    else
      return RC_ERROR;
  }
  interp->result.swap(text);
  return RC_OK;
}

int cmd_addslash(Interp* interp, Words args, void*) {
  char sep = '\\';
  bool use_var = false;
  for (int i = 2; i < args.size(); i++) {
    if (name_is(args[i], "-var", kOption)) {
      use_var = true;
    } else if (name_is(args[i], "-unix", kOption)) {
      sep = '/';
    } else if (name_is(args[i], "-separator", kOption) && i + 1 < args.size()) {
      sep = '/';
      i++;
    }
  }
  std::string path;
  if (use_var) {
    Var* v = get_var(interp, args[1], -1);
    if (is_plain(v)) path = v->value;
  } else {
    path = args[1].str();
  }
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path.push_back(sep);
  if (use_var) {
    int code = set_or_get_var(interp, args.c(1), path.c_str(), 1);
    if (code != RC_OK) return code;
  }
  interp->result.swap(path);
  return RC_OK;
}

int cmd_escape(Interp* interp, Words args, void*) {
  std::string out = escaped_text(args[1]);
  interp->result.swap(out);
  return RC_OK;
}

int cmd_unescape(Interp* interp, Words args, void*) {
  std::string out = args[1].str();
  unescape(out);
  interp->result.swap(out);
  return RC_OK;
}

// ---- the string ensemble ------------------------------------------------------------------

// A subcommand sees the whole command: word 1 is its name, word 2 the text.
// Its row guarantees the words it indexes.
using SubFn = int (*)(Interp* interp, Words args);

// A last word -var (after the text word) makes the text word a variable name.
inline bool last_var(Words args) { return args.size() >= 4 && name_is(args[args.size() - 1], "-var", kOption); }

int sub_tolower(Interp* interp, Words args) {
  // Here -var stands before the name; without a plain variable of that name
  // the word -var itself is the text.
  Var* var = nullptr;
  std::string out = args[2].str();
  if (args.size() >= 4 && name_is(args[2], "-var", kOption)) {
    Var* v = get_var(interp, args[3], -1);
    if (is_plain(v)) {
      var = v;
      out = v->value;
    }
  }
  to_lower(out);
  return finish(interp, var, std::move(out));
}

int sub_toupper(Interp* interp, Words args) {
  Var* var = nullptr;
  std::string out(subject(interp, args[2], last_var(args), &var));
  to_upper(out);
  return finish(interp, var, std::move(out));
}

int sub_isempty(Interp* interp, Words args) {
  set_result(interp, bool_text(subject(interp, args[2], last_var(args)).empty()));
  return RC_OK;
}

int sub_length(Interp* interp, Words args) {
  set_result_int(interp, static_cast<int64_t>(subject(interp, args[2], last_var(args)).size()));
  return RC_OK;
}

// trim: both ends, default space and tab; trimleft and trimright: one end,
// default a single space.
enum class Ends { both, left, right };

template <Ends kEnds>
int sub_trim(Interp* interp, Words args) {
  constexpr bool left = kEnds != Ends::right, right = kEnds != Ends::left;
  std::string_view chars = kEnds == Ends::both ? " \t" : " ";
  if (args.size() > 3 && !args[3].empty() && !name_is(args[3], "-var", kOption)) chars = args[3];
  Var* var = nullptr;
  std::string_view t = subject(interp, args[2], last_var(args), &var);
  return finish(interp, var, std::string(trim_set(t, chars, left, right)));
}

int sub_totitle(Interp* interp, Words args) {
  Var* var = nullptr;
  std::string out(subject(interp, args[2], last_var(args), &var));
  to_lower(out);
  for (char& c : out)
    if (!is_white(c)) {
      c = upper(c);
      break;
    }
  return finish(interp, var, std::move(out));
}

int sub_initcaps(Interp* interp, Words args) {
  Var* var = nullptr;
  std::string out(subject(interp, args[2], last_var(args), &var));
  to_lower(out);
  for (size_t i = 0; i < out.size(); i++) {
    if (i == 0 || (is_letter(out[i]) && !is_letter(out[i - 1]) && !is_digit(out[i - 1]))) out[i] = upper(out[i]);
  }
  return finish(interp, var, std::move(out));
}

// is_alpha: letters only; is_alnum: letters and digits.
template <bool kAlnum>
int sub_is_class(Interp* interp, Words args) {
  std::string_view t = subject(interp, args[2], last_var(args));
  bool yes = true;
  for (char c : t)
    if (!is_letter(c) && !(kAlnum && is_digit(c))) {
      yes = false;
      break;
    }
  set_result(interp, bool_text(yes));
  return RC_OK;
}

int sub_repeat(Interp* interp, Words args) {
  int64_t count = args.size() > 3 ? read_int(args[3]) : 1;
  if (count < 0) count = 0;
  // The first character (an empty word gives the zero byte).
  char c = args[2][0];
  std::string_view sep = args.size() > 4 ? args.view(4) : std::string_view();
  std::string out;
  // A zero byte reads as the empty text, whatever follows it.
  if (c != '\0' && count > 0) {
    if (count > kMaxBuiltText / static_cast<int64_t>(1 + sep.size())) return report_too_long(interp, "string repeat");
    try {
      out.reserve(static_cast<size_t>(count) * (1 + sep.size()));
      for (int64_t i = 0; i < count; i++) {
        if (i) out.append(sep);
        out.push_back(c);
      }
    } catch (const std::bad_alloc&) {
      return fail(interp, "string repeat: Out of memory");
    }
  }
  interp->result.swap(out);
  return RC_OK;
}

int sub_reverse(Interp* interp, Words args) {
  Var* var = nullptr;
  std::string_view t = subject(interp, args[2], last_var(args), &var);
  return finish(interp, var, std::string(t.rbegin(), t.rend()));
}

int sub_equal(Interp* interp, Words args) {
  bool use_var = args.size() >= 5 && name_is(args[args.size() - 1], "-var", kOption);
  set_result(interp, bool_text(subject(interp, args[2], use_var) == args.view(3)));
  return RC_OK;
}

// The text as 16-bit characters (one per byte, low byte first) ending with a
// 16-bit zero, stored as the raw value of a variable.
int sub_to_wchar(Interp* interp, Words args) {
  std::string_view text = subject(interp, args[2], true);
  std::string wide;
  wide.reserve(text.size() * 2 + 2);
  for (char c : text) {
    wide.push_back(c);
    wide.push_back('\0');
  }
  wide.append(2, '\0');
  const int64_t length = static_cast<int64_t>(text.size());
  Var* v = get_var(interp, args[3], -1);
  if (!v) {
    if (set_var(interp, args[3], wide) != 0) return fail(interp, "%s: %s getting string length", args.c(0), "Error");
  } else if (is_plain(v)) {
    store(interp, v, wide);
  } else {
    return fail(interp, "%s: %s getting string length", args.c(0), "Error");
  }
  set_result_int(interp, length);
  return RC_OK;
}

int sub_index(Interp* interp, Words args) {
  bool use_var = args.size() >= 5 && name_is(args[args.size() - 1], "-var", kOption);
  std::string_view t = subject(interp, args[2], use_var);
  int64_t pos = read_int(args[3]);
  if (pos < 0 || pos >= static_cast<int64_t>(t.size()))
    return fail(interp, "%s %s: Invalid argument", args.c(0), args.c(1));
  set_result(interp, t.substr(static_cast<size_t>(pos), 1));
  return RC_OK;
}

// Subcommands that are the stand-alone commands: the words from the
// subcommand name on. Each subcommand row asks for at least the words the
// stand-alone command's row does, counted from the subcommand name.
int sub_slice(Interp* interp, Words args) { return cmd_slice(interp, args.from(1), nullptr); }
int sub_left(Interp* interp, Words args) { return cmd_left_right<true>(interp, args.from(1), nullptr); }
int sub_right(Interp* interp, Words args) { return cmd_left_right<false>(interp, args.from(1), nullptr); }
int sub_mids(Interp* interp, Words args) { return cmd_mids(interp, args.from(1), nullptr); }
int sub_match(Interp* interp, Words args) { return cmd_match(interp, args.from(1), nullptr); }
int sub_map(Interp* interp, Words args) { return cmd_map(interp, args.from(1), nullptr); }

// Lines of the text (cut at LF) as elements "0", "1", ... of a new array.
int sub_toarray(Interp* interp, Words args) {
  if (get_var(interp, args[3], -1)) return fail(interp, "%s %s: Array '%s' exists", args.c(0), args.c(1), args.c(3));
  std::string_view text = args[2];
  std::vector<std::string_view> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) lf = text.size();
    lines.push_back(text.substr(from, lf - from));
    from = lf + 1;
  }
  return store_pieces(interp, args[3], lines);
}

// The failure line of the replace-all operation (the text is left as it was).
void write_replace_failure(Interp* interp) {
  con::write("FATAL: At " + std::to_string(interp->checkpoint) + " in replaces_all_dynamic\n");
}

int sub_replace(Interp* interp, Words args) {
  bool noescape = false, glob = false;
  for (int i = 2; i < args.size(); i++) {
    if (name_is(args[i], "-noescape", kOption)) noescape = true;
    if (name_is(args[i], "-glob", kOption)) glob = true;
  }
  if (glob) {
    // This report names no level.
    report_error(interp, "%s %s: %s not implemented\r\n", args.c(0), args.c(1), args.c(args.size() - 1));
    return RC_ERROR;
  }
  std::string find = args[3].str(), replacement = args[4].str();
  if (!noescape) {
    unescape(find);
    unescape(replacement);
  }
  std::string text = args[2].str();
  if (replaces_all_dynamic(text, find, replacement) < 0) write_replace_failure(interp);
  interp->result.swap(text);
  return RC_OK;
}

int sub_range(Interp* interp, Words args) {
  std::string_view t = args[2];
  int64_t len = static_cast<int64_t>(t.size());
  int64_t first = read_int(args[3]);
  if (first < 0) return fail(interp, "%s: Invalid argument '%s'", args.c(0), args.c(3));
  std::string_view w = args[4];
  int64_t last;
  if (name_is(w, "end", NameCase::ignore)) {
    last = len - 1;
  } else if (name_is(w.substr(0, 4), "end-", NameCase::ignore)) {
    int64_t back = read_int(w.substr(4));
    last = back > len - 1 ? 0 : std::max<int64_t>(len - 1 - back, 0);
  } else {
    last = read_int(w);
    if (last < 0) return fail(interp, "%s: Invalid argument '%s'", args.c(0), args.c(4));
  }
  if (last > len - 1) last = len - 1;
  if (last < first || first >= len) {
    set_result(interp, "");
    return RC_OK;
  }
  set_result(interp, t.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1)));
  return RC_OK;
}

// Word limits include `string` and the subcommand name.
constexpr auto kSubs = make_subcommands<SubFn>({
    {"tolower", sub_tolower, 3, kAnyWords},
    {"isempty", sub_isempty, 3, kAnyWords},
    {"toupper", sub_toupper, 3, kAnyWords},
    {"length", sub_length, 3, kAnyWords},
    {"trim", sub_trim<Ends::both>, 3, kAnyWords},
    {"trimleft", sub_trim<Ends::left>, 3, kAnyWords},
    {"trimright", sub_trim<Ends::right>, 3, kAnyWords},
    {"totitle", sub_totitle, 3, kAnyWords},
    {"initcaps", sub_initcaps, 3, kAnyWords},
    {"is_alpha", sub_is_class<false>, 3, kAnyWords},
    {"is_alnum", sub_is_class<true>, 3, kAnyWords},
    {"repeat", sub_repeat, 3, kAnyWords},
    {"reverse", sub_reverse, 3, kAnyWords},
    {"equal", sub_equal, 4, kAnyWords},
    {"to_wchar", sub_to_wchar, 4, kAnyWords},
    {"slice", sub_slice, 3, kAnyWords},
    {"index", sub_index, 4, kAnyWords},
    {"left", sub_left, 4, kAnyWords},
    {"mids", sub_mids, 4, kAnyWords},
    {"right", sub_right, 4, kAnyWords},
    {"match", sub_match, 4, kAnyWords},
    {"map", sub_map, 4, kAnyWords},
    {"toarray", sub_toarray, 4, kAnyWords},
    {"replace", sub_replace, 5, kAnyWords},
    {"range", sub_range, 5, kAnyWords},
});

int cmd_string(Interp* interp, Words args, void*) {
  // The most used subcommand first; its row takes every count the
  // command's row does.
  if (name_is(args[1], "length", NameCase::exact)) return sub_length(interp, args);
  if (const auto* row = kSubs.find(args.view(1))) {
    if (int code; !words_fit(interp, args, *row, &code)) return code;
    return row->fn(interp, args);
  }
  if (args.size() >= 5) return fail(interp, "%s %s: Unhandled command", args.c(0), args.c(1));
  // An unknown subcommand with fewer than 5 words is a wrong word count:
  // the rule turns on the subcommand word, so no row can hold it.
  return arg_check(interp, args);
}

const CommandDef kDefs[] = {
    {"string", cmd_string, 3, kAnyWords, "string subcommand text ?arg ...?"},
    {"len", cmd_len, 2, kAnyWords, "len text"},
    {"lastchar", cmd_lastchar, 2, kAnyWords, "lastchar text"},
    {"tolower", cmd_case<true>, 2, kAnyWords, "tolower text"},
    {"toupper", cmd_case<false>, 2, kAnyWords, "toupper text"},
    {"left", cmd_left_right<true>, 3, kAnyWords, "left text n ?-var?"},
    {"right", cmd_left_right<false>, 3, kAnyWords, "right text n ?-var?"},
    {"mids", cmd_mids, 3, kAnyWords, "mids text start ?length? ?-var?"},
    {"mid", cmd_mid, 4, kAnyWords, "mid varName text position ?length?"},
    {"instr", cmd_instr, 3, kAnyWords, "instr text find ?start? ?-nocase?"},
    {"strchr", cmd_strchr, 3, kAnyWords, "strchr text chars ?-nocase?"},
    {"strstr", cmd_strstr<false>, 3, kAnyWords, "strstr text find ?-nocase?"},
    {"strstrr", cmd_strstr<true>, 3, kAnyWords, "strstrr text find ?-nocase?"},
    {"rinstr", cmd_strstr<true>, 3, kAnyWords, "rinstr text find ?-nocase? ?-var?"},
    {"strto", cmd_strto<false>, 3, kAnyWords, "strto text chars ?-nocase? ?-right?"},
    {"strtor", cmd_strto<true>, 3, kAnyWords, "strtor text chars ?-nocase? ?-left?"},
    {"stripto", cmd_stripto<false>, 3, kAnyWords, "stripto find text ?-nocase?"},
    {"striptor", cmd_stripto<true>, 3, kAnyWords, "striptor find text ?-nocase?"},
    {"charcount", cmd_charcount, 3, kAnyWords, "charcount text chars ?-nocase?"},
    {"trim", cmd_trim, 2, kAnyWords, "trim text ?chars? ?-var?"},
    {"trimprefix", cmd_trimfix<false>, 3, kAnyWords, "trimprefix varName prefix ?-nocase?"},
    {"trimsuffix", cmd_trimfix<true>, 3, kAnyWords, "trimsuffix varName suffix ?-nocase?"},
    {"replacechar", cmd_replacechar, 4, kAnyWords, "replacechar varName from to"},
    {"chomp", cmd_chomp, 2, kAnyWords, "chomp varName ?length? ?-leave?"},
    {"chartok", cmd_chartok_strtok<true>, 4, kAnyWords, "chartok text delimChars arrayName ?-nocase?"},
    {"strtok", cmd_chartok_strtok<false>, 4, kAnyWords, "strtok text delimText arrayName"},
    {"strsplit", cmd_strsplit, 2, kAnyWords, "strsplit text ?delimText? ?varName?"},
    {"slice", cmd_slice, 2, kAnyWords, "slice text ?stop ...?"},
    {"match", cmd_match, 3, kAnyWords, "match ?-nocase? pattern text"},
    {"map", cmd_map, 3, kAnyWords, "map ?-nocase? mapping text"},
    {"makestr", cmd_makestr, 2, kAnyWords, "makestr length ?fill? ?varName?"},
    {"addslash", cmd_addslash, 2, kAnyWords, "addslash path ?-var? ?-unix?"},
    {"escape", cmd_escape, 2, 2, "escape text"},
    {"unescape", cmd_unescape, 2, 2, "unescape text"},
};

}  // namespace

NUVEX_FAMILY(kFamilyStrings, kDefs);
