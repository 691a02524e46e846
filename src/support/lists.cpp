#include "support/lists.h"

#include <algorithm>
#include <array>

namespace {

inline bool is_break(char c) { return c == ' ' || c == '\r' || c == '\n'; }
// What the list splitter acts on at depth 0 outside quotes, and the
// backslash, which it takes as an ordinary character but the tokeniser
// does not: a run of ordinary characters stops at each of them.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {' ', '\r', '\n', '\t', '"', '{', '\\'}) t[c] = true;
  return t;
}();
inline bool is_special(char c) { return kSpecial[static_cast<unsigned char>(c)]; }

// Shared walk of the list splitter. The sink collects the element being
// read: `add(i)` appends text[i] to it, `empty()` tells whether it holds
// anything, `emit()` hands it on and starts the next one. The walk returns
// true when the text ended inside braces or double quotes.
//
// *same_as_tokens is cleared when the list tokeniser could read other
// elements from the text than the splitter does (see ListReading). Without
// tabs, double quotes, backslashes and open groups the two differ only
// where a brace group touches a neighbouring character (the splitter joins
// them into one element, the tokeniser does not) and where a bare element
// begins with "[" (a bracket section for the tokeniser).
template <typename Sink>
bool split_walk(std::string_view text, bool keep_empty, bool* quote_eol, bool* same_as_tokens, Sink& cur) {
  size_t b = 0, e = text.size();
  auto blank = [](char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; };
  while (b < e && blank(text[b])) b++;
  while (e > b && blank(text[e - 1])) e--;
  bool grouped = false;  // the element had a brace or quote group
  int depth = 0;
  bool quoted = false;
  char prev = ' ';
  for (size_t i = b; i < e; i++) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && depth == 0) {
        quoted = false;
        if (quote_eol && i + 1 < e && (text[i + 1] == '\r' || text[i + 1] == '\n')) *quote_eol = true;
      } else {
        cur.add(i);
      }
      prev = c;
      continue;
    }
    if (depth == 0) {
      if (c == '\t') {
        *same_as_tokens = false;
        continue;
      }
      if (c == '"') {
        quoted = true;
        grouped = true;
        *same_as_tokens = false;
        prev = c;
        continue;
      }
      if (c == '{') {
        depth = 1;
        grouped = true;
        if (!is_break(prev)) *same_as_tokens = false;
        prev = c;
        continue;
      }
      if (is_break(c)) {
        if (!is_break(prev)) {
          bool by_space = c == ' ';
          if (by_space || !cur.empty() || (keep_empty && grouped))
            cur.emit();
          else
            cur.drop();
          grouped = false;
        }
        prev = c;
        continue;
      }
      // An ordinary character, and the run of them that follows (a stray
      // closing brace at depth 0 is one too).
      if (c == '\\' || (c == '[' && is_break(prev))) *same_as_tokens = false;
      size_t j = i + 1;
      while (j < e && !is_special(text[j])) j++;
      cur.add_run(i, j);
      prev = text[j - 1];
      i = j - 1;
      continue;
    }
    // Inside braces.
    if (c == '{') {
      depth++;
    } else if (c == '}') {
      if (--depth == 0) {
        if (i + 1 < e && !is_break(text[i + 1])) *same_as_tokens = false;
        prev = c;
        continue;
      }
    } else if (c == '\\') {
      *same_as_tokens = false;
    }
    cur.add(i);
    prev = c;
  }
  if (!cur.empty() || (keep_empty && grouped)) cur.emit();
  if (depth != 0 || quoted) *same_as_tokens = false;
  return depth != 0 || quoted;
}

// A sink that builds each element as a string.
template <typename Emit>
struct StringSink {
  std::string_view text;
  Emit emit_to;
  std::string cur;
  void add(size_t i) { cur.push_back(text[i]); }
  void add_run(size_t i, size_t j) { cur.append(text.data() + i, j - i); }
  bool empty() const { return cur.empty(); }
  void emit() {
    emit_to(std::move(cur));
    cur.clear();
  }
  void drop() { cur.clear(); }
};

template <typename Emit>
void split_strings(std::string_view text, bool keep_empty, bool* quote_eol, Emit emit) {
  StringSink<Emit> sink{text, std::move(emit), {}};
  bool same_as_tokens = true;
  split_walk(text, keep_empty, quote_eol, &same_as_tokens, sink);
}

// A sink that records each element as a slice of the text while its bytes
// come from one unbroken run of it, and as its own string otherwise.
struct SpanSink {
  std::string_view text;
  ListReading* out;
  size_t base;       // added to every slice offset
  size_t start = 0;  // the slice read so far: text[start, end)
  size_t end = 0;
  bool owned = false;  // the element is in `own` instead
  std::string own;
  void add(size_t i) {
    if (owned) {
      own.push_back(text[i]);
    } else if (start == end) {
      start = i;
      end = i + 1;
    } else if (i == end && end - start < kListOwned) {
      end++;
    } else {
      own.assign(text.substr(start, end - start));
      own.push_back(text[i]);
      owned = true;
    }
  }
  // text[i, j) added at once.
  void add_run(size_t i, size_t j) {
    if (!owned && start == end && j - i < kListOwned) {
      start = i;
      end = j;
    } else if (!owned && i == end && j - start < kListOwned) {
      end = j;
    } else {
      for (; i < j; i++) add(i);
    }
  }
  bool empty() const { return owned ? own.empty() : start == end; }
  // The common element, a slice, is recorded here; `own` is empty then.
  void emit() {
    if (owned || base + start > UINT32_MAX) [[unlikely]]
      return emit_owned();
    out->spans.push_back({static_cast<uint32_t>(base + start), static_cast<uint32_t>(end - start)});
    start = end = 0;
  }
  [[gnu::noinline]] void emit_owned() {
    if (!owned) own.assign(text.substr(start, end - start));
    out->spans.push_back({static_cast<uint32_t>(out->owned.size()), kListOwned});
    out->owned.push_back(std::move(own));
    drop();
  }
  void drop() {
    start = end = 0;
    owned = false;
    own.clear();
  }
};

// Reads `text` into `out`, its slices offset by `base`.
void read_into(ListReading* out, std::string_view text, size_t base) {
  SpanSink sink{text, out, base, 0, 0, false, {}};
  out->open_end = split_walk(text, true, &out->quote_eol, &out->same_as_tokens, sink);
}

}  // namespace

std::vector<std::string> list_split(std::string_view text, bool keep_empty, bool* quote_eol) {
  std::vector<std::string> out;
  split_strings(text, keep_empty, quote_eol, [&](std::string&& s) { out.push_back(std::move(s)); });
  return out;
}

size_t list_count(std::string_view text, bool keep_empty) {
  size_t n = 0;
  split_strings(text, keep_empty, nullptr, [&](std::string&&) { n++; });
  return n;
}

ListReading* read_list(std::string_view text) {
  auto* r = new ListReading;
  read_into(r, text, 0);
  return r;
}

void reread_list(ListReading* r, std::string_view text) {
  r->spans.clear();
  r->owned.clear();
  r->quote_eol = r->open_end = false;
  r->same_as_tokens = true;
  read_into(r, text, 0);
}

ListReading* copy_list_reading(const ListReading& r) { return new ListReading(r); }

void free_list_reading(ListReading* r) { delete r; }

bool extend_list_reading(ListReading* r, std::string_view before, std::string_view tail) {
  // The split of before + tail is the split of `before` followed by that of
  // `tail` when `before` ended outside any group and with no blank (so the
  // blank starting `tail` ends its last element exactly where the walk of
  // `before` alone did), or when `before` is empty.
  auto blank = [](char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; };
  if (!before.empty()) {
    if (r->open_end || blank(before.back()) || tail.empty() || tail[0] != ' ') return false;
  } else if (!r->spans.empty()) {
    return false;
  }
  // The common tail, one word holding nothing the splitter acts on, is one
  // slice of the text.
  size_t skip = before.empty() ? 0 : 1;
  std::string_view word = tail.substr(skip);
  size_t off = before.size() + skip;
  if (!word.empty() && off <= UINT32_MAX && word.size() < kListOwned &&
      std::none_of(word.begin(), word.end(), is_special)) {
    if (word[0] == '[') r->same_as_tokens = false;
    r->spans.push_back({static_cast<uint32_t>(off), static_cast<uint32_t>(word.size())});
    return true;
  }
  read_into(r, tail, before.size());
  return true;
}

void ListWriter::forget() {
  free_list_reading(r_);
  r_ = nullptr;
  following_ = false;
}

void ListWriter::reserve(size_t pieces) {
  if (!following_) return;
  if (!r_) r_ = new ListReading;
  r_->spans.reserve(pieces);
}

void ListWriter::note(size_t start) {
  if (!following_) return;
  const size_t end = out_.size();
  if (start >= end || end > UINT32_MAX || !follows_last(start)) return forget();
  const char* p = out_.data() + start;
  const size_t n = end - start;
  bool backslash = false;
  ListSpan span{static_cast<uint32_t>(start), static_cast<uint32_t>(n)};
  if (p[0] == '{') {
    // One brace group: its closing brace must end the piece.
    int depth = 0;
    size_t i = 0;
    for (; i < n; i++) {
      char c = p[i];
      if (c == '{') {
        depth++;
      } else if (c == '}') {
        if (--depth == 0) break;
      } else if (c == '\\') {
        backslash = true;
      }
    }
    if (i + 1 != n) return forget();
    span = {span.off + 1, span.len - 2};
  } else {
    // A bare word: nothing in it the splitter acts on; a bracket section
    // at its start for the tokeniser.
    backslash = p[0] == '[';
    for (size_t i = 0; i < n; i++) {
      if (!is_special(p[i])) continue;
      if (p[i] != '\\') return forget();
      backslash = true;
    }
  }
  if (!r_) r_ = new ListReading;
  if (backslash) r_->same_as_tokens = false;
  r_->spans.push_back(span);
  end_ = end;
  any_ = true;
}

void ListWriter::note_list(size_t start, const ListReading& r, size_t from) {
  if (!following_) return;
  size_t end = out_.size();
  auto blank = [](char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; };
  // The piece must begin and end with no blank, so the splitter's walk of
  // the whole text crosses each border exactly as it ends and begins the
  // walks of the pieces; an open group would run on past it.
  if (start >= end || end > UINT32_MAX || !follows_last(start) || r.open_end || blank(out_[start]) ||
      blank(out_[end - 1]))
    return forget();
  // Every slice lies inside the piece, so its offset moves by start - from
  // and stays below `end`.
  if (!r_) r_ = new ListReading;
  size_t owned_base = r_->owned.size();
  for (const ListSpan& sp : r.spans) {
    if (sp.len == kListOwned) {
      r_->spans.push_back({static_cast<uint32_t>(owned_base + sp.off), kListOwned});
    } else if (sp.len == 0) {
      r_->spans.push_back({static_cast<uint32_t>(start), 0});
    } else {
      r_->spans.push_back({static_cast<uint32_t>(sp.off - from + start), sp.len});
    }
  }
  r_->owned.insert(r_->owned.end(), r.owned.begin(), r.owned.end());
  r_->quote_eol = r_->quote_eol || r.quote_eol;
  r_->same_as_tokens = r_->same_as_tokens && r.same_as_tokens;
  end_ = end;
  any_ = true;
}

void ListWriter::element(std::string_view element) {
  if (!out_.empty()) out_.push_back(' ');
  size_t start = out_.size();
  element_append(out_, element);
  note(start);
}

ListReading* ListWriter::take_reading() {
  if (following_ && (any_ ? end_ != out_.size() : !out_.empty())) forget();
  if (following_ && !r_) r_ = new ListReading;
  ListReading* r = r_;
  r_ = nullptr;
  following_ = false;
  return r;
}

namespace {

template <typename Emit>
void tokenise_walk(std::string_view text, std::string* notices, Emit emit) {
  size_t i = 0, n = text.size();
  auto blank = [](char c) { return c == '\t' || c == ' ' || c == '\r' || c == '\n'; };
  while (i < n && blank(text[i])) i++;
  // The pending element: a bracket section and whatever bare word follows it
  // directly.
  std::string cur;
  auto flush = [&]() {
    if (!cur.empty()) emit(std::move(cur));
    cur.clear();
  };
  while (i < n) {
    char c = text[i];
    if (c == '"') {
      // A quoted element is emitted even when empty; escapes stay as they are.
      flush();
      i++;
      std::string q;
      while (i < n && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < n) {
          q.push_back(text[i]);
          q.push_back(text[i + 1]);
          i += 2;
          continue;
        }
        q.push_back(text[i++]);
      }
      if (i < n) i++;  // closing quote
      emit(std::move(q));
      continue;
    }
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n') {
      flush();
      i += 2;
      continue;
    }
    if (c == '\r' || c == '\n') {
      i++;
      continue;
    }
    if (c == ' ' || c == '\t') {
      flush();
      i++;
      continue;
    }
    if (c == '{') {
      // A braced element runs to the matching brace and is emitted even
      // when empty; inner braces and escapes are kept.
      flush();
      int depth = 1;
      i++;
      std::string g;
      while (i < n) {
        char d = text[i];
        if (d == '\\' && i + 1 < n) {
          g.push_back(d);
          g.push_back(text[i + 1]);
          i += 2;
          continue;
        }
        if (d == '{') depth++;
        if (d == '}' && --depth == 0) break;
        g.push_back(d);
        i++;
      }
      if (i < n) i++;  // closing brace
      emit(std::move(g));
      continue;
    }
    if (c == '[') {
      int depth = 1;
      size_t s = ++i;
      while (i < n) {
        if (text[i] == '[') depth++;
        if (text[i] == ']' && --depth == 0) break;
        i++;
      }
      std::string_view sect = text.substr(s, i - s);
      if (i < n) i++;
      std::string line = "TclTokenised3() added square bracket sect '";
      line.append(sect);
      line += "'\r\n";
      if (notices) notices->append(line);
      cur.push_back('{');
      cur.append(sect);
      cur.push_back('}');
      continue;
    }
    // A bare word runs to the next tab, CR, LF or space; backslash pairs are
    // kept, and quotes, braces and brackets inside it are ordinary.
    while (i < n && !blank(text[i])) {
      if (text[i] == '\\' && i + 1 < n) {
        cur.push_back(text[i]);
        cur.push_back(text[i + 1]);
        i += 2;
        continue;
      }
      cur.push_back(text[i++]);
    }
    // A word that ends the text stays pending for the final trim.
    if (i < n) flush();
  }
  while (!cur.empty() && blank(cur.back())) cur.pop_back();
  flush();
}

}  // namespace

std::vector<std::string> tokenise_list(std::string_view text, std::string* notices) {
  std::vector<std::string> out;
  tokenise_walk(text, notices, [&](std::string&& s) { out.push_back(std::move(s)); });
  return out;
}

size_t count_tokenised(std::string_view text, std::string* notices) {
  size_t n = 0;
  tokenise_walk(text, notices, [&](std::string&&) { n++; });
  return n;
}

std::vector<std::string> queue_split(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0, n = text.size();
  auto push = [&](std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    if (!s.empty()) out.push_back(std::move(s));
  };
  while (i < n) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      i++;
      continue;
    }
    std::string cur;
    if (c == '{') {
      int depth = 1;
      i++;
      while (i < n) {
        if (text[i] == '{') depth++;
        if (text[i] == '}' && --depth == 0) break;
        cur.push_back(text[i++]);
      }
      if (i < n) i++;
    } else if (c == '"') {
      i++;
      while (i < n && text[i] != '"') cur.push_back(text[i++]);
      if (i < n) i++;
    } else {
      while (i < n && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        cur.push_back(text[i++]);
    }
    push(std::move(cur));
  }
  return out;
}

void list_append_word(std::string& out, std::string_view word) {
  if (word.empty()) {
    out += "{}";
  } else if (word[0] == '{') {
    out.append(word);
  } else if (word.find_first_of(" \t") != std::string_view::npos) {
    out.push_back('{');
    out.append(word);
    out.push_back('}');
  } else {
    out.append(word);
  }
}

std::string list_join(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); i++) {
    if (i) out.push_back(' ');
    list_append_word(out, words[i]);
  }
  return out;
}

void element_append(std::string& out, std::string_view element) {
  if (element.empty()) {
    out += "{}";
  } else if (element.find_first_of(" \t") != std::string_view::npos) {
    out.push_back('{');
    out.append(element);
    out.push_back('}');
  } else {
    out.append(element);
  }
}

namespace {

// Brace balance of a word as the splitters read it inside braces: never
// below zero and zero at the end. The tokeniser skips backslash pairs.
bool braces_balanced(std::string_view w, bool skip_pairs) {
  int depth = 0;
  for (size_t i = 0; i < w.size(); i++) {
    char c = w[i];
    if (skip_pairs && c == '\\' && i + 1 < w.size()) {
      i++;
      continue;
    }
    if (c == '{') depth++;
    if (c == '}' && --depth < 0) return false;
  }
  return depth == 0;
}

// A double quote the tokeniser would take as the end of a quoted element.
bool has_bare_quote(std::string_view w) {
  for (size_t i = 0; i < w.size(); i++) {
    if (w[i] == '\\' && i + 1 < w.size()) {
      i++;
      continue;
    }
    if (w[i] == '"') return true;
  }
  return false;
}

// An odd run of backslashes at the end pairs with the closing delimiter.
bool ends_in_lone_backslash(std::string_view w) {
  size_t n = 0;
  while (n < w.size() && w[w.size() - 1 - n] == '\\') n++;
  return n % 2 == 1;
}

void wrap(std::string& out, std::string_view w, char open, char close) {
  out.push_back(open);
  out.append(w);
  out.push_back(close);
}

}  // namespace

void exact_append(std::string& out, std::string_view w) {
  if (w.empty()) {
    out += "{}";
    return;
  }
  bool lone = ends_in_lone_backslash(w);
  if (!lone && w[0] != '[' && w.find_first_of(" \t\r\n{}\"") == std::string_view::npos) {
    out.append(w);
    return;
  }
  // Forms both splitters read back first, then forms only the tokeniser
  // (which dictionaries use) reads back.
  if (!lone && braces_balanced(w, true) && braces_balanced(w, false)) return wrap(out, w, '{', '}');
  if (!lone && w.find('"') == std::string_view::npos) return wrap(out, w, '"', '"');
  if (!lone && braces_balanced(w, true)) return wrap(out, w, '{', '}');
  if (!lone && !has_bare_quote(w)) return wrap(out, w, '"', '"');
  wrap(out, w, '{', '}');
}

void list_append_exact(std::string& out, std::string_view element, bool group) {
  if (group && !element.empty() && element[0] != '[' &&
      element.find_first_of(" \t\r\n{}\"\\") == std::string_view::npos) {
    out.push_back('{');
    out.append(element);
    out.push_back('}');
    return;
  }
  exact_append(out, element);
}
