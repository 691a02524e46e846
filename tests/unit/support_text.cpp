#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include <string>
#include <vector>

#include "support/lists.h"
#include "support/text.h"

namespace {

// Every way of changing a value leaves its copies as they were.
TEST(Text, CopyOnWriteKeepsCopiesIntact) {
  struct Change {
    const char* what;
    void (*apply)(Text&);
    const char* expect;
  };
  const Change changes[] = {
      {"append", [](Text& t) { t += "def"; }, "abcdef"}, {"push_back", [](Text& t) { t.push_back('!'); }, "abc!"},
      {"assign", [](Text& t) { t.assign("xy"); }, "xy"}, {"clear", [](Text& t) { t.clear(); }, ""},
      {"resize", [](Text& t) { t.resize(1); }, "a"},     {"mut", [](Text& t) { t.mut()[0] = 'A'; }, "Abc"},
      {"pop_back", [](Text& t) { t.pop_back(); }, "ab"}, {"assign_int", [](Text& t) { t.assign_int(-42); }, "-42"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    Text original("abc");
    Text copy = original;
    EXPECT_TRUE(copy.shares(original));
    c.apply(copy);
    EXPECT_EQ(copy.str(), c.expect);
    EXPECT_EQ(original.str(), "abc");
    EXPECT_FALSE(copy.shares(original));
  }
}

// A value nobody else holds is changed in its own buffer.
TEST(Text, UnsharedChangeStaysInPlace) {
  Text t("abc");
  const std::string* buffer = t.buffer().get();
  t += "d";
  t.assign("xyz");
  EXPECT_EQ(t.buffer().get(), buffer);
  EXPECT_EQ(t.str(), "xyz");
}

// The empty value has no buffer; reading it never follows a null pointer.
TEST(Text, EmptyValueReadsSafely) {
  const Text empties[] = {Text(), Text(""), Text(static_cast<const char*>(nullptr)), Text(std::string())};
  for (const Text& e : empties) {
    EXPECT_TRUE(e.empty());
    EXPECT_EQ(e.size(), 0u);
    EXPECT_EQ(e.front(), '\0');
    EXPECT_EQ(e.back(), '\0');
    EXPECT_EQ(e[0], '\0');
    EXPECT_STREQ(e.c_str(), "");
    EXPECT_EQ(e.begin(), e.end());
    EXPECT_EQ(e.find('a'), std::string::npos);
    EXPECT_EQ(e, "");
  }
  Text cleared("x");
  cleared.clear();
  EXPECT_EQ(cleared.front(), '\0');
  EXPECT_EQ(cleared[0], '\0');
  Text grown;
  grown.push_back('q');
  EXPECT_EQ(grown.str(), "q");
}

// The integer reading is kept beside the text and dropped by every change.
TEST(Text, IntegerReadingFollowsTheText) {
  Text t("123");
  int64_t v = 0;
  EXPECT_TRUE(t.plain_int(&v));
  EXPECT_EQ(v, 123);
  EXPECT_TRUE(t.has_int_reading());
  t += "4";
  EXPECT_FALSE(t.has_int_reading());
  EXPECT_TRUE(t.plain_int(&v));
  EXPECT_EQ(v, 1234);
  t.mut()[0] = 'x';
  EXPECT_FALSE(t.plain_int(&v));
  t.assign_int(-7);
  EXPECT_TRUE(t.has_int_reading());
  EXPECT_TRUE(t.plain_int(&v));
  EXPECT_EQ(v, -7);
  Text copy = t;
  EXPECT_TRUE(copy.plain_int(&v));
  EXPECT_EQ(v, -7);
  copy.assign("0x10");
  EXPECT_FALSE(copy.plain_int(&v));
  EXPECT_TRUE(t.plain_int(&v));
  EXPECT_EQ(v, -7);
  // Only "-" and up to 18 digits read as a plain integer.
  const char* not_plain[] = {"", "-", "+1", " 1", "1.0", "1234567890123456789", "1e3"};
  for (const char* s : not_plain) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(Text(s).plain_int(&v));
  }
  Text wide;
  wide.assign_int(INT64_MIN);
  EXPECT_EQ(wide.str(), "-9223372036854775808");
  EXPECT_FALSE(wide.plain_int(&v));
}

// ---- the kept list reading ---------------------------------------------------

// The elements of a Text through its buffer's list reading.
std::vector<std::string> read_elements(const Text& t, bool* quote_eol) {
  std::vector<std::string> out;
  *quote_eol = false;
  if (!t.buffer()) return out;
  const ListReading& r = buffer_list_reading(t.buffer());
  for (size_t i = 0; i < r.size(); i++) out.emplace_back(r.element(t, i));
  *quote_eol = r.quote_eol;
  return out;
}

void expect_reads_as_splitter(const Text& t) {
  bool qe = false, want_qe = false;
  std::vector<std::string> got = read_elements(t, &qe);
  EXPECT_EQ(got, list_split(t, true, &want_qe)) << "text: [" << t.str() << "]";
  EXPECT_EQ(qe, want_qe) << "text: [" << t.str() << "]";
}

// Texts the splitter reads in every odd way it has: groups joined to words,
// tabs dropped, stray and unbalanced braces, quotes next to line ends, empty
// groups, blanks at either end.
const char* const kOddLists[] = {
    "",
    "   ",
    "a",
    "a b c",
    " a  b ",
    "{a b} c",
    "{a}b c",
    "a{b}c",
    "\"a b\" c",
    "a\"b c\"d",
    "\"x\"\r\ny",
    "\"x\"\n",
    "a\tb",
    "\ta b\t",
    "{a\tb}",
    "{}",
    "{} {}",
    "\"\"",
    "a {} b \"\" c",
    "a}b",
    "} {",
    "{a {b c}} d",
    "{unclosed",
    "\"unclosed",
    "a \"b",
    "a\r\nb\n\nc",
    "a \r b",
    "x {y\n} z",
    "\\{ a\\ b",
    "{{}}",
    "a b\t",
    "{a}",
    "\"a\"",
    "a\n",
    "{a} ",
};

TEST(TextList, ReadingIsTheSplittersReading) {
  for (const char* s : kOddLists) expect_reads_as_splitter(Text(s));
}

// lappend's tails after every kind of text: the reading kept (extended or
// dropped) is always the splitter's reading of the new text, and a plain
// append to a plainly ended list extends the reading in place.
TEST(TextList, AppendKeepsAnExactReading) {
  const char* const tails[] = {" c", " {}", " {d e}", " \"q", " {", " }", " a\tb", " \"x y\"", " x\ny"};
  for (const char* base : kOddLists) {
    for (const char* tail : tails) {
      std::string_view tv = tail;
      if (!*base) tv.remove_prefix(1);  // no blank before the first element
      Text t(base);
      bool qe;
      read_elements(t, &qe);
      t.append_list_tail(tv);
      expect_reads_as_splitter(t);
    }
  }
  Text t;
  for (int i = 0; i < 50; i++) t.append_list_tail(i ? " x" : "x");
  ASSERT_NE(t.kept_list_reading(), nullptr);
  EXPECT_EQ(t.kept_list_reading()->size(), 50u);
  Text braced("a {b c}");
  bool qe;
  read_elements(braced, &qe);
  const ListReading* before = braced.kept_list_reading();
  braced.append_list_tail(" d");
  EXPECT_EQ(braced.kept_list_reading(), before);
  expect_reads_as_splitter(braced);
}

// Every other change drops the reading; a copy that shared the buffer keeps
// its own reading, still right for its unchanged text.
TEST(TextList, ChangesDropTheReadingAndCopiesKeepTheirs) {
  struct Change {
    const char* what;
    void (*apply)(Text&);
  };
  const Change changes[] = {
      {"append", [](Text& t) { t += " d"; }},
      {"push_back", [](Text& t) { t.push_back('}'); }},
      {"assign", [](Text& t) { t.assign("x {y"); }},
      {"assign string", [](Text& t) { t = std::string("p q"); }},
      {"clear", [](Text& t) { t.clear(); }},
      {"resize", [](Text& t) { t.resize(3); }},
      {"mut", [](Text& t) { t.mut()[0] = '{'; }},
      {"pop_back", [](Text& t) { t.pop_back(); }},
      {"assign_int", [](Text& t) { t.assign_int(7); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    for (bool shared : {false, true}) {
      Text t("a {b c} d");
      bool qe;
      read_elements(t, &qe);
      ASSERT_NE(t.kept_list_reading(), nullptr);
      Text copy;
      if (shared) copy = t;
      c.apply(t);
      EXPECT_EQ(t.kept_list_reading(), nullptr);
      expect_reads_as_splitter(t);
      if (shared) {
        EXPECT_EQ(copy.str(), "a {b c} d");
        EXPECT_NE(copy.kept_list_reading(), nullptr);
        expect_reads_as_splitter(copy);
      }
    }
  }
  // A shared list that grows by a list tail takes a copy of the reading.
  Text a("x y");
  bool qe;
  read_elements(a, &qe);
  Text b = a;
  b.append_list_tail(" z");
  ASSERT_NE(b.kept_list_reading(), nullptr);
  EXPECT_EQ(b.kept_list_reading()->size(), 3u);
  EXPECT_EQ(a.kept_list_reading()->size(), 2u);
  expect_reads_as_splitter(a);
  expect_reads_as_splitter(b);
}

// A number assigned to a value writes its text only when the text is read,
// and every way of reading it gives the decimal text at once.
TEST(Text, NumberTextIsWrittenWhenRead) {
  const int64_t cases[] = {0,         7,        -7, 999999999999999999, -999999999999999999, 1000000000000000000,
                           INT64_MIN, INT64_MAX};
  for (int64_t v : cases) {
    SCOPED_TRACE(v);
    const std::string want = std::to_string(v);
    const bool plain = v > -1000000000000000000 && v < 1000000000000000000;
    Text t("an old text that the number replaces");
    Text other = t;  // shares the old buffer, which must stay intact
    t.assign_int(v);
    EXPECT_TRUE(t.text_pending());
    EXPECT_FALSE(t.empty());
    int64_t got = 0;
    EXPECT_EQ(t.plain_int(&got), plain);
    if (plain) {
      EXPECT_EQ(got, v);
    }
    // A copy takes the number, not a text.
    Text copy = t;
    Text assigned;
    assigned = t;
    Text small;
    small.adopt(t);
    EXPECT_TRUE(copy.text_pending());
    EXPECT_EQ(t.size(), want.size());
    EXPECT_FALSE(t.text_pending());
    EXPECT_EQ(t.str(), want);
    EXPECT_EQ(std::string(copy.c_str()), want);
    EXPECT_EQ(std::string_view(assigned), want);
    EXPECT_EQ(small.front(), want.front());
    EXPECT_EQ(other.str(), "an old text that the number replaces");
    // A change after the number starts from its text.
    copy.append("x");
    EXPECT_EQ(copy.str(), want + "x");
    EXPECT_EQ(copy.plain_int(&got), false);
  }
}

// A real assigned to a value keeps the number and writes "%.15f" when the
// text is read: the same digits as the C library's format, for every kind
// of double.
TEST(Text, RealTextIsWrittenWhenRead) {
  const double cases[] = {0.0,    -0.0,    1.5,     0.1,      -2.675,   1e300, -1e-300, 123456789.123456789,
                          1e15,   5e-16,   4.9e-324, 1.7976931348623157e308, std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), std::nan("")};
  for (double v : cases) {
    char want[400];
    snprintf(want, sizeof want, "%.15f", v);
    SCOPED_TRACE(want);
    Text t;
    t.assign_real(v);
    EXPECT_TRUE(t.text_pending());
    double r = 0;
    ASSERT_TRUE(t.real_reading(&r));
    EXPECT_TRUE(std::isnan(v) ? std::isnan(r) : r == v);
    int64_t i;
    EXPECT_FALSE(t.plain_int(&i));
    Text copy = t;
    EXPECT_EQ(t.str(), want);
    EXPECT_FALSE(t.text_pending());
    EXPECT_TRUE(t.real_reading(&r));
    EXPECT_EQ(std::string(copy.c_str()), want);
    EXPECT_EQ(real_text(v), want);
    copy.append("x");
    EXPECT_FALSE(copy.real_reading(&r));
  }
}

// A value made from a source writes its text once, when something first
// reads it, for every copy; the source stays readable until the buffer
// changes, and detach_source writes the text and lets the source go.
struct CountingSource : TextSource {
  std::string text;
  int* writes;
  CountingSource(std::string t, int* w) : text(std::move(t)), writes(w) {}
  void write(std::string& out) const override {
    ++*writes;
    out = text;
  }
};

TEST(Text, SourcedTextIsWrittenOnceWhenRead) {
  int writes = 0;
  Text t = Text::from_source(new CountingSource("a 1 b 2", &writes));
  Text copy = t;
  Text slot;
  slot.adopt(t);
  int64_t i;
  EXPECT_FALSE(t.plain_int(&i));
  ASSERT_NE(copy.source(), nullptr);
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(slot.str(), "a 1 b 2");
  EXPECT_EQ(std::string(copy.c_str()), "a 1 b 2");
  EXPECT_EQ(t.size(), 7u);
  EXPECT_EQ(writes, 1);
  EXPECT_TRUE(slot.shares(t));
  EXPECT_NE(t.source(), nullptr);  // still there: nothing changed
  // A change of one copy leaves the others and their source alone.
  copy.append(" c 3");
  EXPECT_EQ(copy.source(), nullptr);
  EXPECT_EQ(copy.str(), "a 1 b 2 c 3");
  EXPECT_NE(t.source(), nullptr);

  // detach_source before any read writes the text for every holder.
  int w2 = 0;
  Text u = Text::from_source(new CountingSource("k v", &w2));
  Text held = u;
  u.detach_source();
  EXPECT_EQ(w2, 1);
  EXPECT_EQ(held.source(), nullptr);
  EXPECT_EQ(held.str(), "k v");
  // A value replaced unread never writes its text.
  int w3 = 0;
  Text r = Text::from_source(new CountingSource("x", &w3));
  r.assign("y");
  r.assign_int(5);
  EXPECT_EQ(r.str(), "5");
  EXPECT_EQ(w3, 0);
}

}  // namespace
