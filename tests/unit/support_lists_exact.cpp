// The exact quoting: every word the two splitters can be given back is given
// back unchanged, alone and between other words.
#include <gtest/gtest.h>

#include "support/lists.h"

namespace {

const char* const kWords[] = {
    "plain",       "with blank", "tab\there",   "open{brace", "close}brace", "{balanced}", "}{",
    "quote\"mark", "\"",         "back\\slash", "\\{",        "a\\}",        "line\nfeed", "cr\r\nlf",
    "[bracket]",   "x[y]",       "{",           "$x",         "#hash",       "a\\\\",
};

TEST(ExactQuoting, TokeniserGivesEveryWordBack) {
  std::vector<std::string> words(std::begin(kWords), std::end(kWords));
  words.push_back("");
  std::string text;
  for (const std::string& w : words) {
    if (!text.empty()) text.push_back(' ');
    exact_append(text, w);
  }
  EXPECT_EQ(tokenise_list(text, nullptr), words) << text;
  for (const std::string& w : words) {
    std::string one;
    exact_append(one, w);
    std::vector<std::string> back = tokenise_list("k " + one + " v", nullptr);
    ASSERT_EQ(back.size(), 3u) << one;
    EXPECT_EQ(back[1], w) << one;
  }
}

TEST(ExactQuoting, SplitterGivesBackWordsWithoutUnbalancedBraceAndQuote) {
  // The list splitter reads no backslash pairs and drops bare tabs; words
  // that hold both a lone brace and a double quote are beyond it.
  for (const char* w : kWords) {
    std::string word = w;
    if (word == "\\{" || word == "a\\}" || word == "{" || word == "open{brace" || word == "close}brace" || word == "}{")
      continue;
    std::string one;
    exact_append(one, word);
    std::vector<std::string> back = list_split("k " + one + " v", true);
    ASSERT_EQ(back.size(), 3u) << one;
    EXPECT_EQ(back[1], word) << one;
  }
}

TEST(ExactQuoting, ChoosesTheSimplestForm) {
  struct {
    const char* word;
    const char* text;
  } const cases[] = {
      {"", "{}"},         {"abc", "abc"},   {"a b", "{a b}"}, {"a{b", "\"a{b\""},
      {"q\"r", "{q\"r}"}, {"[x]", "{[x]}"}, {"x[y]", "x[y]"},
  };
  for (const auto& c : cases) {
    std::string out;
    exact_append(out, c.word);
    EXPECT_EQ(out, c.text) << c.word;
  }
}

}  // namespace
