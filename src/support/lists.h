// List texts: the three splitters the list commands use, and the two ways
// elements are quoted when a list is built. A list is plain text; these
// functions only read and write text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The list splitter. Tabs at depth 0 outside quotes are dropped; braces and
// double quotes group; with keep_empty an empty group ending the text or a
// line is kept. `quote_eol` (when given) is raised when a closing double
// quote is directly followed by CR or LF.
std::vector<std::string> list_split(std::string_view text, bool keep_empty, bool* quote_eol = nullptr);
size_t list_count(std::string_view text, bool keep_empty);

// A text's reading by the list splitter (keep-empty), kept so that a list
// read again and again is split once. Most elements are slices of the text
// (offset and length); an element whose bytes are not one run of the text
// (quotes or braces inside it, tabs dropped from it) is kept as its own
// string, with length kListOwned and its index in `owned` as offset.
constexpr uint32_t kListOwned = UINT32_MAX;
struct ListSpan {
  uint32_t off;
  uint32_t len;
};
struct ListReading {
  std::vector<ListSpan> spans;
  std::vector<std::string> owned;
  bool quote_eol = false;  // as list_split's quote_eol
  bool open_end = false;   // the text ended inside braces or double quotes
  // The list tokeniser reads these same elements from the text and has no
  // notice to make, so commands that split with the tokeniser may use the
  // reading. False when the text has a tab, double quote or backslash
  // between its first and last element, a brace group touching another
  // character, a bare element beginning with "[" or an open group.
  bool same_as_tokens = true;
  size_t size() const { return spans.size(); }
  // Element i of the reading of `text` (the text it was read from).
  std::string_view element(std::string_view text, size_t i) const {
    const ListSpan& s = spans[i];
    return s.len == kListOwned ? std::string_view(owned[s.off]) : std::string_view(text.data() + s.off, s.len);
  }
};
// A new reading of `text`; free it with free_list_reading.
ListReading* read_list(std::string_view text);
// Make *r the reading of `text`, keeping the room it has.
void reread_list(ListReading* r, std::string_view text);
ListReading* copy_list_reading(const ListReading& r);
void free_list_reading(ListReading* r);
// Make *r, the reading of `before`, the reading of `before` followed by
// `tail`; false (r unchanged) when that is not simply the reading of `tail`
// added to it, and the whole text must be read again.
bool extend_list_reading(ListReading* r, std::string_view before, std::string_view tail);

// A list text written piece by piece with its reading, so that the command
// reading the text next finds it read. Each piece is an element written in
// some quoting, or a whole list text with its reading; pieces are
// separated by one space. A piece that reads back as one slice of the text
// (a word holding nothing the splitter acts on, or one brace group) adds
// that slice to the reading; after anything else (or bytes written and not
// noted) the writer gives no reading and the text is read when it is used.
class ListWriter {
 public:
  // With `follow` false the writer only writes.
  explicit ListWriter(bool follow = true) : following_(follow) {}
  ~ListWriter() {
    if (r_) free_list_reading(r_);
  }
  ListWriter(const ListWriter&) = delete;
  ListWriter& operator=(const ListWriter&) = delete;
  // The text written so far. Bytes may be written into it directly; each
  // piece so written is then noted with note().
  std::string& text() { return out_; }
  // Room for the reading of this many pieces.
  void reserve(size_t pieces);
  // The piece text()[start, end) was written: one element.
  void note(size_t start);
  // The piece text()[start, end) was written: a list text whose reading is
  // `r`, with the piece at offset `from` of the text `r` was read from (the
  // bytes of that text before and after the piece are blanks).
  void note_list(size_t start, const ListReading& r, size_t from);
  // The separating space unless nothing is written yet, then `element`
  // with element quoting (element_append), noted.
  void element(std::string_view element);
  // Stop following: the text will be read afresh.
  void forget();
  // Whether the reading is still followed.
  bool following() const { return following_; }
  // The reading of text(), or null; the caller frees it.
  ListReading* take_reading();

 private:
  // Whether a piece starting at `start` follows the last one after exactly
  // one separating space (or starts the text).
  bool follows_last(size_t start) const { return any_ ? start == end_ + 1 && out_[end_] == ' ' : start == 0; }
  std::string out_;
  ListReading* r_ = nullptr;  // made with the first piece
  size_t end_ = 0;            // where the last noted piece ended
  bool any_ = false;          // a piece was noted
  bool following_ = true;
};

// The list tokeniser: keeps backslash pairs, braces a bracketed section
// (appending a notice line naming the section to *notices when given),
// emits empty quoted or braced elements. A bare word runs to the next blank;
// a lone CR or LF between elements is skipped. The interpreter's
// list_tokenise (interp/tokenise.h) prints the notices.
std::vector<std::string> tokenise_list(std::string_view text, std::string* notices);
size_t count_tokenised(std::string_view text, std::string* notices);

// The queue splitter: white space separates, braces and double quotes group,
// elements trimmed of trailing blanks, empty elements dropped.
std::vector<std::string> queue_split(std::string_view text);

// The list quoting rule for one word: "{}" for empty, as it stands when it
// begins with "{", braced when it holds a space or a tab.
void list_append_word(std::string& out, std::string_view word);
std::string list_join(const std::vector<std::string>& words);
// Element quoting used when a list is rebuilt from split elements: "{}" for
// empty, braced when it holds a space or a tab, otherwise as it stands.
void element_append(std::string& out, std::string_view element);
// Quoting that both splitters undo exactly, for texts that must split back
// into the same elements (dictionary texts): a word is written as it
// stands, in braces or in double quotes, whichever gives it back unchanged.
// A word that no form can protect (unbalanced braces together with a double
// quote, or a trailing lone backslash) is braced.
void exact_append(std::string& out, std::string_view word);
// The same for texts that become list elements elsewhere (file names, CSV
// fields); with `group` a plain element is braced too.
void list_append_exact(std::string& out, std::string_view element, bool group);
