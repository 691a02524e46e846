// The list reading beside the splitters: when it says the tokeniser reads
// the same elements, the tokeniser does; a reading extended by a tail says
// what a fresh reading says; a list written with ListWriter comes with the
// reading the splitter makes of it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/lists.h"

namespace {

using Reading = std::unique_ptr<ListReading, void (*)(ListReading*)>;
// The deleter is a plain function pointer, so it has to be given each time a Reading is built; the
// Reading then owns the result and frees it.
Reading read(std::string_view text) { return Reading(read_list(text), free_list_reading); }

// A reading gives its elements against a text passed in, so `text` must be the very text it was
// made from or has been extended to.
std::vector<std::string> elements(const ListReading& r, std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < r.size(); i++) out.emplace_back(r.element(text, i));
  return out;
}

// Every text of up to `len` characters from `alphabet`, passed to `check`.
template <typename Check>
void every_text(std::string_view alphabet, size_t len, Check check) {
  // Works like an odometer whose position 0 turns fastest: digit[k] is the index in the alphabet
  // of text[k], and the two change together. For "ab" and len 2 the order is "", a, b, aa, ba, ab,
  // bb.
  std::string text;
  std::vector<size_t> digit;
  for (;;) {
    check(text);
    size_t k = 0;
    while (k < digit.size() && digit[k] + 1 == alphabet.size()) {
      digit[k] = 0;
      text[k] = alphabet[0];
      k++;
    }
    // Every position has wrapped, so all texts of this length are done. The wrap has reset them to
    // the first letter, so adding one more starts the next length at its first text.
    if (k == digit.size()) {
      if (k == len) return;
      digit.push_back(0);
      text.push_back(alphabet[0]);
    } else {
      text[k] = alphabet[++digit[k]];
    }
  }
}

TEST(ListReading, SameAsTokensHoldsWhereTheTokeniserAgrees) {
  size_t agreeing = 0;
  auto check = [&](const std::string& text) {
    Reading r = read(text);
    // The promise runs one way: a reading that answers false claims nothing about the tokeniser.
    // The count below shows that enough texts got past this line for the test to mean something.
    if (!r->same_as_tokens) return;
    agreeing++;
    std::string notices;
    EXPECT_EQ(tokenise_list(text, &notices), elements(*r, text)) << "[" << text << "]";
    EXPECT_EQ(notices, "") << "[" << text << "]";
  };
  // Ten characters up to length 6 make 1,111,111 texts; the seven below up to length 7 make
  // 960,800.
  every_text("a {}\"\\[\t\n\r", 6, check);
  every_text("a {}[]\n", 7, check);
  EXPECT_GT(agreeing, 10000u);
}

TEST(ListReading, SameAsTokensOnTypicalLists) {
  struct {
    const char* text;
    bool same;
  } const cases[] = {
      {"a b c", true},     {"{a b} c {}", true}, {"a}b {x {y}}", true}, {"x[y] {[z]}", true},
      {" a\r\nb\n", true}, {"\ta b\t", true},    {"a\tb", false},       {"\"a\" b", false},
      {"a\\ b", false},    {"{a\\}}", false},    {"{a}b", false},       {"a{b}", false},
      {"{}{}", false},     {"[x] y", false},     {"{open", false},      {"a [b]", false},
  };
  // Position matters as well as the character: a tab at either end leaves the answer true but one
  // inside a word does not, and a bracket may stand inside a word but not begin it.
  for (const auto& c : cases) EXPECT_EQ(read(c.text)->same_as_tokens, c.same) << c.text;
}

TEST(ListReading, ExtendedReadingIsTheFreshReading) {
  const char* const befores[] = {"", "a", "{a b}", "x[y]", "a\\b", "{a}b", "\"q\"", "a {}"};
  const char* const tails[] = {" c", " [c]", " {c d}", " c\\d", " {c}d", " \"c\"", " c\td", " {}", " {"};
  for (const char* before : befores) {
    for (const char* tail : tails) {
      std::string_view tv = tail;
      // The blank that starts each tail separates it from what stands before; after an empty text
      // there is nothing to separate.
      if (!*before) tv.remove_prefix(1);
      Reading r = read(before);
      // Extending may be refused, and then there is no extended reading to compare, so the pair is
      // skipped.
      if (!extend_list_reading(r.get(), before, tv)) continue;
      std::string whole = std::string(before) + std::string(tv);
      Reading fresh = read(whole);
      EXPECT_EQ(elements(*r, whole), elements(*fresh, whole)) << whole;
      EXPECT_EQ(r->same_as_tokens, fresh->same_as_tokens) << whole;
      EXPECT_EQ(r->open_end, fresh->open_end) << whole;
    }
  }
}

TEST(ListReading, ReadAgainInPlaceIsTheFreshReading) {
  const char* const texts[] = {"a {b c}", "\"q\"\r\nx", "{open", "x[y] \\z", "", "a\tb {} {}"};
  for (const char* before : texts) {
    for (const char* text : texts) {
      // Rereading overwrites the reading, so each pair starts from a new one. What "{open" or a
      // quoted word left behind must not show after the second text is read.
      Reading r = read(before);
      reread_list(r.get(), text);
      Reading fresh = read(text);
      EXPECT_EQ(elements(*r, text), elements(*fresh, text)) << before << " -> " << text;
      EXPECT_EQ(r->same_as_tokens, fresh->same_as_tokens) << before << " -> " << text;
      EXPECT_EQ(r->quote_eol, fresh->quote_eol) << before << " -> " << text;
      EXPECT_EQ(r->open_end, fresh->open_end) << before << " -> " << text;
    }
  }
}

// The writer's reading, when it gives one, is the splitter's reading of
// the text written, with the same answer about the tokeniser.
bool expect_fresh(ListWriter& w, const std::string& what) {
  std::string text = w.text();
  Reading r(w.take_reading(), free_list_reading);
  // No reading is an allowed answer, not a failure; callers add up the results to see how often
  // one came.
  if (!r) return false;
  Reading fresh = read(text);
  EXPECT_EQ(elements(*r, text), elements(*fresh, text)) << what << " -> [" << text << "]";
  EXPECT_EQ(r->same_as_tokens, fresh->same_as_tokens) << what << " -> [" << text << "]";
  EXPECT_EQ(r->quote_eol, fresh->quote_eol) << what;
  return true;
}

TEST(ListWriter, ElementsComeWithTheirReading) {
  size_t followed = 0;
  // Nine characters up to length 5 give 66,430 elements, each written between plain, empty and
  // braced neighbours.
  every_text("a {}\"\\[\t\n", 5, [&](const std::string& e) {
    for (const char* other : {"x", "", "{y z}"}) {
      ListWriter w;
      w.element(other);
      w.element(e);
      w.element(other);
      std::string text = w.text();
      Reading r(w.take_reading(), free_list_reading);
      if (!r) continue;
      followed++;
      Reading fresh = read(text);
      EXPECT_EQ(elements(*r, text), elements(*fresh, text)) << "[" << e << "] -> [" << text << "]";
      EXPECT_EQ(r->same_as_tokens, fresh->same_as_tokens) << "[" << text << "]";
    }
  });
  EXPECT_GT(followed, 1000u);
  // Plain and braced elements are always followed.
  ListWriter w;
  for (const char* e : {"a", "", "b c", "{d}", "x}y", "p\tq"}) w.element(e);
  Reading r(w.take_reading(), free_list_reading);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->size(), 6u);
}

TEST(ListWriter, PiecesWrittenDirectly) {
  struct {
    std::vector<const char*> pieces;
    bool followed;
  } const cases[] = {
      {{"a", "{b c}", "d}"}, true}, {{"{a} b"}, false}, {{"a", ""}, false},      {{"a b"}, false},
      {{"\"q\""}, false},           {{"{a}b"}, false},  {{"[x]", "y\\z"}, true},
  };
  for (const auto& c : cases) {
    ListWriter w;
    std::string what;
    for (const char* p : c.pieces) {
      if (!w.text().empty()) w.text().push_back(' ');
      // Taken after the blank, so it points at the first byte of the piece, and note() comes once
      // the bytes are in place. For "a", "{b c}", "d}" the starts are 0, 2 and 8. One note stands
      // for one element, which is why "{a} b" noted as a single piece is not followed.
      size_t start = w.text().size();
      w.text() += p;
      w.note(start);
      what += std::string("|") + p;
    }
    std::string text = w.text();
    Reading r(w.take_reading(), free_list_reading);
    EXPECT_EQ(r != nullptr, c.followed) << what;
    if (r) {
      EXPECT_EQ(elements(*r, text), elements(*read(text), text)) << what;
    }
  }
  // Bytes added after the last noted piece end the following.
  ListWriter w;
  w.element("a");
  w.text() += " b";
  EXPECT_EQ(w.take_reading(), nullptr);
}

TEST(ListWriter, WholeListsJoinTheirReadings) {
  const char* const lists[] = {"a b",       "{a b} c", " x\t",  "\"q\" r", "a\tb", "{} {}", "p\\q [r]",
                               "\"x\"\r\n", "{open",   "\r\ny", "x {}",    "{a}b", "}"};
  size_t followed = 0;
  for (const char* first : lists) {
    for (const char* second : lists) {
      ListWriter w;
      std::string what;
      for (const char* list : {first, "m", second}) {
        std::string_view t = list;
        // Blanks and tabs are cut from both ends, but line ends stay. `from` counts what was cut
        // in front.
        size_t from = 0;
        while (from < t.size() && (t[from] == ' ' || t[from] == '\t')) from++;
        size_t to = t.size();
        while (to > from && (t[to - 1] == ' ' || t[to - 1] == '\t')) to--;
        if (!w.text().empty()) w.text().push_back(' ');
        size_t start = w.text().size();
        w.text().append(t.substr(from, to - from));
        Reading r = read(list);
        // The reading was made from the uncut list, so its positions are off by `from`. With "
        // x\t" after "a b" and "m", start is 6 and from is 1: the x at 1 in the list lands at 6 +
        // 1 - 1 = 6.
        w.note_list(start, *r, from);
        what += std::string("|") + list;
      }
      followed += expect_fresh(w, what);
    }
  }
  // Out of 169 pairs, enough must yield a reading that the comparisons are not empty.
  EXPECT_GT(followed, 50u);
}

}  // namespace
