// Registration of the built-in commands: the family tables are the only
// source, every row must name an entry of the built-in names list (a row
// whose name is missing would be dropped without a word), the list is the
// sorted set binary search needs, and a new interpreter gets every row and
// its children get the same commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "interp/builtin_names.h"
#include "interp/interp.h"
#include "session/register_all.h"
#include "session/session.h"

namespace {

TEST(Registration, BuiltinNamesAreSortedWithoutDuplicates) {
  const auto& names = builtin_command_names();
  ASSERT_FALSE(names.empty());
  for (size_t i = 1; i < names.size(); i++)
    EXPECT_LT(names[i - 1], names[i]) << "out of order or repeated at " << i << ": '" << names[i - 1] << "', '"
                                      << names[i] << "'";
}

TEST(Registration, EveryFamilyRowIsABuiltinName) {
  const auto& names = builtin_command_names();
  std::string dropped;
  size_t rows = 0;
  for (const CommandFamily* fam : builtin_families()) {
    ASSERT_NE(fam, nullptr);
    for (size_t i = 0; i < fam->count; i++) {
      rows++;
      std::string_view name = fam->defs[i].name;
      EXPECT_NE(fam->defs[i].handler, nullptr) << name;
      if (!std::binary_search(names.begin(), names.end(), name)) dropped += " " + std::string(name);
    }
  }
  EXPECT_GT(rows, 0u);
  EXPECT_EQ(dropped, "") << "family rows missing from the built-in names list (they would be dropped):" << dropped;
}

TEST(Registration, NoNameIsInTwoFamilies) {
  std::set<std::string_view> seen;
  std::string twice;
  for (const CommandFamily* fam : builtin_families())
    for (size_t i = 0; i < fam->count; i++)
      if (!seen.insert(fam->defs[i].name).second) twice += " " + std::string(fam->defs[i].name);
  EXPECT_EQ(twice, "");
}

TEST(Registration, ANewInterpreterAndItsChildrenHaveEveryRow) {
  Interp* interp = session_create_empty();
  Interp* child = interp_new_child(interp);
  for (const CommandFamily* fam : builtin_families())
    for (size_t i = 0; i < fam->count; i++) {
      const CommandDef& d = fam->defs[i];
      Cmd* c = get_command(interp, d.name);
      ASSERT_NE(c, nullptr) << d.name;
      EXPECT_EQ(c->handler, d.handler) << d.name;
      Cmd* cc = get_command(child, d.name);
      ASSERT_NE(cc, nullptr) << d.name;
      EXPECT_EQ(cc->handler, d.handler) << d.name;
    }
  EXPECT_EQ(child->hooks.expr_condition, interp->hooks.expr_condition);
  EXPECT_NE(interp->hooks.expr_condition, nullptr);
  interp_destroy(child);
  delete child;
  interp_destroy(interp);
  delete interp;
}

}  // namespace
