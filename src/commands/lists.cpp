// List commands: list, llength, lcount, lindex, lrange, lsearch, in/ni, lsort,
// lappend, lassign, lset, lreplace, lremove, lreverse, the queue commands
// lpush/lpop/lpeek/ltail, join, split and concat.
//
// A list is plain text: every command splits its argument with one of the
// three splitters of support/lists.h, works on the pieces and writes a new
// text. Which splitter and which quoting a command uses is part of what it
// does, so each handler names the one it uses. The list splitter's work is
// the list reading kept beside a value (below): the commands of the
// splitter, and those of the tokeniser wherever it reads the same elements,
// read it instead of splitting, and the lists they write carry the reading
// of what they wrote.
#include "commands/lists.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/variables.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "interp/tokenise.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "support/escape.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/text.h"
#include "support/wildcard.h"

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool starts_with_nocase(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && name_is(s.substr(0, p.size()), p, NameCase::ignore);
}
// strcasecmp on the texts as C strings: each ends at its first NUL byte.
int compare_nocase(std::string_view a, std::string_view b) {
  a = a.substr(0, a.find('\0'));
  b = b.substr(0, b.find('\0'));
  int c = strncasecmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size();
}
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
// An optional sign followed by digits only.
bool is_integer_word(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return all_digits(s);
}

// A plain variable: an ordinary value, neither constant nor struct field.
bool is_plain(const Var* v) { return v->kind == VK_AUTO && !v->is_const && !v->is_field; }
// Const is reported ahead of the kind, because a constant is refused for being one whatever it
// holds.
const char* type_name(const Var* v) { return v->is_const ? "const" : kind_name(v->kind); }

// Elements of a list joined by single spaces, each with element quoting.
std::string join_elements(const std::vector<std::string>& elements, size_t from = 0, size_t to = SIZE_MAX) {
  std::string out;
  // The default end is SIZE_MAX, which becomes the element count here. When `from` is at or past
  // the end the loop does not run and the text is empty; ltail on a list of one element depends on
  // that.
  to = std::min(to, elements.size());
  for (size_t i = from; i < to; i++) {
    if (i > from) out.push_back(' ');
    element_append(out, elements[i]);
  }
  return out;
}

// ---- list readings ---------------------------------------------------------
//
// lindex in a loop reads the same list on every pass, so a list is read once
// and its reading kept. A command word carries the reading on its buffer
// when the buffer outlives the call: the evaluator shares a long value's
// buffer with the variable holding it (a reading made there is kept until
// the value changes), and a literal word is the script's own value. A short
// value is copied into the evaluator's own word, whose buffer is rewritten
// by the next command, so a short word and any text that is no word (an
// element lindex goes into) go through the last few texts read instead,
// found by comparing the text itself: a changed text simply misses and is
// read afresh.
//
// A list a command writes element by element (ListWriter) is handed on
// with its reading, so `llength [lrange ...]` or `foreach x [lsort ...]`
// reads no text; the reading goes wherever the value is shared.

struct SplitForm {
  std::string text;
  ListReading reading;
};
using SplitPtr = std::shared_ptr<SplitForm>;

// 8 MiB (8388608 bytes). Longer texts are still read, but are not kept in the cache.
constexpr size_t kMaxCachedText = size_t(8) << 20;

// The last texts read, per interpreter. A slot that no ListRef holds any
// more is read into again in place, so a text that misses costs its walk
// and no allocation once the slots have room.
struct SplitCache : LayerState {
  // A ring of eight: `next` is the slot to be overwritten, so the text stored longest ago goes
  // first, however often it was found. Dropping a slot does not harm a ListRef that still holds
  // the form.
  std::array<SplitPtr, 8> slots;
  size_t next = 0;
};

// The reading of the empty text: no elements.
const ListReading kNoElements{};

}  // namespace

ListRef text_list(Interp* interp, std::string_view text) {
  if (text.empty()) return {text, &kNoElements, nullptr};
  SplitCache& cache = layer_state<SplitCache>(interp, LS_LISTS);
  for (const SplitPtr& s : cache.slots)
    if (s && s->text.size() == text.size() && s->text == text) return {s->text, &s->reading, s};
  SplitPtr form;
  if (text.size() <= kMaxCachedText) {
    SplitPtr& slot = cache.slots[cache.next];
    cache.next = (cache.next + 1) % cache.slots.size();
    if (!slot || slot.use_count() != 1) slot = std::make_shared<SplitForm>();
    form = slot;
  } else {
    form = std::make_shared<SplitForm>();
  }
  form->text.assign(text);
  reread_list(&form->reading, form->text);
  const ListReading* r = &form->reading;
  return {form->text, r, std::move(form)};
}

ListRef held_word_list(Interp* interp, const Text& word) {
  ListRef ref = word_list(interp, word);
  if (!ref.hold) ref.hold = word.buffer();
  return ref;
}

TokenList word_tokens(Interp* interp, const Text& word, bool held) {
  TokenList t;
  t.ref_ = held ? held_word_list(interp, word) : word_list(interp, word);
  t.by_reading_ = t.ref_.reading->same_as_tokens;
  if (!t.by_reading_) t.own_ = list_tokenise(word);
  return t;
}

Text written_list(ListWriter& w) {
  ListReading* r = w.take_reading();
  Text t(std::move(w.text()));
  w.text().clear();
  // A new buffer, not shared yet: the reading can be put on it directly.
  if (r && t.buffer())
    static_cast<TextBuffer&>(*t.buffer()).list = r;
  else
    free_list_reading(r);
  return t;
}

void set_list_result(Interp* interp, ListWriter& w) {
  if (!w.following()) {
    set_result(interp, w.text());
    return;
  }
  set_result(interp, written_list(w));
}

namespace {

// Whether a list made from the elements of `list` is written with its
// reading: a short one is copied wherever it goes (its reading would be
// left behind) and read again cheaply, so only a long one is.
bool follows(const Text& list) { return list.size() >= Text::kShareMin; }

int quote_eol_fail(Interp* interp, const char* cmd) {
  // The result "0" is set after the error has been reported, and the caller passes the error code
  // on.
  report_error(interp, "%s: List element in quotes followed by \"\\r\\n\" instead of space\r\n", cmd);
  set_result(interp, "0");
  return RC_ERROR;
}

// ---- list, llength, lcount ---------------------------------------------------

int cmd_list(Interp* interp, Words args, void*) {
  std::string out;
  for (int i = 1; i < args.size(); i++) {
    if (i > 1) out.push_back(' ');
    list_append_word(out, args[i]);
  }
  set_result(interp, out);
  return RC_OK;
}

int cmd_llength(Interp* interp, Words args, void*) {
  // The count is the element count of the keep-empty split; the reading is
  // kept (see word_list), so a following lindex on the same list is free.
  set_result_int(interp, static_cast<int64_t>(word_list(interp, args[1]).size()));
  return RC_OK;
}

std::string_view trim_trailing_blanks(std::string_view s) {
  // Only the view gets shorter; the text behind it is unchanged. Blanks at the front are kept.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

int cmd_lcount(Interp* interp, Words args, void*) {
  bool use_var = false;
  for (int i = 2; i < args.size(); i++)
    if (name_is(args[i], "-var")) use_var = true;
  // Blanks at the end change no element, so the count is the size of the
  // reading when the tokeniser reads the same elements.
  if (!use_var) {
    ListRef form = word_list(interp, args[1]);
    size_t n = form.reading->same_as_tokens ? form.size() : list_tokenise_count(trim_trailing_blanks(args[1]));
    set_result_int(interp, static_cast<int64_t>(n));
    return RC_OK;
  }
  Var* v = get_var(interp, args[1]);
  if (!v) return fail(interp, "%s: Value not found", args.c(0));
  std::string_view trimmed = trim_trailing_blanks(v->value);
  ListRef form = word_list(interp, v->value);
  size_t n = form.reading->same_as_tokens ? form.size() : list_tokenise_count(trimmed);
  if (trimmed.size() != v->value.size() && is_plain(v)) set_var(interp, args[1], std::string(trimmed));
  set_result_int(interp, static_cast<int64_t>(n));
  return RC_OK;
}

// ---- lindex ------------------------------------------------------------------

// The numeric test of an index: digits, "+", "-" and at most one ".".
bool is_index_number(std::string_view s) {
  // This looks at characters only: "1.5" and "-1" pass, "1.2.3" and "x" fail. The range is checked
  // later, after the conversion.
  if (s.empty()) return false;
  int dots = 0;
  for (char c : s) {
    if (c == '.') {
      if (++dots > 1) return false;
    } else if (!(c >= '0' && c <= '9') && c != '+' && c != '-') {
      return false;
    }
  }
  return true;
}

// One level of braces off a single element: up to and including the first
// "{" and from the last "}", when the last brace in the text closes.
std::string_view strip_one_level(std::string_view s) {
  // For "{a {b}}" the first "{" is at 0 and the last brace, a "}", at 6, which leaves "a {b}". A
  // text without "{", or whose last brace opens, comes back unchanged; the first test also keeps
  // s[last] from being read when there is no brace.
  size_t open = s.find('{');
  size_t last = s.find_last_of("{}");
  if (open == std::string_view::npos || s[last] != '}' || last < open) return s;
  return s.substr(open + 1, last - open - 1);
}

int cmd_lindex(Interp* interp, Words args, void*) {
  const int argc = args.size();
  std::string_view list = args[1];
  int64_t plain;
  if (argc == 3 && args[2].plain_int(&plain) && plain >= 0) {
    // The common case, one index of digits: what the loop below does for it.
    ListRef form = word_list(interp, args[1]);
    if (form.size() <= 1) {
      set_result(interp, strip_one_level(form.text));
      return RC_OK;
    }
    if (form.quote_eol()) return quote_eol_fail(interp, args.c(0));
    set_result(interp,
               plain < static_cast<int64_t>(form.size()) ? form.at(static_cast<size_t>(plain)) : std::string_view());
    return RC_OK;
  }
  if (argc == 2) {
    set_result(interp, args[1]);
    return RC_OK;
  }
  std::string_view first = args[2];
  if (starts_with_nocase(first, "end")) {
    ListRef form = word_list(interp, args[1]);
    if (form.quote_eol()) return quote_eol_fail(interp, args.c(0));
    int64_t count = static_cast<int64_t>(form.size());
    if (count == 0) {
      set_result(interp, "");
      return RC_ERROR;
    }
    int64_t back = first.size() > 3 && first[3] == '-' ? read_decimal(first.substr(4)) : 0;
    int64_t idx = wrap_sub(count - 1, back);
    set_result(interp, idx >= 0 && idx < count ? form.at(static_cast<size_t>(idx)) : std::string_view());
    return RC_OK;
  }
  // The value indexed now: the list word itself, then an element of the
  // last value read (`form` keeps the element `cur` points into).
  ListRef form = word_list(interp, args[1]);
  std::string_view cur = list;
  bool at_word = true;
  for (int a = 2; a < argc; a++) {
    // An index word of digits is its own only element: no split needed.
    std::vector<std::string> split;
    std::vector<std::string_view> views;
    std::string_view single = args[a];
    const std::string_view* indices = &single;
    size_t index_count = 1;
    if (!args[a].plain_int(&plain) || plain < 0) {
      split = list_split(args[a], true);
      views.assign(split.begin(), split.end());
      indices = views.data();
      index_count = views.size();
    }
    if (index_count == 0) {
      set_result(interp, list);
      return RC_OK;
    }
    if (!is_index_number(indices[0])) {
      set_result(interp, "");
      return RC_ERROR;
    }
    for (size_t k = 0; k < index_count; k++) {
      std::string_view index = indices[k];
      ListRef level = at_word ? form : text_list(interp, cur);
      if (level.size() <= 1) {
        // A single element: take one level of braces off it; any further
        // index is ignored.
        set_result(interp, strip_one_level(cur));
        return RC_OK;
      }
      if (level.quote_eol()) return quote_eol_fail(interp, args.c(0));
      int64_t i = read_decimal(index);
      if (i < 0 || i >= static_cast<int64_t>(level.size())) {
        set_result(interp, "");
        return RC_OK;
      }
      cur = level.at(static_cast<size_t>(i));
      form = std::move(level);
      at_word = false;
    }
  }
  set_result(interp, cur);
  return RC_OK;
}

// ---- lrange ------------------------------------------------------------------

int cmd_lrange(Interp* interp, Words args, void*) {
  TokenList elements = word_tokens(interp, args[1]);
  int64_t count = static_cast<int64_t>(elements.size());
  if (count == 0) {
    set_result(interp, "{}");
    return RC_OK;
  }
  int64_t first = read_decimal(args[2]);
  std::string_view lw = args[3];
  int64_t last;
  if (starts_with(lw, "end"))
    last = wrap_sub(count - 1, lw.size() > 3 && lw[3] == '-' ? read_decimal(lw.substr(4)) : 0);
  else
    last = read_decimal(lw);
  if (first < 0 || last > count - 1)
    return fail(interp, "%s: Invalid range value in %li %li", args.c(0), (long)first, (long)last);
  ListWriter out(follows(args[1]));
  if (last >= first) out.reserve(static_cast<size_t>(last - first + 1));
  for (int64_t i = first; i <= last; i++) out.element(elements.at(static_cast<size_t>(i)));
  set_list_result(interp, out);
  return RC_OK;
}

// ---- lsearch, in, ni -----------------------------------------------------------

int cmd_lsearch(Interp* interp, Words args, void*) {
  CHECKPOINT(interp);
  const int argc = args.size();
  bool glob = true, sort = false, decreasing = false, negate = false, nocase = false, inl = false, all = false;
  int64_t start = 0;
  int used = 0;  // option words recognised (with the value of -start)
  int i = 1;
  for (; i < argc && args[i].front() == '-'; i++) {
    std::string_view o = args[i];
    if (name_is(o, "-glob")) {
      glob = true;
    } else if (name_is(o, "-exact")) {
      glob = false;
    } else if (name_is(o, "-sort")) {
      sort = true;
    } else if (name_is(o, "-decreasing")) {
      decreasing = true;
    } else if (name_is(o, "-not")) {
      negate = true;
    } else if (name_is(o, "-nocase")) {
      nocase = true;
    } else if (name_is(o, "-inline")) {
      inl = true;
    } else if (name_is(o, "-all")) {
      all = true;
    } else if (name_is(o, "-start")) {
      if (i + 1 >= argc) break;
      const Text& value = args[++i];
      if (value.front() == '-') return fail(interp, "%s: %s argument -start '%s'", args.c(0), "Invalid", value.c_str());
      start = std::max<int64_t>(0, read_decimal(value));
      used++;
    } else if (name_is(o, "-sorted") || name_is(o, "-increasing") || name_is(o, "-integer") || name_is(o, "-real") ||
               name_is(o, "-ascii")) {
    } else {
      continue;  // unknown: skipped, not counted
    }
    used++;
  }
  if (argc != used + 3) return fail(interp, "%s: Missing or malformed argument", args.c(0));
  const Text& list = args[used + 1];
  std::string_view pattern = args[used + 2];
  if (list.empty()) {
    set_result(interp, "-1");
    return RC_OK;
  }
  ListRef form = word_list(interp, list);
  size_t n = form.size();
  if (n > 0 && start > static_cast<int64_t>(n - 1)) start = static_cast<int64_t>(n - 1);
  // The searched part: the elements from the start on, or with -sort their
  // views sorted.
  std::vector<std::string_view> sorted;
  if (sort) {
    for (size_t k = static_cast<size_t>(start); k < n; k++) sorted.push_back(form.at(k));
    std::sort(sorted.begin(), sorted.end(), [&](std::string_view a, std::string_view b) {
      int c = nocase ? compare_nocase(a, b) : a.compare(b);
      return decreasing ? c > 0 : c < 0;
    });
  }
  const size_t searched = static_cast<size_t>(start) < n ? n - static_cast<size_t>(start) : 0;
  std::string out;
  bool any = false;
  for (size_t k = 0; k < searched; k++) {
    std::string_view e = sort ? sorted[k] : form.at(static_cast<size_t>(start) + k);
    bool match = glob     ? wildcard_match(pattern, e, nocase)
                 : nocase ? name_is(e, pattern, NameCase::ignore)
                          : pattern == e;
    if (match == negate) continue;
    if (!all) {
      if (inl)
        set_result(interp, e.empty() ? std::string_view("{}") : std::string_view(e));
      else
        set_result_int(interp, static_cast<int64_t>(k) + start);
      return RC_OK;
    }
    if (any) out.push_back(' ');
    any = true;
    if (!inl) {
      append_int(out, static_cast<int64_t>(k) + start);
    } else if (e.empty()) {
      out += "{}";
    } else if (e.find(' ') != std::string_view::npos) {
      out.push_back('{');
      out += e;
      out.push_back('}');
    } else {
      out += e;
    }
  }
  if (!all)
    set_result(interp, "-1");
  else
    set_result(interp, any ? std::string_view(out) : std::string_view("{}"));
  return RC_OK;
}

// in and ni run the search of lsearch on the list and the value (with the
// option word 3 gives, when it is one of the two taken).
int cmd_in_ni(Interp* interp, Words args, void*) {
  WordVec words;
  words.push(std::string_view("lsearch"));
  if (args.size() > 3 && (name_is(args[3], "-glob") || name_is(args[3], "-nocase"))) words.push(args[3]);
  words.push(args[1]);
  words.push(args[2]);
  int code = cmd_lsearch(interp, words.words(), nullptr);
  if (code != RC_OK) {
    fail(interp, "%s: '%-.30s'... '%s'", args.c(0), args.c(1), args.c(2));
    return code;
  }
  bool found = interp->result != "-1";
  bool in = name_is(args[0], "in");
  set_result(interp, found == in ? "1" : "0");
  return RC_OK;
}

// ---- lsort -------------------------------------------------------------------

int cmd_lsort(Interp* interp, Words args, void*) {
  bool decreasing = false, nocase = false, integer = false, real = false;
  for (int i = 2; i < args.size(); i++) {
    std::string_view o = args[i];
    if (name_is(o, "-decreasing") || name_is(o, "-descending"))
      decreasing = true;
    else if (name_is(o, "-nocase"))
      nocase = true;
    else if (name_is(o, "-integer"))
      integer = true;
    else if (name_is(o, "-real"))
      real = true;
  }
  // A list word that names a variable sorts the variable's value.
  Var* v = get_var(interp, args[1]);
  const Text& list = v ? v->value : args[1];
  // The elements of the splitter with keep-empty off. They are the
  // reading's when it has no empty element (keep-empty only adds empty
  // ones), else the splitter's own.
  ListRef form = word_list(interp, list);
  // Each element with its key read once. Every comparison answers what
  // comparing the texts answers, so the sort orders them exactly as one
  // comparing the texts would.
  struct Item {
    std::string_view text;
    union {
      int64_t i;
      double d;
    } key;
  };
  std::vector<Item> items;
  items.reserve(form.size());
  for (size_t k = 0; k < form.size(); k++) {
    std::string_view e = form.at(k);
    if (e.empty()) break;
    items.push_back({e, {0}});
  }
  std::vector<std::string> split;
  if (items.size() != form.size()) {
    split = list_split(list, false);
    items.clear();
    for (const std::string& e : split) items.push_back({e, {0}});
  }
  auto sort_by = [&](auto less) {
    if (decreasing)
      std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return less(b, a); });
    else
      std::sort(items.begin(), items.end(), less);
  };
  if (integer) {
    for (Item& it : items) it.key.i = read_decimal(it.text);
    sort_by([](const Item& a, const Item& b) { return a.key.i < b.key.i; });
  } else if (real) {
    for (Item& it : items) it.key.d = read_real(it.text);
    sort_by([](const Item& a, const Item& b) { return a.key.d < b.key.d; });
  } else if (nocase) {
    sort_by([](const Item& a, const Item& b) { return compare_nocase(a.text, b.text) < 0; });
  } else {
    sort_by([](const Item& a, const Item& b) { return a.text < b.text; });
  }
  ListWriter w(follows(list));
  w.reserve(items.size());
  std::string& out = w.text();
  size_t bytes = items.size();
  for (const Item& it : items) bytes += it.text.size();
  out.reserve(bytes);
  for (size_t i = 0; i < items.size(); i++) {
    if (i) out.push_back(' ');
    size_t start = out.size();
    std::string_view e = items[i].text;
    if (e.find(' ') != std::string_view::npos) {
      out.push_back('{');
      out += e;
      out.push_back('}');
    } else {
      out += e;
    }
    w.note(start);
  }
  set_list_result(interp, w);
  return RC_OK;
}

// ---- lappend, lassign, lset ----------------------------------------------------

int cmd_lappend(Interp* interp, Words args, void*) {
  std::string_view name = args[1];
  Var* v = get_var(interp, name);
  if (v && !is_plain(v)) return fail(interp, "lappend: Can't lappend to existing var type in %s", args.c(1));
  if (!v && (set_var(interp, name, "") != 0 || !(v = get_var(interp, name)))) {
    if (interp->sw.console_echo || interp->sw.debug) {
      std::string line = "lappend: variable '";
      line += args.c(1);
      line += "' does not exist\r\n";
      con::write(line);
    }
    return RC_ERROR;
  }
  // Append in place: the value is not copied to grow it.
  std::string tail;
  bool empty = v->value.empty();
  for (int i = 2; i < args.size(); i++) {
    // The word escaped, braced when it holds a space ("{}" when empty).
    std::string_view word = args[i];
    if (!empty || !tail.empty()) tail.push_back(' ');
    if (word.empty()) {
      tail += "{}";
    } else if (word.find(' ') != std::string_view::npos) {
      tail.push_back('{');
      append_escaped(tail, word);
      tail.push_back('}');
    } else {
      append_escaped(tail, word);
    }
  }
  if (!value_fits(v->value.size(), tail.size())) return report_too_long(interp, args.c(0));
  if (v->link && v->has_subscript) {
    std::string value = v->value + tail;
    set_var(interp, name, value);
  } else {
    // The result of an earlier lappend may still share the buffer, which
    // would make this append copy the whole value.
    if (interp->result.shares(v->value)) interp->result.clear();
    v->value.append_list_tail(tail);
    v->length = static_cast<int>(v->value.size());
    v->modified = true;
    for (Var* l = v->link; l; l = l->link) {
      l->value = v->value;
      l->length = v->length;
      l->modified = true;
    }
  }
  set_result(interp, v->value);
  return RC_OK;
}

int cmd_lassign(Interp* interp, Words args, void*) {
  // The list word is held by the caller while the variables are set, so its
  // reading stays valid even when a variable set here is the list's own.
  ListRef form = word_list(interp, args[1]);
  size_t next = 0;
  std::string value;
  for (int i = 2; i < args.size(); i++) {
    if (next < form.size())
      value.assign(form.at(next++));
    else
      value.assign("{}");
    int code = set_or_get_var(interp, args.c(i), value.c_str(), 1);
    if (code != RC_OK) return code;
  }
  std::string rest;
  for (size_t k = next; k < form.size(); k++) {
    if (k > next) rest.push_back(' ');
    list_append_word(rest, form.at(k));
  }
  set_result(interp, rest);
  return RC_OK;
}

// Replace the element at path[k..] of `text` (queue splitter, element
// quoting) by `value`; false after reporting a failure.
bool replace_at(Interp* interp, const char* cmd, std::string_view text, const std::vector<int64_t>& path, size_t k,
                std::string_view value, std::string* out) {
  std::vector<std::string> elements = queue_split(text);
  int64_t count = static_cast<int64_t>(elements.size());
  int64_t idx = path[k];
  if (k == 0 && idx > count) {
    fail(interp, "%s: Element index > total list count", cmd);
    return false;
  }
  if (k == 0 && idx >= count) {
    fail(interp, "%s: Element index value >= list element count", cmd);
    return false;
  }
  if (idx >= count) {
    fail(interp, "%s: Invalid index into element list", cmd);
    return false;
  }
  if (k + 1 == path.size()) {
    elements[idx].assign(value);
  } else {
    std::string inner;
    if (!replace_at(interp, cmd, elements[idx], path, k + 1, value, &inner)) return false;
    elements[idx] = std::move(inner);
  }
  *out = join_elements(elements);
  return true;
}

int cmd_lset(Interp* interp, Words args, void*) {
  const int argc = args.size();
  set_result(interp, "");
  const char* cmd = args.c(0);
  std::string_view name = args[1];
  std::string_view value = args[argc - 1];
  Var* v = get_var(interp, name);
  if (!v) {
    set_var(interp, name, "");
    v = get_var(interp, name);
  }
  if (!v) return RC_ERROR;
  if (!is_plain(v)) return fail(interp, "%s: Variable '%s', object type %s not handled", cmd, args.c(1), type_name(v));
  // No index, or an empty first index word: the whole value is replaced.
  if (argc == 3 || args[2].empty()) {
    set_var(interp, name, value);
    set_result(interp, value);
    return RC_OK;
  }
  std::string index;
  for (int i = 2; i < argc - 1; i++) {
    if (i > 2) index.push_back(' ');
    index += args[i];
  }
  std::vector<int64_t> path;
  if (starts_with(index, "end")) {
    std::string_view rest = std::string_view(index).substr(3);
    int64_t back = 0;
    bool ok = rest.empty() || (rest[0] == '-' && all_digits(rest.substr(1)));
    if (ok && !rest.empty()) back = read_decimal(rest.substr(1));
    int64_t pos = static_cast<int64_t>(queue_split(v->value).size()) - 1 - back;
    if (!ok || back < 0 || pos < 0) return fail(interp, "%s: Invalid end argument", cmd);
    path.push_back(pos);
  } else {
    for (const std::string& part : list_split(index, true)) {
      if (!is_integer_word(part)) return fail(interp, "%s: Invalid argument", cmd);
      int64_t n = read_decimal(part);
      if (n < 0) return fail(interp, "%s: Invalid index value %li", cmd, (long)(n + 1));
      path.push_back(n);
    }
    if (path.empty()) return fail(interp, "%s: Invalid argument", cmd);
  }
  std::string out;
  if (!replace_at(interp, cmd, v->value, path, 0, value, &out)) return RC_ERROR;
  set_var(interp, name, out);
  set_result(interp, out);
  return RC_OK;
}

// ---- lreplace, lremove, lreverse -------------------------------------------------

// The list index parser: decimal, or `end`, `end-N` (never below 0); any
// other word beginning with `end` is 0.
int64_t parse_list_index(std::string_view w, int64_t last) {
  if (!starts_with_nocase(w, "end")) return read_decimal(w);
  std::string_view rest = w.substr(3);
  if (rest.empty()) return last;
  if (rest[0] == '-' && all_digits(rest.substr(1)))
    return std::max<int64_t>(0, wrap_sub(last, read_decimal(rest.substr(1))));
  return 0;
}

int cmd_lreplace(Interp* interp, Words args, void*) {
  TokenList elements = word_tokens(interp, args[1]);
  int64_t count = static_cast<int64_t>(elements.size());
  int64_t last_index = count - 1;
  int64_t first = args[2] == "-1" ? 0 : parse_list_index(args[2], last_index);
  bool insert = args[3] == "-1";
  int64_t last = insert ? -1 : parse_list_index(args[3], last_index);
  if (first < 0) first = 0;
  ListWriter w(follows(args[1]));
  std::string& out = w.text();
  // A space before each piece, unless the text so far ends with one.
  auto sep = [&]() {
    if (!out.empty() && out.back() != ' ') out.push_back(' ');
  };
  // The new elements with element quoting.
  auto put_added = [&]() {
    for (int i = 4; i < args.size(); i++) {
      sep();
      size_t start = out.size();
      element_append(out, args[i]);
      w.note(start);
    }
  };
  if (count == 0) {
    if (first != 0) return fail(interp, "%s: List doesn't contain element %li", args.c(0), (long)first);
    put_added();
    set_list_result(interp, w);
    return RC_OK;
  }
  if (!insert && last < first)
    return fail(interp, "%s: Error, start index (%li) > end index (%li)", args.c(0), (long)first, (long)last);
  if (insert && first == 0) {
    // The new elements go in front of the list as it stands.
    put_added();
    sep();
    size_t start = out.size();
    out += args[1];
    const ListRef& whole = elements.reading();
    w.note_list(start, *whole.reading, 0);
  } else {
    // Insert mode puts the new elements before `first`; otherwise they
    // replace first..last.
    size_t before = static_cast<size_t>(std::min(first, count));
    size_t after = insert ? before : static_cast<size_t>(last >= count ? count : last + 1);
    for (size_t k = 0; k < before; k++) {
      sep();
      size_t start = out.size();
      list_append_word(out, elements.at(k));
      w.note(start);
    }
    put_added();
    for (size_t k = after; k < elements.size(); k++) {
      sep();
      size_t start = out.size();
      element_append(out, elements.at(k));
      w.note(start);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  set_list_result(interp, w);
  return RC_OK;
}

int cmd_lremove(Interp* interp, Words args, void*) {
  bool nocase = false, all = false, use_var = false;
  for (int i = 3; i < args.size(); i++) {
    std::string_view o = args[i];
    if (name_is(o, "-nocase"))
      nocase = true;
    else if (name_is(o, "-all"))
      all = true;
    else if (name_is(o, "-var"))
      use_var = true;
  }
  static const Text kEmpty;
  const Text* text = &args[1];
  if (use_var) {
    Var* v = get_var(interp, args[1]);
    if (v && !is_plain(v))
      return fail(interp, "%s: Variable '%s', object type %s not handled", args.c(0), args.c(1), type_name(v));
    text = v ? &v->value : &kEmpty;
  }
  std::string_view value = args[2];
  ListWriter w(follows(*text));
  {
    // The elements are read before the variable changes.
    TokenList elements = word_tokens(interp, *text);
    bool removed = false;
    for (size_t k = 0; k < elements.size(); k++) {
      std::string_view e = elements.at(k);
      if ((all || !removed) && (nocase ? name_is(e, value, NameCase::ignore) : e == value)) {
        removed = true;
        continue;
      }
      w.element(e);
    }
  }
  Text out = written_list(w);
  if (use_var) set_var(interp, args[1], out);
  set_result(interp, out);
  return RC_OK;
}

int cmd_lreverse(Interp* interp, Words args, void*) {
  TokenList elements = word_tokens(interp, args[1]);
  ListWriter w(follows(args[1]));
  w.reserve(elements.size());
  std::string& out = w.text();
  for (size_t k = elements.size(); k-- > 0;) {
    if (k + 1 < elements.size()) out.push_back(' ');
    size_t start = out.size();
    std::string_view e = elements.at(k);
    if (e == "{}")
      out.push_back(' ');
    else
      element_append(out, e);
    w.note(start);
  }
  set_list_result(interp, w);
  return RC_OK;
}

// ---- lpush, lpop, lpeek, ltail ---------------------------------------------------

// One handler for the four: word 0 tells them apart.
int cmd_queue(Interp* interp, Words args, void*) {
  const int argc = args.size();
  std::string_view cmd = args[0];
  bool push = name_is(cmd, "lpush"), pop = name_is(cmd, "lpop");
  // The rows cannot hold this: the rule follows word 0, which differs from
  // the row's name when the command was renamed.
  if (push && argc < 3) return arg_check(interp, args);
  bool use_var = false;
  int64_t n = 1;
  // The pushed value is word 2; options follow the first argument.
  for (int i = push ? 3 : 2; i < argc; i++) {
    if (name_is(args[i], "-var")) {
      use_var = true;
    } else if (pop && name_is(args[i], "-n") && i + 1 < argc) {
      n = read_decimal(args[++i]);
    }
  }
  if (n < 1) n = 1;
  std::string_view text = args[1];
  if (use_var) {
    Var* v = get_var(interp, args[1]);
    if (!v) return fail(interp, "%s: Variable '%s' not found", args.c(0), args.c(1));
    if ((push || pop) && v->is_const) return fail(interp, "%s: Can't assign to const '%s'", args.c(0), args.c(1));
    text = v->value;
  }
  std::vector<std::string> elements = queue_split(text);
  if (push) {
    elements.emplace_back(args[2]);
    std::string out = join_elements(elements);
    if (use_var && set_var(interp, args[1], out) != 0) return RC_ERROR;
    set_result(interp, out);
    return RC_OK;
  }
  if (pop) {
    size_t take = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(elements.size())));
    std::string out = join_elements(elements, 0, take);
    if (use_var && set_var(interp, args[1], join_elements(elements, take)) != 0) return RC_ERROR;
    set_result(interp, out);
    return RC_OK;
  }
  if (name_is(cmd, "lpeek")) {
    set_result(interp, elements.empty() ? std::string_view() : std::string_view(elements[0]));
    return RC_OK;
  }
  set_result(interp, join_elements(elements, 1));
  return RC_OK;
}

// ---- join, split, concat -------------------------------------------------------

int cmd_join(Interp* interp, Words args, void*) {
  std::string_view sep = args.size() > 2 && !args[2].empty() ? args.view(2) : std::string_view(" ");
  std::string out;
  bool first = true;
  bool too_long = false;
  auto put = [&](std::string_view piece) {
    if (too_long) return;
    if (!value_fits(out.size(), piece.size() + (first ? 0 : sep.size()))) {
      too_long = true;
      return;
    }
    if (!first) out += sep;
    first = false;
    out += piece;
  };
  TokenList elements = word_tokens(interp, args[1]);
  for (size_t k = 0; k < elements.size(); k++) {
    std::string_view e = elements.at(k);
    if (e == "{}") {
      put(" ");
    } else if (!e.empty() && e[0] == '{') {
      // A nested list is written part by part; a single braced group is
      // opened first.
      std::vector<std::string> parts = list_tokenise(e);
      if (parts.size() == 1) parts = list_tokenise(parts[0]);
      for (const std::string& p : parts) put(p);
    } else {
      put(e);
    }
  }
  if (too_long) return report_too_long(interp, args.c(0));
  set_result(interp, out);
  return RC_OK;
}

int cmd_split(Interp* interp, Words args, void*) {
  std::string_view text = args[1];
  bool literal = false;
  const Text* array = nullptr;
  const Text* chars = nullptr;
  for (int i = 2; i < args.size(); i++) {
    if (name_is(args[i], "-literal")) {
      literal = true;
    } else if (name_is(args[i], "-array")) {
      if (i + 1 < args.size()) array = &args[++i];
    } else if (!chars) {
      chars = &args[i];
    }
  }
  if (!chars && !array) {
    set_result(interp, text);
    return RC_OK;
  }
  if (array && get_var(interp, *array)) return fail(interp, "%s: Array variable '%s' exists", "split", array->c_str());
  auto store = [&](const std::vector<std::string_view>& pieces) -> int {
    for (size_t k = 0; k < pieces.size(); k++) {
      NumText sub = int_text(static_cast<int64_t>(k));
      if (array_set_element(interp, *array, sub.view(), pieces[k]) != RC_OK) {
        std::string p(pieces[k]);
        return fail(interp, "%s: Failed to set array %s(%s)=%s", "split", array->c_str(),
                    std::string(sub.view()).c_str(), p.c_str());
      }
    }
    set_result_int(interp, static_cast<int64_t>(pieces.size()));
    return RC_OK;
  };
  std::vector<std::string_view> pieces;
  if (chars && chars->empty()) {
    // Single characters.
    for (size_t k = 0; k < text.size(); k++) pieces.push_back(text.substr(k, 1));
    if (array) return store(pieces);
    std::string out;
    for (size_t k = 0; k < text.size(); k++) {
      if (k) out.push_back(' ');
      char c = text[k];
      if (c != '\0' && strchr("\b\t\n\r \"$", c)) {
        out.push_back('{');
        out.push_back(c);
        out.push_back('}');
      } else {
        out.push_back(c);
      }
    }
    set_result(interp, out);
    return RC_OK;
  }
  std::string_view delims = chars ? std::string_view(*chars) : std::string_view();
  size_t from = 0;
  if (delims.empty()) {
    pieces.push_back(text);
  } else if (literal) {
    for (size_t at; (at = text.find(delims, from)) != std::string_view::npos; from = at + delims.size())
      pieces.push_back(text.substr(from, at - from));
    pieces.push_back(text.substr(from));
  } else {
    for (size_t at; (at = text.find_first_of(delims, from)) != std::string_view::npos; from = at + 1)
      pieces.push_back(text.substr(from, at - from));
    pieces.push_back(text.substr(from));
  }
  if (array) return store(pieces);
  if (text.empty()) {
    set_result(interp, "");
    return RC_ERROR;
  }
  if (pieces.size() == 1) {
    set_result(interp, pieces[0]);
    return RC_OK;
  }
  std::string out;
  for (size_t k = 0; k < pieces.size(); k++) {
    if (k) out.push_back(' ');
    element_append(out, pieces[k]);
  }
  set_result(interp, out);
  return RC_OK;
}

// concat of words of which some have their list reading kept: the same
// text, with the readings of the words joined (a short word without one is
// read here, cheaply). A long word never read as a list is not read just
// for this: the result is then read when it is used as a list.
int concat_with_readings(Interp* interp, Words args) {
  ListWriter w;
  std::string& out = w.text();
  for (int i = 1; i < args.size(); i++) {
    const Text& word = args[i];
    std::string_view t = word;
    size_t from = 0;
    while (from < t.size() && (t[from] == ' ' || t[from] == '\t')) from++;
    t.remove_prefix(from);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (t.empty()) continue;
    if (!value_fits(out.size(), t.size() + 1)) return report_too_long(interp, args.c(0));
    if (!out.empty()) out.push_back(' ');
    size_t start = out.size();
    out += t;
    if (word.kept_list_reading() || word.size() < Text::kShareMin)
      w.note_list(start, *word_list(interp, word).reading, from);
    else
      w.forget();
  }
  set_list_result(interp, w);
  return RC_OK;
}

int cmd_concat(Interp* interp, Words args, void*) {
  for (int i = 1; i < args.size(); i++)
    if (args[i].kept_list_reading()) return concat_with_readings(interp, args);
  size_t room = 0;
  for (int i = 1; i < args.size(); i++) room += args[i].size() + 1;
  std::string out;
  if (room <= kMaxValueLength) out.reserve(room);
  for (int i = 1; i < args.size(); i++) {
    std::string_view t = args[i];
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (t.empty()) continue;
    if (!value_fits(out.size(), t.size() + 1)) return report_too_long(interp, args.c(0));
    if (!out.empty()) out.push_back(' ');
    out += t;
  }
  set_result(interp, out);
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"list", cmd_list, 1, kAnyWords, "list ?word ...?"},
    {"llength", cmd_llength, 2, 2, "llength list"},
    {"lcount", cmd_lcount, 2, kAnyWords, "lcount list ?-var?"},
    {"lindex", cmd_lindex, 2, kAnyWords, "lindex list ?index ...?"},
    {"lrange", cmd_lrange, 4, kAnyWords, "lrange list first last"},
    {"lsearch", cmd_lsearch, 3, kAnyWords, "lsearch ?options? list pattern"},
    {"in", cmd_in_ni, 3, kAnyWords, "in list value ?-glob|-nocase?"},
    {"ni", cmd_in_ni, 3, kAnyWords, "ni list value"},
    {"lsort", cmd_lsort, 2, kAnyWords, "lsort list ?options?"},
    {"lappend", cmd_lappend, 3, kAnyWords, "lappend varName value ?value ...?"},
    {"lassign", cmd_lassign, 3, kAnyWords, "lassign list varName ?varName ...?"},
    {"lset", cmd_lset, 3, kAnyWords, "lset varName ?index ...? value"},
    {"lreplace", cmd_lreplace, 4, kAnyWords, "lreplace list first last ?element ...?"},
    {"lremove", cmd_lremove, 3, kAnyWords, "lremove list value ?-nocase? ?-all? ?-var?"},
    {"lreverse", cmd_lreverse, 2, kAnyWords, "lreverse list"},
    // lpush needs its value word too; the handler checks that (see cmd_queue).
    {"lpush", cmd_queue, 2, kAnyWords, "lpush list value ?-var?"},
    {"lpop", cmd_queue, 2, kAnyWords, "lpop list ?-n count? ?-var?"},
    {"lpeek", cmd_queue, 2, kAnyWords, "lpeek list ?-var?"},
    {"ltail", cmd_queue, 2, kAnyWords, "ltail list"},
    {"join", cmd_join, 2, kAnyWords, "join list ?separator?"},
    {"split", cmd_split, 2, kAnyWords, "split text ?chars?"},
    {"concat", cmd_concat, 1, kAnyWords, "concat ?text ...?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyLists, kDefs);
