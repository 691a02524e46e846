// The macro preprocessor: one pass over a whole script that drops comments,
// joins continued lines, translates backslash escapes, carries out the
// directives and built-in macros, substitutes defined names and counts
// braces, brackets, parentheses and quotes for the validator. A second step
// compiles `calc` commands into prefix commands and groups `expr` operands.
#include "preprocess/preprocess.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "expr/expr.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "platform/console.h"
#include "platform/fault.h"
#include "platform/localtime.h"
#include "support/ascii.h"
#include "support/calendar.h"
#include "support/escape.h"
#include "support/pair_list.h"
#include "support/strprintf.h"

namespace {

// The cap bounds the length of the lookups that substitute_macro makes, since it tries the rest of
// a word again at each position inside it.
constexpr size_t kMaxMacroWord = 1024;  // longer words are not looked up
constexpr int kSubstituteChain = 100;   // chain steps while substituting
constexpr int kDefineChain = 1000;      // chain steps in #define

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word_char(char c) { return is_alpha(c) || is_digit(c) || c == '_'; }
// This set is narrower than the separators in expand: openers, semicolons and double quotes do not
// end a word here. In "[f NAME]" the word NAME ends at the bracket, while "NAME;" followed by a
// blank is looked up with its semicolon.
bool ends_macro_word(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\'' || c == '}' || c == ']' || c == ')';
}

bool messages_on(const Interp* interp) { return interp->sw.error_echo || interp->sw.debug; }

// Case-insensitive comparison of word with the text at p.
bool ieq_at(std::string_view s, size_t p, std::string_view word) {
  if (p + word.size() > s.size()) return false;
  for (size_t i = 0; i < word.size(); i++)
    if (ascii_lower(s[p + i]) != ascii_lower(word[i])) return false;
  return true;
}

bool ieq(std::string_view a, std::string_view b) { return a.size() == b.size() && ieq_at(a, 0, b); }

void trim(std::string& s, const char* set) {
  size_t b = s.find_first_not_of(set);
  if (b == std::string::npos) {
    s.clear();
    return;
  }
  size_t e = s.find_last_not_of(set);
  s = s.substr(b, e - b + 1);
}

// The current local time through the date formatter.
std::string local_time_text(const char* pattern) { return cal::format_date(pattern, lt::now()); }

// The account of the effective user id comes first, then a non-empty USER variable, so the result
// is never empty.
std::string user_name() {
  if (struct passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  if (const char* u = getenv("USER"); u && *u) return u;
  return "<unknown>";
}

std::string host_name() {
  // The buffer starts as zeros and its last byte is not offered to gethostname, so the strlen
  // below finds an end even when a long name was cut.
  std::string name(256, '\0');
  if (gethostname(name.data(), name.size() - 1) != 0) return "<unknown>";
  name.resize(strlen(name.c_str()));
  return name.empty() ? "<unknown>" : name;
}

// The built-in macros, as written in a script and as a #define value.
enum Builtin { B_LINE, B_FILE, B_DATE, B_TIME, B_USER, B_HOST, B_NONE };
// The order must match Builtin, because the two searches below cast the index to the enum, and
// B_NONE doubles as the number of entries.
const char* const kBuiltinNames[] = {"#__LINE__", "#__FILE__", "#__DATE__", "#__TIME__", "#__USER__", "#__HOST__"};

// A prefix match without a check of the next character, so "#__LINE__)" is recognised as B_LINE
// too. hash relies on this and moves on by the length of the name.
Builtin builtin_at(std::string_view s, size_t p) {
  for (int i = 0; i < B_NONE; i++)
    if (ieq_at(s, p, kBuiltinNames[i])) return Builtin(i);
  return B_NONE;
}

// Unlike builtin_at, the whole value must equal a name, so "__DATE__" matches and "__DATE__ x"
// does not. The '#' is optional.
Builtin builtin_named(std::string_view value) {
  for (int i = 0; i < B_NONE; i++) {
    std::string_view name = kBuiltinNames[i];
    if (ieq(value, name) || ieq(value, name.substr(1))) return Builtin(i);
  }
  return B_NONE;
}

// The directives the hash rule recognises. Arg: must be followed by a blank;
// otherwise a blank, a line end or the end of the text must follow.
enum Directive { D_DEFINE, D_UNDEF, D_IFDEF, D_IFNDEF, D_IF, D_EXEC, D_EXIT, D_ECHO, D_DEFLIST, D_NONE };
struct DirectiveName {
  const char* name;
  Directive id;
  bool needs_arg;
};
// The order is free although "#if" begins "#ifdef": for "#ifdef X" the entry "#if" is followed by
// 'd', not a blank, and directive_at rejects it.
const DirectiveName kDirectives[] = {
    {"#define", D_DEFINE, true}, {"#undef", D_UNDEF, true}, {"#ifdef", D_IFDEF, true},
    {"#ifndef", D_IFNDEF, true}, {"#if", D_IF, true},       {"#exec", D_EXEC, true},
    {"#exit", D_EXIT, false},    {"#echo", D_ECHO, false},  {"#deflist", D_DEFLIST, false},
};

Directive directive_at(std::string_view s, size_t p, size_t* len) {
  for (const DirectiveName& d : kDirectives) {
    size_t l = strlen(d.name);
    if (!ieq_at(s, p, d.name)) continue;
    // The end of the text reads as '\0', which satisfies "#exit" but not "#define". A name that
    // fails the test, such as "#exiting", yields D_NONE, and hash then drops the line as a
    // comment.
    char next = p + l < s.size() ? s[p + l] : '\0';
    bool ok = d.needs_arg ? is_blank(next) : (next == '\0' || is_space(next));
    if (!ok) continue;
    *len = l;
    return d.id;
  }
  return D_NONE;
}

// Position of the closer matching the opener at i ('[' or '{'), skipping
// characters quoted by a backslash; npos when there is none.
size_t matching_closer(std::string_view t, size_t i) {
  // t[i] must be the opener. Only this kind of bracket is counted and double quotes have no
  // effect: for "{a {b} c}" with i = 0 the depth goes 1, 2, 1, 0 and the result is 8.
  char open = t[i], close = open == '[' ? ']' : '}';
  long depth = 0;
  for (size_t k = i; k < t.size(); k++) {
    if (t[k] == '\\') {
      k++;
      continue;
    }
    if (t[k] == open) depth++;
    if (t[k] == close && --depth == 0) return k;
  }
  return std::string_view::npos;
}

// Remove one brace pair when it encloses the whole text; true when it did.
bool strip_enclosing_braces(std::string& s) {
  if (s.size() < 2 || s.front() != '{' || matching_closer(s, 0) != s.size() - 1) return false;
  s = s.substr(1, s.size() - 2);
  return true;
}

// State of one pass; run can be used once, as nothing is reset. Each rule looks at in_[p_], and
// when it returns true it has either moved p_ on or set stopped_, otherwise the loop in run would
// not end. in_ and the counters are held by reference, so they must outlive the object and in_
// must not change meanwhile.
class Pass {
 public:
  Pass(Interp* interp, const std::string& in, bool evaluate, PrepCounters* c)
      : interp_(interp), in_(in), n_(in.size()), evaluate_(evaluate), c_(*c) {}

  // run releases the private interpreter itself; this covers a Pass that goes away without having
  // done so, and a second call does nothing.
  ~Pass() { release_private(); }

  bool run(std::string* result);

 private:
  // ---- output and lines ----------------------------------------------------
  void put(char ch) { out_.push_back(ch); }
  void put(std::string_view s) { out_.append(s); }
  long user_line() const { return line_ + 1; }

  // A line end was consumed: count it and check the quotes.
  void line_end() {
    line_++;
    // An open string may run over several lines, so nothing is checked while in_quotes_ is set.
    if (!in_quotes_ && (c_.quotes & 1) && c_.error_line == 0) {
      con::write(strprintf("Error: Quote mismatch near line %li (Count:%li)\r\n", line_, c_.quotes));
      con::write("       Check \\\\path escapes, \\\" combinations and mismatched \"quotes\r\n");
      // The failing line is the count just reached (see error_line).
      c_.error_line = line_ + 1;
      aborted_ = true;
    }
  }

  // Drop the rest of the line and its line end; a line break stands in for
  // it unless one was just written.
  void drop_line() {
    while (p_ < n_ && in_[p_] != '\n') p_++;
    if (p_ < n_) {
      p_++;
      line_end();
    }
    // With "set a 1 # note" the comment's line end has been consumed, so "\r\n" is written to keep
    // the next command apart. After a line that was a comment as a whole the output already ends
    // in '\n', and no empty line appears.
    if (!skipping_ && !out_.empty() && out_.back() != '\n') put("\r\n");
  }

  // The rest of the current line from pos, without its line end.
  std::string_view line_from(size_t pos) const {
    // The result is a view into in_, so it costs no copy. It stops at '\r' as well, which leaves
    // the line end for drop_line.
    size_t e = pos;
    while (e < n_ && in_[e] != '\r' && in_[e] != '\n') e++;
    return std::string_view(in_).substr(pos, e - pos);
  }

  // The first word at pos (after blanks), and the position after it.
  std::string word_at(size_t pos, size_t* after) const {
    while (pos < n_ && is_blank(in_[pos])) pos++;
    // Line ends stop the word as blanks do, so a directive without an argument gives an empty name
    // instead of reading into the next line.
    size_t e = pos;
    while (e < n_ && !is_space(in_[e])) e++;
    *after = e;
    return in_.substr(pos, e - pos);
  }

  // A directive failed: the pass ends here with the text written so far.
  void fail_here() {
    // stopped_ keeps the text: run still compiles what was written and can return true, so the
    // caller learns of the failure from error_line. aborted_, in contrast, makes run return false.
    c_.error_line = user_line();
    stopped_ = true;
  }

  // ---- definitions ---------------------------------------------------------
  const std::string* lookup(std::string_view name) const {
    // The pointer refers to the text stored in the node, so callers copy the value before they
    // change a definition.
    if (name.empty()) return nullptr;
    PairNode* node = defs_.find(name);
    if (!node || !node->value.is_text()) return nullptr;
    return &node->value.text;
  }

  void define(std::string_view name, std::string_view value) {
    PairNode* node = defs_.add_key(name);
    if (!node) return;
    node->value = PairValue();
    node->value.type = PairValue::kText;
    node->value.text.assign(value.data(), value.size());
  }

  // The value is brought up to date just before a lookup that may need it, not at every line end.
  void set_line_macro() { define("__LINE__", std::to_string(user_line())); }

  bool any_user_definition() const {
    // run seeds __LINE__ itself, so that entry is left out of the count. With no other definition
    // substitute_macro returns at once and skips the word scan.
    int32_t count = defs_.count();
    if (defs_.find("__LINE__")) count--;
    return count > 0;
  }

  std::string builtin_text(Builtin b) const {
    switch (b) {
      case B_LINE: return std::to_string(user_line());
      case B_FILE: return interp_->script_name.empty() ? std::string("<unknown>") : escaped_text(interp_->script_name);
      case B_DATE: return local_time_text("Ymd");
      case B_TIME: return local_time_text("H:i:s");
      case B_USER: return user_name();
      case B_HOST: return host_name();
      case B_NONE: break;
    }
    return std::string();
  }

  // Replace every defined word of text by its value (one step), then drop one
  // leading and one trailing double quote.
  std::string expand(std::string_view text) const {
    // The double quote is not a separator. With A defined as 5, "x (A)" in quotes becomes x (5),
    // while a quoted "A" is one word including its quotes, is not found, and comes out as plain A.
    static constexpr std::string_view kSeparators = " \t{}[]()';";
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
      if (kSeparators.find(text[i]) != std::string_view::npos) {
        out.push_back(text[i++]);
        continue;
      }
      size_t e = i;
      while (e < text.size() && kSeparators.find(text[e]) == std::string_view::npos) e++;
      std::string_view word = text.substr(i, e - i);
      const std::string* value = lookup(word);
      out.append(value ? std::string_view(*value) : word);
      i = e;
    }
    // The two quotes are tested separately, so a single one at either end goes as well. The second
    // emptiness test is needed for a text that was just one quote.
    if (!out.empty() && out.front() == '"') out.erase(0, 1);
    if (!out.empty() && out.back() == '"') out.pop_back();
    return out;
  }

  // ---- rules -----------------------------------------------------------------
  bool block_comment();
  bool blank_run();
  bool substitute_macro();
  bool conditional_end();
  bool backslash();
  void hash();
  void ordinary(char ch);

  // ---- directives ----------------------------------------------------------
  void directive(Directive d, size_t len);
  void do_define(size_t pos);
  // The text of an #if/#exec expression or an #echo line; false when the
  // pass ended on a mismatched comment.
  bool directive_text(size_t pos, std::string* s);
  // Run an #if/#exec expression; false when the pass ended.
  bool run_expression(size_t pos, std::string* result);

  // ---- the private interpreter and the compile step ------------------------
  Interp* private_interp();
  void release_private();
  bool compile();
  bool compile_calc(std::string_view inside, long line, std::string* out);
  bool compile_expr(std::string_view inside, long line, std::string* out);
  void reject(const std::string& message, long line);
  void reject_grouping(int rc, std::string_view text, long line);
  void reject_bad(std::string_view text, long line);

  Interp* interp_;
  const std::string& in_;
  size_t n_;
  bool evaluate_;
  PrepCounters& c_;
  PairList defs_;
  std::string out_;
  size_t p_ = 0;
  long line_ = 0;  // line ends seen so far
  bool in_quotes_ = false;
  // While this is set, line ends are counted and comments passed over, but of the directives only
  // #else and #endif are recognised, through conditional_end. It is one flag, not a stack.
  bool skipping_ = false;
  int depth_ = 0;
  // The lines of the braces still open, innermost last; ordinary pushes and pops it in step with
  // c_.braces.
  std::vector<long> brace_lines_;
  long popped_brace_line_ = 0;
  // aborted_ gives the whole result up; stopped_ ends the scan early but keeps the text written so
  // far.
  bool aborted_ = false;
  bool stopped_ = false;
  bool brace_stop_ = false;
  size_t word_end_ = 0;  // end of the macro word last looked at
  Interp* private_ = nullptr;
};

bool Pass::run(std::string* result) {
  // Switched off for the scan and the compile step and put back below before the failure return,
  // so both outcomes restore it.
  bool saved_autoexec = interp_->sw.autoexec;
  interp_->sw.autoexec = false;
  define("__LINE__", "0");
  while (p_ < n_ && !aborted_ && !stopped_) {
    char ch = in_[p_];
    // The order of the rules matters. Comments go first, so an #endif inside one does not count;
    // conditional_end must come before the skipping branch, or skipped text could not end;
    // backslash comes before the '#' test, so that "\#" is not taken for a comment.
    if (block_comment()) continue;
    // This only notes the line. The characters themselves go on through the rules below.
    if (ch == '{' && in_.compare(p_, 3, "{*}") == 0 && (p_ == 0 || in_[p_ - 1] != '\\'))
      interp_->expand_hint_line = user_line();
    if (blank_run()) continue;
    if (substitute_macro()) continue;
    if (conditional_end()) continue;
    if (skipping_) {
      // Counted directly instead of through line_end, because quotes in skipped text are not
      // counted either.
      if (ch == '\n') line_++;
      p_++;
      continue;
    }
    if (backslash()) continue;
    if (ch == '\n') {
      p_++;
      line_end();
      if (!aborted_) put('\n');
      continue;
    }
    // A '#' that follows a written '#' is ordinary text, so "\##" comes out as "##".
    if (ch == '#' && !in_quotes_ && (out_.empty() || out_.back() != '#')) {
      hash();
      continue;
    }
    ordinary(ch);
  }
  c_.lines = line_;
  // After a '}' too many, the line of the last brace pair that did match is reported; otherwise
  // the line of the innermost brace still open, or 0 when there is none.
  if (brace_stop_)
    c_.open_brace_line = popped_brace_line_;
  else
    c_.open_brace_line = brace_lines_.empty() ? 0 : brace_lines_.back();
  // compile also runs after stopped_, on the part written so far. On failure *result is left
  // untouched.
  bool ok = !aborted_ && compile();
  release_private();
  interp_->sw.autoexec = saved_autoexec;
  if (!ok) return false;
  trim(out_, " \t\r\n");
  *result = std::move(out_);
  return true;
}

// Rule: "/*" outside double quotes starts a comment that runs to "*/".
bool Pass::block_comment() {
  if (in_quotes_ || in_[p_] != '/' || p_ + 1 >= n_ || in_[p_ + 1] != '*') return false;
  size_t e = in_.find("*/", p_ + 2);
  size_t stop = e == std::string::npos ? n_ : e;
  for (size_t k = p_ + 2; k < stop; k++)
    if (in_[k] == '\n') line_++;
  p_ = e == std::string::npos ? n_ : e + 2;
  return true;
}

// Rule: blanks before a line end or before a comment '#' are dropped.
bool Pass::blank_run() {
  if (in_quotes_ || skipping_ || !is_blank(in_[p_])) return false;
  size_t q = p_;
  while (q < n_ && is_blank(in_[q])) q++;
  // Blanks before a built-in macro stay, as its text will follow them. Blanks at the very end of
  // the text are written too and removed by the final trim in run.
  bool drop = q < n_ && (in_[q] == '\r' || in_[q] == '\n' || (in_[q] == '#' && builtin_at(in_, q) == B_NONE));
  if (!drop) put(std::string_view(in_).substr(p_, q - p_));
  p_ = q;
  return true;
}

// Rule: a defined word (tested at every position, not only at word starts)
// is replaced by its expanded value.
bool Pass::substitute_macro() {
  if (in_quotes_ || skipping_ || !is_word_char(in_[p_]) || !any_user_definition()) return false;
  // The words at the following positions end where this one ends.
  if (word_end_ <= p_) {
    size_t e = p_;
    while (e < n_ && !ends_macro_word(in_[e])) e++;
    word_end_ = e;
  }
  size_t e = word_end_;
  if (e >= n_ || e - p_ > kMaxMacroWord) return false;  // not followed by an ending character, or too long
  set_line_macro();
  const std::string* value = lookup(std::string_view(in_).substr(p_, e - p_));
  if (!value) return false;
  std::string final_value = *value;
  // The chain is followed only while the whole value is itself a defined name. After "#define A B"
  // and "#define B A", do_define has stored B as the value of both, so looking up B leads back to
  // B and only the step limit ends the loop.
  for (int step = 0; step < kSubstituteChain; step++) {
    const std::string* next = lookup(final_value);
    if (!next) break;
    final_value = *next;
  }
  // An empty value, as #define X "" stores, leaves the word in the text as it stands.
  if (final_value.empty()) return false;
  // The value goes straight to the output. It is not scanned by the rules again, so braces and
  // quotes in it do not enter the counters.
  put(expand(final_value));
  p_ = e;
  return true;
}

// Rule: #else and #endif, also while skipping.
bool Pass::conditional_end() {
  if (in_quotes_ || in_[p_] != '#') return false;
  if (ieq_at(in_, p_, "#else")) {
    // Toggling serves both cases: after a branch that was kept the #else part is skipped, and
    // after a skipped one it is kept.
    skipping_ = !skipping_;
    c_.directive_line = user_line();
    p_ += 5;
    drop_line();
    return true;
  }
  if (ieq_at(in_, p_, "#endif")) {
    depth_--;
    c_.conditionals--;
    skipping_ = false;
    c_.directive_line = user_line();
    // One #if brings depth_ to 1 and its #endif back to 0. Anything else ends the pass: without an
    // #if the value is -1, with two levels open it is 1.
    if (depth_ != 0) {
      // An #endif without #if, or the inner end of nested conditionals.
      c_.error_line = user_line();
      stopped_ = true;
      return true;
    }
    p_ += 6;
    drop_line();
    return true;
  }
  return false;
}

// Rules: line continuation and backslash escapes.
bool Pass::backslash() {
  if (in_[p_] != '\\' || p_ + 1 >= n_) return false;
  char next = in_[p_ + 1];
  // A run of line ends is joined at once: a, a backslash, two '\n' and b become "ab", with line_
  // raised by 2. A backslash as the last character of the text is left to ordinary.
  if (next == '\r' || next == '\n') {
    p_++;
    while (p_ < n_ && (in_[p_] == '\r' || in_[p_] == '\n')) {
      if (in_[p_] == '\n') line_++;
      p_++;
    }
    return true;
  }
  if (next == '#') {
    put('#');
    p_ += 2;
    return true;
  }
  // With escapes off the pair is copied as it is and consumed together, so an escaped quote or
  // bracket still stays out of the counters.
  if (!interp_->sw.escape) {
    put(std::string_view(in_).substr(p_, 2));
    p_ += 2;
    return true;
  }
  // Writes the backslash alone, so the character after it goes through all the rules in the next
  // round and may, for instance, begin a defined word.
  auto ordinary_backslash = [this]() {
    put('\\');
    p_++;
    return true;
  };
  switch (next) {
    case '"':
    case '\\':
      // Kept in escaped form and not counted as a quote. Taking both characters also keeps the
      // second backslash of a pair from escaping what follows it.
      put(std::string_view(in_).substr(p_, 2));
      p_ += 2;
      return true;
    case 'x':
    case 'X': {
      // Two characters must follow the x; this also keeps the digit loop below inside the text.
      if (p_ + 3 >= n_) return ordinary_backslash();
      int value = 0, digits = 0;
      // "\x41" gives 4 * 16 + 1 = 65, the letter A. "\x4g" stops after one digit with the value 4
      // and leaves the g in the input.
      while (digits < 2 && isxdigit(static_cast<unsigned char>(in_[p_ + 2 + digits]))) {
        char h = ascii_lower(in_[p_ + 2 + digits]);
        value = value * 16 + (is_digit(h) ? h - '0' : h - 'a' + 10);
        digits++;
      }
      if (digits == 0) {
        c_.invalid_escape = true;
        return ordinary_backslash();
      }
      // These two values stay escapes. A bare double quote in the output would flip the quoted
      // flag in compile, and a zero byte would end the text for code that reads C strings.
      if (value == 0)
        put("\\x00");
      else if (value == 34)
        put("\\x22");
      else
        put(char(value));
      p_ += 2 + size_t(digits);
      return true;
    }
    case 'a': put('\a'); break;
    case 'b': put('\b'); break;
    case 'f': put('\f'); break;
    case 'n': put('\n'); break;
    case 'r': put('\r'); break;
    case 't': put('\t'); break;
    case 'v': put('\v'); break;
    case '{':
    case '}':
    case '[':
    case ']':
    case '(':
    case ')':
      // A quoted grouping character is text, not structure: copy it with
      // its backslash and leave it out of the balances.
      if (in_quotes_) return ordinary_backslash();
      put(std::string_view(in_).substr(p_, 2));
      p_ += 2;
      return true;
    default:
      if (is_digit(next)) {
        int value = 0, digits = 0;
        // Up to three octal digits: "\101" gives 64 + 0 + 1 = 65, the letter A. "\0" is written as
        // '?', and "\8" has no octal digit, so its backslash is plain text.
        while (digits < 3 && p_ + 1 + digits < n_ && in_[p_ + 1 + digits] >= '0' && in_[p_ + 1 + digits] <= '7') {
          value = value * 8 + (in_[p_ + 1 + digits] - '0');
          digits++;
        }
        if (digits == 0) return ordinary_backslash();
        put(value == 0 ? '?' : char(value & 0xff));
        p_ += 1 + size_t(digits);
        return true;
      }
      return ordinary_backslash();
  }
  // Reached by the single-letter escapes, which break out of the switch after writing their
  // character.
  p_ += 2;
  return true;
}

// Rule: a '#' outside double quotes: comment, directive or built-in macro.
void Pass::hash() {
  char next = p_ + 1 < n_ ? in_[p_ + 1] : '\0';
  if (next == '#' || is_blank(next)) {
    drop_line();
    return;
  }
  size_t len = 0;
  Directive d = directive_at(in_, p_, &len);
  if (d != D_NONE) {
    directive(d, len);
    return;
  }
  // Asked only after the directives have failed. What matches neither list is a comment, so a
  // misspelt directive disappears without a message.
  Builtin b = builtin_at(in_, p_);
  if (b == B_NONE) {
    drop_line();  // #anything: a comment
    return;
  }
  put(builtin_text(b));
  p_ += strlen(kBuiltinNames[b]);
  if (b == B_LINE) drop_line();
}

// Rule: an ordinary character, counted for the validator.
void Pass::ordinary(char ch) {
  if (ch == '"') {
    // The flag and the count change together, so the count is odd while a string is open.
    // Brackets, braces and parentheses inside a string are not counted.
    in_quotes_ = !in_quotes_;
    c_.quotes++;
  } else if (!in_quotes_) {
    switch (ch) {
      case '(': c_.parens++; break;
      case ')': c_.parens--; break;
      case '[':
        c_.brackets++;
        c_.open_bracket_line = user_line();
        break;
      case ']':
        c_.brackets--;
        c_.close_bracket_line = user_line();
        break;
      case '{':
        c_.braces++;
        brace_lines_.push_back(user_line());
        break;
      case '}':
        c_.braces--;
        c_.close_brace_line = user_line();
        if (brace_lines_.empty()) {
          // A closing brace that closes nothing ends the pass here.
          brace_stop_ = true;
          stopped_ = true;
          p_++;
          return;
        }
        // Remembered because run reports this line if a later '}' closes nothing.
        popped_brace_line_ = brace_lines_.back();
        brace_lines_.pop_back();
        break;
      default: break;
    }
  }
  put(ch);
  p_++;
}

void Pass::directive(Directive d, size_t len) {
  c_.directive_line = user_line();
  size_t arg = p_ + len;
  switch (d) {
    case D_DEFINE: do_define(arg); return;
    case D_UNDEF: {
      size_t after;
      std::string name = word_at(arg, &after);
      defs_.remove(name);
      if (name == "ndebug") interp_->sw.ndebug = false;
      drop_line();
      return;
    }
    case D_IFDEF:
    case D_IFNDEF: {
      size_t after;
      std::string name = word_at(arg, &after);
      depth_++;
      c_.conditionals++;
      bool defined = !name.empty() && defs_.find(name) != nullptr;
      skipping_ = d == D_IFDEF ? !defined : defined;
      drop_line();
      return;
    }
    case D_IF: {
      depth_++;
      c_.conditionals++;
      std::string result;
      if (!run_expression(arg, &result)) return;
      if (!result.empty()) {
        const char* s = result.c_str();
        char* end = nullptr;
        double v = strtod(s, &end);
        while (end && end != s && is_space(*end)) end++;
        if (end && end != s && *end == '\0' && v == 0) skipping_ = true;
      }
      drop_line();
      return;
    }
    case D_EXEC: {
      std::string result;
      if (!run_expression(arg, &result)) return;
      drop_line();
      return;
    }
    case D_EXIT:
      c_.conditionals = 0;
      if (n_ - arg >= 2) c_.status = -12;
      stopped_ = true;
      return;
    case D_ECHO: {
      std::string s;
      if (!directive_text(arg, &s)) return;
      trim(s, " \t");
      std::string t;
      for (size_t i = 0; i < s.size(); i++) {
        char l = i + 1 < s.size() ? ascii_lower(s[i + 1]) : '\0';
        if (s[i] == '\\' && (l == 'r' || l == 'n' || l == 't')) {
          t.push_back(l == 'r' ? '\r' : l == 'n' ? '\n' : '\t');
          i++;
        } else {
          t.push_back(s[i]);
        }
      }
      if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
      set_line_macro();
      con::write(expand(t));
      con::write("\r\n");
      drop_line();
      return;
    }
    case D_DEFLIST: {
      con::set_attribute(0x0D);
      con::write("MPP deflist:\r\n------------\r\n");
      con::reset_colour();
      for (PairNode* node = defs_.head(); node; node = node->next) {
        if (!node->key.is_text()) continue;
        std::string line = node->key.text.substr(0, 15);
        line.resize(15, ' ');
        line += '\t';
        if (node->value.is_text()) line += node->value.text;
        line += "\r\n";
        con::write(line);
      }
      con::write("\n");
      drop_line();
      return;
    }
    case D_NONE: break;
  }
}

void Pass::do_define(size_t pos) {
  size_t q;
  std::string name = word_at(pos, &q);
  while (q < n_ && is_blank(in_[q])) q++;
  std::string value;
  if (q < n_ && in_[q] == '"') {
    // A quoted value runs to the next unquoted double quote, across line
    // continuations.
    value.push_back('"');
    size_t k = q + 1;
    bool closed = false;
    while (k < n_) {
      // The backslash and the line ends after it are left out of the value, but the lines are
      // counted so that later messages stay right.
      if (in_[k] == '\\' && k + 1 < n_ && (in_[k + 1] == '\r' || in_[k + 1] == '\n')) {
        k++;
        while (k < n_ && (in_[k] == '\r' || in_[k] == '\n')) {
          if (in_[k] == '\n') line_++;
          k++;
        }
        continue;
      }
      if (in_[k] == '"' && in_[k - 1] != '\\') {
        value.push_back('"');
        k++;
        closed = true;
        break;
      }
      if (in_[k] == '\n') line_++;
      value.push_back(in_[k++]);
    }
    // These quotes bypass ordinary and are counted here. A missing closing quote adds one, which
    // leaves the count odd, and the value has then taken the rest of the text.
    c_.quotes += closed ? 2 : 1;
    p_ = k;
  } else {
    std::string_view rest = line_from(q);
    size_t cut = 0;
    while (cut < rest.size() && !(rest[cut] == '#' && (cut == 0 || rest[cut - 1] != '\\'))) cut++;
    // The value ends at the first '#' without a backslash before it: "5 # five" gives "5 ",
    // trimmed to "5".
    value.assign(rest.substr(0, cut));
    p_ = q + rest.size();
  }
  trim(value, " \t");
  if (name.empty()) {
    drop_line();
    return;
  }
  // Only a missing value becomes 1. A quoted empty value still holds its two quotes at this point
  // and ends up empty.
  if (value.empty()) {
    value = "1";
  } else if (Builtin b = builtin_named(value); b != B_NONE) {
    // Computed once, at the definition, so a macro defined as __TIME__ or __LINE__ keeps the time
    // or line of its #define.
    value = builtin_text(b);
  } else {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string plain;
    for (size_t i = 0; i < value.size(); i++) {
      // Drops the backslash before a quote, so say \"hi\" is stored as say "hi".
      if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '"') continue;
      plain.push_back(value[i]);
    }
    value = std::move(plain);
    // Names are resolved now, not at use: with A defined as 5, "#define B A" stores 5, and a later
    // change of A does not reach B. The limit ends a name that leads back to itself.
    for (int step = 0; step < kDefineChain; step++) {
      const std::string* next = lookup(value);
      if (!next) break;
      value = *next;
    }
  }
  define(name, value);
  if (name == "ndebug") interp_->sw.ndebug = true;
  // Also discards whatever follows the closing quote of a quoted value.
  drop_line();
}

bool Pass::directive_text(size_t pos, std::string* s) {
  std::string_view line = line_from(pos);
  size_t hash = line.find('#');
  *s = std::string(line.substr(0, hash));
  size_t open = s->find("/*");
  if (open != std::string::npos) {
    size_t close = s->find("*/", open + 2);
    if (close == std::string::npos) {
      if (messages_on(interp_)) con::write("Error: Mismatched /* ... */ comment\r\n");
      fail_here();
      return false;
    }
    s->erase(open, close + 2 - open);
  }
  return true;
}

bool Pass::run_expression(size_t pos, std::string* result) {
  std::string s;
  if (!directive_text(pos, &s)) return false;
  trim(s, " \t\r\n");
  if (s.size() >= 2 && ((s.front() == '"' && s.back() == '"') || (s.front() == '{' && s.back() == '}') ||
                        (s.front() == '[' && s.back() == ']')))
    s = s.substr(1, s.size() - 2);
  trim(s, " \t\r\n");
  // Macros are replaced before evaluation, because the private interpreter is not given the
  // definitions here.
  s = expand(s);
  result->clear();
  if (!evaluate_) return true;
  Interp* pi = private_interp();
  pi->result.clear();
  // The watch points at the private checkpoint just for this evaluation. The previous one must
  // return on success and failure alike, since the private interpreter is destroyed at the end of
  // the pass.
  const long* watched = fault_watch_checkpoint(&pi->checkpoint);
  int code = eval(pi, s);
  fault_watch_checkpoint(watched);
  // RC_RETURN counts as success, so an expression may hand over its result with a return.
  if (code != RC_OK && code != RC_RETURN) {
    if (messages_on(interp_)) {
      con::write("Error: Error in #if or #exec macro expression '");
      con::write(s);
      con::write("'\r\n");
    }
    fail_here();
    return false;
  }
  *result = pi->result;
  return true;
}

Interp* Pass::private_interp() {
  // Created on first need and then kept, so variables set by one #exec are there for the next #if,
  // and a script without directives or calc does not pay for it.
  if (!private_) {
    // Its own state, starting from the switches of the interpreter whose
    // script is being prepared.
    private_ = interp_new_child(interp_);
    private_->script_name = interp_->script_name;
    define_startup_vars(private_, 0, nullptr);
  }
  return private_;
}

void Pass::release_private() {
  if (!private_) return;
  interp_destroy(private_);
  delete private_;
  // Clearing the pointer is what lets both run and the destructor call this.
  private_ = nullptr;
}

void Pass::reject(const std::string& message, long line) {
  report_error_text(interp_, message);
  c_.status = -13;
  // The first recorded line wins, so an error from the scan is not replaced by one from the
  // compile step.
  if (c_.error_line == 0) c_.error_line = line;
}

void Pass::reject_grouping(int rc, std::string_view text, long line) {
  std::string t(text);
  reject(strprintf(
             rc == 1 ? "%s: Improper combination of + or - in '%s'\r\n" : "%s: Failed to decompose expression '%s'\r\n",
             "Preprocessor", t.c_str()),
         line);
}

void Pass::reject_bad(std::string_view text, long line) {
  std::string t(text.substr(0, 50));
  reject(strprintf("%s: Bad expression at line %li, near '%s'\r\n", "Preprocessor", line, t.c_str()), line);
}

bool Pass::compile_calc(std::string_view inside_text, long line, std::string* out) {
  std::string inside(inside_text);
  trim(inside, " \t\r\n");
  // The caller passes text that begins with the command word, so exactly four characters go.
  inside.erase(0, 4);  // the word calc
  trim(inside, " \t\r\n");
  strip_enclosing_braces(inside);
  trim(inside, " \t\r\n");
  // The trailing option is not part of the expression: "1 + 2 -explain" becomes "1 + 2".
  if (inside.size() >= 8 && inside.compare(inside.size() - 8, 8, "-explain") == 0) {
    inside.resize(inside.size() - 8);
    trim(inside, " \t\r\n");
  }
  std::string marked = inside;
  // The colon of a ?: choice gets its own mark, while both colons of "$::a" stay: the first
  // follows '$', the second follows a colon. The test reads inside, not marked, so a mark already
  // set cannot affect the next character.
  for (size_t k = 1; k < inside.size(); k++)
    if (inside[k] == ':' && inside[k - 1] != '$' && inside[k - 1] != ':') marked[k] = kTernaryMark;
  if (marked.empty() || marked == "\"\"" || marked == "{}") {
    *out = "expr {}";
    return true;
  }
  // Constant folding runs in the private interpreter.
  std::string prefix;
  // The leading :: selects the free function; without it the name would mean this method.
  int rc = ::compile_calc(private_interp(), marked, &prefix, &defs_);
  if (rc == GROUP_UNTRANSLATABLE) {
    reject_bad(inside_text, line);
    return false;
  }
  if (rc != GROUP_OK) {
    reject_grouping(rc, marked, line);
    return false;
  }
  // compile writes the original opener and closer around the result, so a pair enclosing the whole
  // prefix command must go or it would be doubled.
  if (prefix.size() >= 2 && prefix.front() == '[' && matching_closer(prefix, 0) == prefix.size() - 1)
    prefix = prefix.substr(1, prefix.size() - 2);
  *out = prefix;
  return true;
}

bool Pass::compile_expr(std::string_view inside_text, long line, std::string* out) {
  std::string inside(inside_text);
  trim(inside, " \t\r\n");
  inside.erase(0, 4);  // the word expr
  trim(inside, " \t\r\n");
  // A braced expression keeps its braces: the evaluator hands it to expr as
  // it stands, so its operands are substituted once, by the expression
  // engine, and a variable's value is only ever an operand. Without them the
  // evaluator would substitute "$x" first and expr would evaluate the value
  // again (a value holding "[...]" would run).
  bool braced = strip_enclosing_braces(inside);
  if (inside.empty()) {
    *out = "expr {}";
    return true;
  }
  std::string grouped = inside;
  if (int rc = group_expression(&grouped); rc != 0) {
    reject_grouping(rc, inside, line);
    return false;
  }
  *out = braced ? "expr {" + grouped + "}" : "expr " + grouped;
  return true;
}

// The compile step over the written text: `calc` into prefix commands,
// `expr` operands grouped.
bool Pass::compile() {
  const std::string& t = out_;
  // Most of the work is saved for texts with neither word; a hit inside a longer word merely costs
  // the scan.
  if (t.find("calc") == std::string::npos && t.find("expr") == std::string::npos) return true;
  std::string result;
  result.reserve(t.size());
  bool quoted = false;
  long line = 1;
  size_t i = 0;
  while (i < t.size()) {
    char ch = t[i];
    bool escaped = i > 0 && t[i - 1] == '\\';
    if (ch == '\n') line++;
    if (ch == '"' && !escaped) quoted = !quoted;
    // A '[' is considered inside quotes too, a '{' only outside them.
    if ((ch == '[' || (ch == '{' && !quoted)) && !escaped) {
      size_t j = i + 1;
      while (j < t.size() && is_blank(t[j])) j++;
      // The blank after the word is required, so "[calculate 1]" and "[calc]" are copied
      // unchanged.
      bool is_calc = t.compare(j, 4, "calc") == 0 && j + 4 < t.size() && is_blank(t[j + 4]);
      bool is_expr = t.compare(j, 4, "expr") == 0 && j + 4 < t.size() && is_blank(t[j + 4]);
      if (is_calc || is_expr) {
        size_t close = matching_closer(t, i);
        if (close == std::string::npos) {
          reject_bad(std::string_view(t).substr(i), line);
          return false;
        }
        // A view into out_ through t, valid because the new text is collected in result and out_
        // is replaced only after the loop.
        std::string_view inside = std::string_view(t).substr(j, close - j);
        std::string compiled;
        if (!(is_calc ? compile_calc(inside, line, &compiled) : compile_expr(inside, line, &compiled))) return false;
        result.push_back(ch);
        result += compiled;
        result.push_back(t[close]);
        // Lines are counted in the source text of the command, as the compiled form may have lost
        // its line breaks. Continuing behind the closer means a calc nested inside is not visited
        // separately.
        for (size_t k = i; k < close; k++)
          if (t[k] == '\n') line++;
        i = close + 1;
        continue;
      }
    }
    result.push_back(ch);
    i++;
  }
  out_ = std::move(result);
  return true;
}

}  // namespace

bool preprocess(Interp* interp, std::string* text, bool evaluate_directives, PrepCounters* counters) {
  *counters = PrepCounters();
  // Null or empty text succeeds with the counters just cleared.
  if (!text || text->empty()) return true;
  std::string result;
  Pass pass(interp, *text, evaluate_directives, counters);
  // The pass reads *text by reference, so the result is built apart and moved in afterwards; on
  // failure the text keeps its old content. True does not rule out an error: a pass that stopped
  // early reports it through the counters.
  if (!pass.run(&result)) return false;
  *text = std::move(result);
  return true;
}
