#include <gtest/gtest.h>

#include <string>

#include "support/brackets.h"

namespace {

TEST(Brackets, MatchingClose) {
  constexpr size_t npos = std::string_view::npos;
  struct Case {
    const char* text;
    size_t open;
    char close;
    size_t expected;
  };
  const Case cases[] = {
      {"{}", 0, '}', 1},       {"{a{b}c}d}", 0, '}', 6},
      {"x[a[b]c]", 1, ']', 7}, {"(a(b)c", 0, ')', npos},  // the text ends inside the first level
      {"{a\\}b}", 0, '}', 3},                             // a backslash hides nothing
      {"{\"}\"}", 0, '}', 2},                             // nor does a quote
      {"{a]b}", 0, ']', 2},                               // any closer byte may be asked for
      {"{a{b]c]d", 0, ']', 6}, {"|a|b|", 0, '|', 2},      // a closer equal to the opener: the next one
      {"{", 0, '}', npos},     {"a(b)", 1, ')', 3},
  };
  for (const Case& c : cases) EXPECT_EQ(matching_close(c.text, c.open, c.close), c.expected) << c.text;
}

}  // namespace
