// The words of a command as its handler receives them: a view of values.
// Each word is a Text, so its length travels with it (a value holding a NUL
// byte reaches the handler whole) and so do the readings it carries: the
// integer a counter read, the list slices a list command made. A word that
// is a variable's value shares that value's buffer and readings; a literal
// word of a script is the script's own Text, kept with the compiled script,
// so a reading made by one run of a command is there for the next.
//
// The words belong to the evaluator for the length of the call: a handler
// copies what it keeps (copying a Text shares its buffer, which is cheap).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.h"

class Words {
 public:
  Words() = default;
  Words(const Text* const* words, int count) : w_(words), n_(count) {}

  int size() const { return n_; }
  bool empty() const { return n_ == 0; }
  // Word i as a value (0 <= i < size()).
  const Text& operator[](int i) const { return *w_[i]; }
  // Word i as a terminated text, for code that wants a C string; a NUL
  // byte inside ends it there, so length-aware code reads operator[].
  const char* c(int i) const { return w_[i]->c_str(); }
  std::string_view view(int i) const { return *w_[i]; }
  // The words from `first` on: a command handing its tail to another.
  Words from(int first) const { return first >= n_ ? Words(w_ + n_, 0) : Words(w_ + first, n_ - first); }
  // The first `count` words.
  Words first(int count) const { return Words(w_, count < n_ ? count : n_); }
  const Text* const* data() const { return w_; }

 private:
  const Text* const* w_ = nullptr;
  int n_ = 0;
};

// A word holds its NUL bytes whole, but the system reads a name only up to
// the first one. A name, path or command line holding one would reach the
// system cut short and name something else, so it names nothing: each
// command answers as for a name the system refuses.
inline bool holds_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// A short list of words made by a command for another command (a function
// of another family taking Words): the values and the pointers beside them.
// A word given as a value is shared (with its readings), any other text
// copied.
inline Text word_value(const Text& t) { return t; }
inline Text word_value(std::string_view s) { return Text(s); }

template <size_t N>
struct WordArray {
  Text values[N];
  const Text* ptrs[N];
  template <class... S>
  explicit WordArray(const S&... s) : values{word_value(s)...} {
    for (size_t i = 0; i < N; i++) ptrs[i] = &values[i];
  }
  Words words(size_t count = N) const { return Words(ptrs, static_cast<int>(count < N ? count : N)); }
  operator Words() const { return words(); }
};
template <class... S>
WordArray(const S&...) -> WordArray<sizeof...(S)>;

// A list of words of any length made at run time (the tail of a command
// with words put before it, the elements of a list run as a command).
struct WordVec {
  std::vector<Text> values;
  void push(std::string_view s) { values.emplace_back(s); }
  void push(const Text& t) { values.push_back(t); }
  size_t size() const { return values.size(); }
  // The view; valid until the next push.
  Words words() {
    ptrs.resize(values.size());
    for (size_t i = 0; i < values.size(); i++) ptrs[i] = &values[i];
    return Words(ptrs.data(), static_cast<int>(ptrs.size()));
  }

 private:
  std::vector<const Text*> ptrs;
};

// Decode "\r", "\n", "\t" and backslash-quoted bytes in place; returns the
// new length.
size_t unescape(char* text, size_t length);
void unescape(std::string& text);
// Join words as a list: one word as it is; otherwise blanks between, "{}"
// for an empty word, braces around a word holding a blank.
std::string join_words(Words words);
