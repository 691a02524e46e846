// What the list commands offer other files: a command word read as a list
// through its list reading, and a list result written with its reading.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interp/interp.h"
#include "support/lists.h"
#include "support/text.h"

// A list text with its reading (support/lists.h). `hold` keeps alive what
// the reading and the text live in when the word alone does not.
struct ListRef {
  std::string_view text;
  const ListReading* reading;
  std::shared_ptr<const void> hold;
  size_t size() const { return reading->size(); }
  std::string_view at(size_t i) const { return reading->element(text, i); }
  bool quote_eol() const { return reading->quote_eol; }
};

// Any text that is no command word, through the last few texts read.
ListRef text_list(Interp* interp, std::string_view text);
// A command word as a list (the list splitter's reading, keep-empty). A
// long word's reading is kept on its buffer for the next command that sees
// the same value; a short word is read through the interpreter's last few
// texts read. Valid while the caller's words are: the buffer a reading is
// made on stays unchanged while the word holds it, since a write to a
// shared buffer copies it first. Inlined into every list command, where a
// kept reading is the common case.
[[gnu::always_inline]] inline ListRef word_list(Interp* interp, const Text& word) {
  if (const ListReading* kept = word.kept_list_reading()) return {word, kept, nullptr};
  const std::string& text = word.str();
  if (text.size() < Text::kShareMin) return text_list(interp, text);
  return {text, &buffer_list_reading(word.buffer()), nullptr};
}
// The same, holding the word's buffer too, for a caller that runs scripts
// while it reads the elements (a variable changed meanwhile is copied first
// and this reading stays right).
ListRef held_word_list(Interp* interp, const Text& word);

// The elements the list tokeniser reads from a word: the word's list
// reading when the tokeniser reads the same from it (no tokenising), else
// the tokeniser's own elements (and its notices printed, as always).
class TokenList {
 public:
  size_t size() const { return by_reading_ ? ref_.size() : own_.size(); }
  std::string_view at(size_t i) const { return by_reading_ ? ref_.at(i) : std::string_view(own_[i]); }
  // The splitter's reading of the whole word (true of the text in any case).
  const ListRef& reading() const { return ref_; }

 private:
  friend TokenList word_tokens(Interp*, const Text&, bool);
  ListRef ref_{{}, nullptr, nullptr};
  std::vector<std::string> own_;
  bool by_reading_ = false;
};
// `held` as for held_word_list.
TokenList word_tokens(Interp* interp, const Text& word, bool held = false);

// The writer's text as a value that keeps the reading written with it.
Text written_list(ListWriter& w);
// The same made the interpreter's result (a text without a reading is
// copied into the result's own buffer).
void set_list_result(Interp* interp, ListWriter& w);
