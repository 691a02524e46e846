/*
 * Checks wildcard_match on pattern, text and case flag, where '*' stands for any run of bytes,
 * also an empty one, and '?' for exactly one. A table covers the ordinary rules, one row per call.
 * Separate tests build inputs that the table's C strings can't hold or that would be too long to
 * write out: a text with a zero byte inside, and patterns with very many stars.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/wildcard.h"

namespace {

struct WildCase {
  const char* pattern;
  const char* text;
  bool nocase;
  bool expected;
};

const WildCase kCases[] = {
    {"", "", false, true},
    {"", "a", false, false},
    {"a", "", false, false},
    {"*", "", false, true},
    {"*", "anything at all", false, true},
    {"**", "", false, true},
    {"abc", "abc", false, true},
    {"abc", "abcd", false, false},  // whole-text match
    {"abc", "xabc", false, false},
    {"a*", "abc", false, true},
    {"a*", "bac", false, false},
    {"*c", "abc", false, true},
    {"*c", "abcd", false, false},
    {"a*c", "ac", false, true},
    {"a**c", "abbbc", false, true},
    {"?", "", false, false},
    {"?", "a", false, true},
    {"??", "a", false, false},
    {"a?c", "abc", false, true},
    {"a?c", "ac", false, false},
    {"*?", "", false, false},
    {"*?", "x", false, true},
    {"?*?", "xy", false, true},
    {"*a*b*c*", "xaxbxcx", false, true},
    {"*a*b*c*", "xcxbxa", false, false},
    {"x*yz", "xyyz", false, true},  // the star has to give back
    {"*ab", "aab", false, true},
    {"*aab", "aaab", false, true},
    {"a*b*", "acbdb", false, true},
    {"x*", "X", false, false},
    {"abc", "ABC", false, false},
    {"abc", "ABC", true, true},
    {"A?C*", "abcdef", true, true},
    {"x*Y", "XzzY", true, true},
    {"\xC4", "\xE4", true, false},  // case folding is ASCII only
    {"[a]", "[a]", false, true},    // brackets are ordinary bytes
    {"[a]", "a", false, false},
    {"[a-z]", "b", false, false},
    {"\\*", "\\anything", false, true},  // a backslash is an ordinary byte
    {"\\*", "*", false, false},
    {"\\?", "\\x", false, true},
};

TEST(Wildcard, Table) {
  for (const WildCase& c : kCases) {
    // EXPECT rather than ASSERT lets the loop go on after a failing row, so one run reports them
    // all; the message identifies the row.
    EXPECT_EQ(wildcard_match(c.pattern, c.text, c.nocase), c.expected)
        << "pattern '" << c.pattern << "' text '" << c.text << "' nocase " << c.nocase;
  }
}

TEST(Wildcard, EmbeddedNulIsAnOrdinaryByte) {
  // The explicit length keeps the zero byte: built from the literal alone, the string would end
  // after "a" and "a?b" could not match.
  std::string text("a\0b", 3);
  EXPECT_TRUE(wildcard_match("a?b", text, false));
  EXPECT_FALSE(wildcard_match("a", text, false));
}

// Many stars against a long text that cannot match: must finish quickly
// (no exponential backtracking) and without deep recursion.
TEST(Wildcard, PathologicalPatternsStayCheap) {
  std::string text(20000, 'a');
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  EXPECT_FALSE(wildcard_match(pattern + "*b", text, false));
  EXPECT_TRUE(wildcard_match(pattern + "*", text, false));
  // The last star must take all the slack: 30 literal a's use 30 bytes, leaving 19970 for the
  // stars.
  EXPECT_TRUE(wildcard_match(pattern, text, true));
  std::string long_pattern(100000, '*');
  EXPECT_TRUE(wildcard_match(long_pattern, text, false));
  // One byte too many: '?' and the 20000 literal a's need 20001 bytes, but the text has 20000.
  EXPECT_FALSE(wildcard_match(long_pattern + "?" + text, text, false));
}

}  // namespace
