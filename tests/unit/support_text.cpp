#include <gtest/gtest.h>

#include <string>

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
      {"append", [](Text& t) { t += "def"; }, "abcdef"},
      {"push_back", [](Text& t) { t.push_back('!'); }, "abc!"},
      {"assign", [](Text& t) { t.assign("xy"); }, "xy"},
      {"clear", [](Text& t) { t.clear(); }, ""},
      {"resize", [](Text& t) { t.resize(1); }, "a"},
      {"mut", [](Text& t) { t.mut()[0] = 'A'; }, "Abc"},
      {"pop_back", [](Text& t) { t.pop_back(); }, "ab"},
      {"assign_int", [](Text& t) { t.assign_int(-42); }, "-42"},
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

}  // namespace
