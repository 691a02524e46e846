// The subcommand table: rows sorted when compiled, found by binary search
// under each row's case rule.
#include <gtest/gtest.h>

#include "interp/subcommands.h"

namespace {

using Fn = int (*)(int);
int one(int) { return 1; }
int two(int) { return 2; }
int three(int) { return 3; }

constexpr auto kTable = make_subcommands<Fn>({
    {"size", one, 3, 3},
    {"Exists", two, 3, 4, NameCase::exact},
    {"append", three, 3, kAnyWords},
    {"names", one, 2, 4},
});

static_assert(kTable.find("names") != nullptr, "found at compile time");

TEST(Subcommands, FoundUnderTheirCaseRule) {
  struct Case {
    const char* word;
    int want;  // 0: not found
  } cases[] = {{"size", 1}, {"SIZE", 1}, {"Exists", 2}, {"exists", 0}, {"append", 3}, {"appendx", 0},
               {"", 0},     {"nam", 0},  {"NAMES", 1},  {"zzz", 0},    {"a", 0}};
  for (const Case& c : cases) {
    const auto* row = kTable.find(c.word);
    EXPECT_EQ(row ? row->fn(0) : 0, c.want) << c.word;
  }
}

TEST(Subcommands, RowsAreSortedAndLimitsRead) {
  const auto& rows = kTable.rows();
  for (size_t i = 1; i < rows.size(); i++) EXPECT_LT(compare_folded(rows[i - 1].name, rows[i].name), 0);
  const auto* append = kTable.find("append");
  EXPECT_FALSE(append->takes(2));
  EXPECT_TRUE(append->takes(1000));
  const auto* exists = kTable.find("Exists");
  EXPECT_TRUE(exists->takes(4));
  EXPECT_FALSE(exists->takes(5));
}

}  // namespace
