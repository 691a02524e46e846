#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "interp/arrays.h"
#include "platform/console.h"
#include "support/hash_table.h"

namespace {

// The keys of a table in walk order, read from the slot array.
std::vector<std::string> walk_keys(const hash_table& t) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < t.table_size(); ++i) {
    const hash_node* root = t.root(i);
    if (root == nullptr || root->count <= 0) continue;
    for (const hash_node* n = root; n != nullptr; n = n->next) out.push_back(n->key);
  }
  return out;
}

int32_t slot_of(const hash_table& t, const std::string& key) {
  for (const auto& [slot, root] : t.roots()) {
    for (const hash_node* n = root; n != nullptr; n = n->next) {
      if (n->key == key) return int32_t(slot);
    }
  }
  return -1;
}

struct SlotCase {
  const char* key;
  int32_t size;
  uint32_t slot;
};

TEST(HashTable, BucketIndexExamples) {
  const SlotCase cases[] = {
      {"abc", 250, 150}, {"abc", 100, 0}, {"abc", 50, 0},  {"a", 250, 19},    {"a", 100, 69},  {"", 250, 171},
      {"1", 250, 220},   {"2", 250, 73},  {"3", 250, 165}, {"Abc", 250, 139}, {"ABC", 250, 4},
  };
  for (const SlotCase& c : cases) {
    EXPECT_EQ(hash_index(c.key, uint32_t(c.size)), c.slot) << "key '" << c.key << "' size " << c.size;
    hash_table t(c.size);
    ASSERT_TRUE(t.set(c.key, "v"));
    EXPECT_EQ(slot_of(t, c.key), int32_t(c.slot)) << "key '" << c.key << "' size " << c.size;
  }
}

TEST(HashTable, ConstructionDefaults) {
  hash_table t;
  EXPECT_EQ(t.table_size(), 250);
  hash_table zero(0);
  EXPECT_EQ(zero.table_size(), 250);
  hash_table negative(-5);
  EXPECT_EQ(negative.table_size(), 250);
  hash_table one(1);
  EXPECT_EQ(one.table_size(), 1);
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(t.used_buckets(), 0);
  EXPECT_EQ(t.max_depth(), 0);
  EXPECT_EQ(t.grow_step(), 100);
  EXPECT_DOUBLE_EQ(t.load_limit(), 2.5);
  EXPECT_TRUE(t.ignore_case());
  EXPECT_FALSE(t.is_binary());
}

// In a 7-slot table: slot 0 receives k2, k3, k10; slot 3 k7, k11; slot 6 k0,
// k1, k8. A chain reads root, newest, ..., oldest.
TEST(HashTable, WalkOrderIsSlotsThenRootThenNewestFirst) {
  hash_table t(7);
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(t.set("k" + std::to_string(i), "v" + std::to_string(i)));
  const std::vector<std::string> expected = {"k2", "k10", "k3", "k9", "k4", "k7", "k11", "k5", "k6", "k0", "k8", "k1"};
  EXPECT_EQ(walk_keys(t), expected);
  EXPECT_EQ(t.keys(), expected);
  std::vector<std::string> walked;
  t.walk([&](const hash_node& n) { walked.push_back(n.key); });
  EXPECT_EQ(walked, expected);
  std::vector<std::string> values = t.values();
  ASSERT_EQ(values.size(), expected.size());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], "v" + expected[i].substr(1));
  EXPECT_EQ(t.root(0)->count, 3);
  EXPECT_EQ(t.root(3)->count, 2);
  EXPECT_EQ(t.used_buckets(), 7);
  EXPECT_EQ(t.total_nodes(), 12);
  EXPECT_EQ(t.count(), 12);
  EXPECT_EQ(t.max_depth(), 3);
}

TEST(HashTable, SetReplaceGetFind) {
  hash_table t;
  ASSERT_TRUE(t.set("key", "one"));
  int32_t used = t.used_buckets(), nodes = t.total_nodes(), count = t.count();
  ASSERT_TRUE(t.set("key", "two"));
  EXPECT_EQ(t.used_buckets(), used);
  EXPECT_EQ(t.total_nodes(), nodes);
  EXPECT_EQ(t.count(), count);
  std::string_view v;
  EXPECT_TRUE(t.get("key", &v));
  EXPECT_EQ(v, "two");
  EXPECT_FALSE(t.get("missing", &v));
  EXPECT_TRUE(v.empty());
  EXPECT_TRUE(t.get("key"));
  ASSERT_NE(t.find("key"), nullptr);
  t.find("key")->value = "three";
  EXPECT_TRUE(t.get("key", &v));
  EXPECT_EQ(v, "three");
  EXPECT_EQ(t.find("KEY"), nullptr);
  ASSERT_TRUE(t.set("empty", ""));
  EXPECT_TRUE(t.get("empty", &v));
  EXPECT_EQ(v, "");
  ASSERT_TRUE(t.set("", "empty key"));
  EXPECT_TRUE(t.get("", &v));
  EXPECT_EQ(v, "empty key");
}

TEST(HashTable, KeysDifferingInCaseAreDistinct) {
  hash_table t;
  ASSERT_TRUE(t.set("abc", "lower"));
  ASSERT_TRUE(t.set("ABC", "upper"));
  ASSERT_TRUE(t.set("Abc", "mixed"));
  EXPECT_EQ(t.count(), 3);
  std::string_view v;
  ASSERT_TRUE(t.get("ABC", &v));
  EXPECT_EQ(v, "upper");
  ASSERT_TRUE(t.get("abc", &v));
  EXPECT_EQ(v, "lower");
}

TEST(HashTable, RemoveRootOfChainAndOnlyNode) {
  hash_table t(7);
  for (const char* k : {"k2", "k3", "k10", "k9"}) ASSERT_TRUE(t.set(k, "v"));
  ASSERT_EQ(t.root(0)->count, 3);
  int32_t used = t.used_buckets();
  ASSERT_TRUE(t.remove("k2"));  // the root of slot 0
  ASSERT_NE(t.root(0), nullptr);
  EXPECT_EQ(t.root(0)->key, "k10");
  EXPECT_EQ(t.root(0)->count, 2);
  EXPECT_EQ(t.root(0)->next->key, "k3");
  EXPECT_EQ(t.used_buckets(), used);
  ASSERT_TRUE(t.remove("k3"));  // a node behind the root
  EXPECT_EQ(t.root(0)->count, 1);
  EXPECT_EQ(t.root(0)->next, nullptr);
  ASSERT_TRUE(t.remove("k9"));  // the only node of slot 1
  EXPECT_EQ(t.root(1), nullptr);
  EXPECT_EQ(t.used_buckets(), used - 1);
  EXPECT_EQ(t.count(), 1);
  EXPECT_EQ(t.total_nodes(), 1);
  EXPECT_EQ(t.max_depth(), 3);  // never lowered by a removal
  EXPECT_FALSE(t.remove("k9"));
  EXPECT_FALSE(t.remove("nothing"));
}

TEST(HashTable, SmallTablesNeverGrow) {
  for (int32_t size : {1, 50, 100, 199}) {
    hash_table t(size);
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(t.set(std::to_string(i), "x"));
    EXPECT_EQ(t.table_size(), size);
    EXPECT_EQ(t.count(), 3000);
  }
}

TEST(HashTable, GrowsByHundredWhenHalfUsedAndChainsLong) {
  hash_table t;
  int grew_at = -1;
  for (int i = 0; i < 2000 && grew_at < 0; ++i) {
    int32_t used = t.used_buckets();
    int32_t nodes = t.total_nodes();
    bool expect_grow = t.table_size()<2 * used&& double(nodes) / used> 2.5;
    ASSERT_TRUE(t.set("key" + std::to_string(i), std::to_string(i)));
    if (expect_grow) {
      grew_at = i;
      EXPECT_GT(used, 125);
      EXPECT_EQ(t.table_size(), 350);
    } else {
      ASSERT_EQ(t.table_size(), 250) << "grew early at pair " << i;
    }
  }
  ASSERT_GE(grew_at, 0) << "never grew";
  EXPECT_EQ(t.count(), grew_at + 1);
  EXPECT_EQ(t.total_nodes(), grew_at + 1);
  // Every pair sits where the bucket rule puts it in the larger table.
  int32_t pairs = 0;
  int32_t used = 0;
  for (int32_t s = 0; s < t.table_size(); ++s) {
    if (t.root(s) != nullptr) ++used;
    for (const hash_node* n = t.root(s); n != nullptr; n = n->next) {
      EXPECT_EQ(hash_index(n->key, 350), uint32_t(s));
      ++pairs;
    }
  }
  EXPECT_EQ(pairs, grew_at + 1);
  EXPECT_EQ(used, t.used_buckets());
  for (int i = 0; i <= grew_at; ++i) {
    std::string_view v;
    ASSERT_TRUE(t.get("key" + std::to_string(i), &v));
    EXPECT_EQ(v, std::to_string(i));
  }
  // Without rebalancing the table keeps its size.
  hash_table fixed;
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(fixed.set("key" + std::to_string(i), "v", false));
  EXPECT_EQ(fixed.table_size(), 250);
}

TEST(HashTable, ClearKeepsSizeAndAcceptsNewPairs) {
  hash_table t;
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(t.set(std::to_string(i), "x"));
  const void* slots = t.slot_array();
  ASSERT_TRUE(t.clear());
  EXPECT_EQ(t.table_size(), 250);
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(t.used_buckets(), 0);
  EXPECT_EQ(t.total_nodes(), 0);
  EXPECT_EQ(t.max_depth(), 0);
  EXPECT_TRUE(t.keys().empty());
  ASSERT_TRUE(t.set("abc", "1"));
  EXPECT_EQ(t.slot_array(), slots);  // same slot array
  EXPECT_EQ(
      t.statistics().find("1 entries in table, 250 bucket(s) (0.40% use)\nBuckets with  0 or more entries: 249\t"), 0u);
}

TEST(HashTable, DestroyedTableRefusesPairs) {
  hash_table t;
  ASSERT_TRUE(t.set("a", "1"));
  t.destroy();
  EXPECT_EQ(t.table_size(), 0);
  EXPECT_EQ(t.slot_array(), nullptr);
  EXPECT_EQ(t.count(), 0);
  EXPECT_FALSE(t.set("a", "1"));
  EXPECT_FALSE(t.get("a"));
  EXPECT_FALSE(t.remove("a"));
  EXPECT_EQ(t.find("a"), nullptr);
  EXPECT_EQ(t.layout(10), "table:\t\tNULL\ntable size:\t0\n");
}

TEST(HashTable, MoveTransfersPairs) {
  hash_table a(7);
  ASSERT_TRUE(a.set("k", "v"));
  hash_table b(std::move(a));
  EXPECT_TRUE(b.get("k"));
  EXPECT_EQ(b.table_size(), 7);
  EXPECT_FALSE(a.set("k", "v"));  // the moved-from table is destroyed
  hash_table c;
  c = std::move(b);
  EXPECT_TRUE(c.get("k"));
  EXPECT_EQ(c.count(), 1);
}

TEST(HashTable, KeysAndValuesPairwise) {
  hash_table t(7);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(t.set("k" + std::to_string(i), "v" + std::to_string(i)));
  std::vector<std::string> keys, values;
  EXPECT_EQ(t.keys_and_values(keys, values), 5);
  ASSERT_EQ(keys.size(), 5u);
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(keys, t.keys());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ("v" + keys[i].substr(1), values[i]);
  // Arrays that are not empty on entry are refused.
  EXPECT_EQ(t.keys_and_values(keys, values), 0);
  EXPECT_EQ(keys.size(), 5u);
}

TEST(HashTable, FindKeyByScan) {
  hash_table t;
  ASSERT_TRUE(t.set("Alpha", "1"));
  ASSERT_TRUE(t.set("beta", "2"));
  std::string v;
  EXPECT_TRUE(t.find_key_scan("Alpha", &v, false));
  EXPECT_EQ(v, "1");
  EXPECT_FALSE(t.find_key_scan("alpha", &v, false));
  EXPECT_TRUE(t.find_key_scan("ALPHA", &v, true));
  EXPECT_EQ(v, "1");
  EXPECT_TRUE(t.find_key_scan("BETA", &v, true));
  EXPECT_EQ(v, "2");
  EXPECT_FALSE(t.find_key_scan("", &v, true));
  EXPECT_FALSE(t.find_key_scan("gamma", &v, true));
}

TEST(HashTable, FindByValue) {
  hash_table t(7);
  // In walk order: k2 (slot 0), k4 (slot 2), k5 (slot 4), k6 (slot 5), k0 (slot 6).
  ASSERT_TRUE(t.set("k0", "apple"));
  ASSERT_TRUE(t.set("k2", "apple"));
  ASSERT_TRUE(t.set("k4", "Apricot"));
  ASSERT_TRUE(t.set("k5", "banana"));
  ASSERT_TRUE(t.set("k6", "APPLE"));
  struct Case {
    const char* value;
    bool nocase;
    int32_t prefix;
    int32_t occurrence;
    const char* key;  // null: no match
  };
  const Case cases[] = {
      {"apple", false, 0, 0, "k2"},    {"apple", false, 0, 1, "k2"},    {"apple", false, 0, 2, "k0"},
      {"apple", false, 0, 3, nullptr}, {"apple", true, 0, 2, "k6"},     {"apple", true, 0, 3, "k0"},
      {"ap", false, 2, 0, "k2"},       {"ap", true, 2, 2, "k4"},        {"apX", false, 2, 0, "k2"},
      {"ba", false, 0, 0, nullptr},    {"ba", false, 5, 0, nullptr},    {"banana", false, 40, 0, "k5"},
      {"", false, 0, 0, nullptr},      {"cherry", true, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    const std::string* key = t.find_by_value(c.value, c.nocase, c.prefix, c.occurrence);
    if (c.key == nullptr) {
      EXPECT_EQ(key, nullptr) << c.value << " " << c.nocase << " " << c.prefix << " " << c.occurrence;
    } else {
      ASSERT_NE(key, nullptr) << c.value << " " << c.nocase << " " << c.prefix << " " << c.occurrence;
      EXPECT_EQ(*key, c.key) << c.value << " " << c.nocase << " " << c.prefix << " " << c.occurrence;
    }
  }
}

TEST(HashTable, TrimValues) {
  struct Case {
    const char* chars;
    int mode;
    const char* expected;
  };
  const Case cases[] = {
      {"", 0, "x \t y"}, {"", 1, "x \t y \t "}, {"", 2, "\t  x \t y"}, {"\t y", 0, "x"}, {"xy", 0, "\t  x \t y \t "},
  };
  for (const Case& c : cases) {
    hash_table t;
    ASSERT_TRUE(t.set("a", "\t  x \t y \t "));
    ASSERT_TRUE(t.set("b", " \t "));
    ASSERT_TRUE(t.trim_values(c.chars, c.mode));
    std::string_view v;
    ASSERT_TRUE(t.get("a", &v));
    EXPECT_EQ(v, c.expected) << "chars '" << c.chars << "' mode " << c.mode;
    ASSERT_TRUE(t.get("b", &v));
    if (std::string_view(c.chars).empty()) {
      EXPECT_EQ(v, "");
    }
  }
}

TEST(HashTable, StatisticsReport) {
  hash_table t;
  for (const char* k : {"abc", "a", ""}) ASSERT_TRUE(t.set(k, "v"));
  std::string expected = "3 entries in table, 250 bucket(s) (1.20% use)\n";
  expected += "Buckets with  0 or more entries: 247\t(Total: 0)\n";
  expected += "Buckets with  1 or more entries: 3\t(Total: 3)\n";
  for (int k = 2; k <= 9; ++k) expected += "Buckets with  " + std::to_string(k) + " or more entries: 0\t(Total: 0)\n";
  expected += "Buckets with 10 or more entries: 0\t(Total: 0)\n";
  expected += "Mean search distance per entry: 1.00\n";
  EXPECT_EQ(t.statistics(), expected);

  // Chains of 12 pairs in one slot land in the last row.
  hash_table one(1);
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(one.set(std::to_string(i), "v"));
  std::string s = one.statistics();
  EXPECT_NE(s.find("12 entries in table, 1 bucket(s) (100.00% use)\n"), std::string::npos);
  EXPECT_NE(s.find("Buckets with  0 or more entries: 0\t(Total: 0)\n"), std::string::npos);
  EXPECT_NE(s.find("Buckets with 10 or more entries: 1\t(Total: 12)\n"), std::string::npos);
  EXPECT_NE(s.find("Mean search distance per entry: 12.00\n"), std::string::npos);

  hash_table empty;
  EXPECT_NE(empty.statistics().find("0 entries in table, 250 bucket(s) (0.00% use)\n"), std::string::npos);
  EXPECT_NE(empty.statistics().find("Mean search distance per entry: 0.00\n"), std::string::npos);
}

// Collects printer output, recording colour changes as <XX> markers.
std::string g_out;
void capture(std::string_view s) { g_out.append(s); }
void capture_colour(uint16_t attr) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "<%02X>", unsigned(attr));
  g_out += buf;
}
int g_polls = 0;
int g_escape_after = 0;
bool escape_after_polls() { return ++g_polls > g_escape_after; }

TEST(HashTable, PlainDump) {
  hash_table t(7);
  for (const char* k : {"k2", "k3", "k9"}) ASSERT_TRUE(t.set(k, std::string("value of ") + k));
  ASSERT_TRUE(t.set("k4", std::string(50, 'v')));
  std::string expected =
      "k2 value of k2\nk3 value of k3\nk9 value of k9\n" + std::string("k4 ") + std::string(40, 'v') + "\n";
  EXPECT_EQ(t.dump(0, false, true), expected);
  EXPECT_EQ(t.dump(100, false, true), expected);  // a limit beyond the size visits each slot once
  EXPECT_EQ(t.dump(1, false, true), "k2 value of k2\nk3 value of k3\n");  // slot 0 only
  EXPECT_EQ(t.dump(2, true, true), "<pre>\nk2 value of k2\nk3 value of k3\nk9 value of k9\n</pre>\n");
}

TEST(HashTable, DecoratedDumpWithColours) {
  hash_table t(7);
  ASSERT_TRUE(t.set("k9", "short"));                  // slot 1
  ASSERT_TRUE(t.set("k4", "exactly twenty chars"));   // slot 2, 20 characters
  ASSERT_TRUE(t.set("k5", "twenty-one characters"));  // slot 4, 21 characters
  ASSERT_TRUE(t.set("k6", std::string(45, 'z')));     // slot 5
  g_out.clear();
  t.dump(0, false, false, hash_output{capture, capture_colour, nullptr});
  const std::string rule = std::string(70, '-') + "\n";
  EXPECT_EQ(g_out.find("<0E>" + rule + "hash_table object:0x"), 0u) << g_out;
  EXPECT_NE(g_out.find(" size:7\n" + rule + "<07>"), std::string::npos);
  EXPECT_NE(g_out.find("<0B>Bucket(1) Node: 0x"), std::string::npos);
  EXPECT_NE(g_out.find(" chained nodes:1\n<07>   1: 0x"), std::string::npos);
  EXPECT_NE(g_out.find(" key:'k9' => 'short'\n"), std::string::npos);
  EXPECT_NE(g_out.find(" key:'k4' => 'exactly twenty chars'\n"), std::string::npos);
  EXPECT_NE(g_out.find(" key:'k5' => 'twenty-one characters...'\n"), std::string::npos);
  EXPECT_NE(g_out.find(" key:'k6' => '" + std::string(30, 'z') + "...'\n"), std::string::npos);
  EXPECT_NE(
      g_out.find("<0E>\nHash Table Statistics:\nRoot size:7 Found:4 (57.14%) Max depth:0 Nodes:4\n" + rule + "<07>"),
      std::string::npos)
      << g_out;
  // The string form carries the same text without colour markers.
  std::string plain_text = t.dump(0, false, false);
  EXPECT_EQ(plain_text.find('<'), std::string::npos);
  EXPECT_NE(plain_text.find("Root size:7 Found:4 (57.14%) Max depth:0 Nodes:4\n"), std::string::npos);
}

TEST(HashTable, DumpNumbersNodesOfAChain) {
  hash_table t(7);
  for (const char* k : {"k2", "k3", "k10"}) ASSERT_TRUE(t.set(k, "v"));
  std::string s = t.dump(1, false, false);
  size_t a = s.find("   1: 0x"), b = s.find("   2: 0x"), c = s.find("   3: 0x");
  ASSERT_NE(c, std::string::npos) << s;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(s.find(" chained nodes:3\n"), std::string::npos);
  EXPECT_NE(s.find("key:'k2'"), std::string::npos);
  EXPECT_LT(s.find("key:'k2'"), s.find("key:'k10'"));
  EXPECT_LT(s.find("key:'k10'"), s.find("key:'k3'"));
  EXPECT_NE(s.find("Max depth:3 Nodes:3\n"), std::string::npos);
}

TEST(HashTable, EscapeEndsDumpEarly) {
  hash_table t(7);
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(t.set("k" + std::to_string(i), "v"));
  g_out.clear();
  g_polls = 0;
  g_escape_after = 3;  // slots 0, 1 and 2 are shown, then Escape
  t.dump(0, false, true, hash_output{capture, nullptr, escape_after_polls});
  EXPECT_EQ(g_out, "k2 v\nk10 v\nk3 v\nk9 v\nk4 v\n");
  EXPECT_EQ(g_polls, 4);
}

TEST(HashTable, Layout) {
  hash_table t(3);
  ASSERT_TRUE(t.set("abc", "1"));
  uint32_t slot = hash_index("abc", 3);
  std::string s = t.layout(10);
  EXPECT_EQ(s.find("table array:\t0x"), 0u);
  EXPECT_NE(s.find("\ntable size:\t3\nbucket_count:\t1\ntotal nodes:\t1\nmax_depth:\t0\n"
                   "is_binary:\tFalse\nignore_case:\tTrue\n"),
            std::string::npos)
      << s;
  for (uint32_t i = 0; i < 3; ++i) {
    std::string prefix = "root node: " + std::to_string(i) + "->";
    size_t at = s.find(prefix);
    ASSERT_NE(at, std::string::npos);
    std::string line = s.substr(at, s.find('\n', at) - at);
    if (i == slot) {
      EXPECT_NE(line.find("->0x"), std::string::npos);
      EXPECT_EQ(line.substr(line.size() - 6), " 'abc'");
    } else {
      EXPECT_EQ(line, prefix + "0x0 ''");
    }
  }
  // The limit cuts the slot lines.
  std::string cut = t.layout(1);
  EXPECT_NE(cut.find("root node: 0->"), std::string::npos);
  EXPECT_EQ(cut.find("root node: 1->"), std::string::npos);
}

TEST(HashTable, BinaryTableListsAndSearchesNothing) {
  hash_table t(10, true);
  EXPECT_TRUE(t.is_binary());
  ASSERT_TRUE(t.set("n", "42"));
  EXPECT_TRUE(t.get("n"));
  EXPECT_TRUE(t.keys().empty());
  EXPECT_TRUE(t.values().empty());
  std::string v;
  EXPECT_FALSE(t.find_key_scan("n", &v, false));
  EXPECT_EQ(t.find_by_value("42", false, 0, 0), nullptr);
  EXPECT_NE(t.dump(0, false, false).find(" key:'n' => '42\n"), std::string::npos);
}

TEST(HashTable, ConsoleOutputBindsTheConsoleLayer) {
  hash_output out = hash_console_output();
  EXPECT_EQ(out.write, &con::write);
  EXPECT_EQ(out.colour, &con::set_attribute);
  EXPECT_EQ(out.escape_pressed, nullptr);
}

}  // namespace

// A model of the table kept as plain chains: the insertion, removal and
// rebuild rules written out directly, to check the walk order of a table
// that has grown many times.
struct ModelTable {
  explicit ModelTable(size_t size = 250) : chains(size) {}
  std::vector<std::vector<std::string>> chains;
  size_t nodes = 0;
  size_t used_slots = 0;
  size_t depth = 0;  // max_depth: reset by a rebuild, raised by a key joining a chain
  size_t used() const { return used_slots; }
  void grow() {
    std::vector<std::vector<std::string>> fresh(chains.size() + 100);
    for (const auto& c : chains)
      for (const std::string& k : c) {
        auto& d = fresh[hash_index(k, uint32_t(fresh.size()))];
        d.insert(d.empty() ? d.end() : d.begin() + 1, k);
      }
    chains = std::move(fresh);
    used_slots = 0;
    depth = 0;
    for (const auto& c : chains) {
      used_slots += !c.empty();
      depth = std::max(depth, c.size());
    }
  }
  void set(const std::string& k) {
    size_t u = used();
    if (chains.size() >= 200 && u > 0 && chains.size() < 2 * u && double(nodes) / double(u) > 2.5) grow();
    auto& c = chains[hash_index(k, uint32_t(chains.size()))];
    for (const std::string& e : c)
      if (e == k) return;
    used_slots += c.empty();
    c.insert(c.empty() ? c.end() : c.begin() + 1, k);
    if (c.size() > 1) depth = std::max(depth, c.size());
    ++nodes;
  }
  void remove(const std::string& k) {
    auto& c = chains[hash_index(k, uint32_t(chains.size()))];
    for (size_t i = 0; i < c.size(); ++i)
      if (c[i] == k) {
        c.erase(c.begin() + long(i));
        used_slots -= c.empty();
        --nodes;
        return;
      }
  }
  bool contains(const std::string& k) const {
    const auto& c = chains[hash_index(k, uint32_t(chains.size()))];
    return std::find(c.begin(), c.end(), k) != c.end();
  }
  void clear() {
    for (auto& c : chains) c.clear();
    nodes = used_slots = depth = 0;
  }
  std::vector<std::string> walk() const {
    std::vector<std::string> out;
    for (const auto& c : chains) out.insert(out.end(), c.begin(), c.end());
    return out;
  }
};

// Random mixes of additions, removals, lookups, walks and clears on tables of
// every kind of size (fixed, growing, too large for a slot array), against
// the model after every step.
TEST(HashTable, RandomOperationsFollowTheRules) {
  const int32_t sizes[] = {1, 7, 199, 200, 250, 1000, hash_table::kDenseSlotLimit + 4464};
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    const int32_t size = sizes[random() % 7];
    hash_table t{size};
    ModelTable m{size_t(size)};
    const unsigned keys = 50 + random() % 20000;
    for (int i = 0; i < 20000; ++i) {
      const unsigned r = random() % 1000;
      const std::string k = "k" + std::to_string(random() % keys);
      if (r < 700) {
        ASSERT_TRUE(t.set(k, k));
        m.set(k);
      } else if (r < 900) {
        ASSERT_EQ(t.remove(k), m.contains(k));
        m.remove(k);
      } else if (r < 990) {
        ASSERT_EQ(t.get(k), m.contains(k));
      } else if (r < 998) {
        ASSERT_EQ(t.keys(), m.walk()) << "seed " << seed << " step " << i;
        ASSERT_EQ(t.max_depth(), int32_t(m.depth)) << "seed " << seed << " step " << i;
      } else {
        t.clear();
        m.clear();
      }
      ASSERT_EQ(t.count(), int32_t(m.nodes));
      ASSERT_EQ(t.used_buckets(), int32_t(m.used())) << "seed " << seed << " step " << i;
      ASSERT_EQ(t.table_size(), int32_t(m.chains.size()));
    }
    EXPECT_EQ(t.keys(), m.walk());
  }
}

TEST(HashTable, WalkOrderAfterManyRebuildsFollowsTheRules) {
  hash_table t;
  ModelTable m;
  for (int i = 0; i < 6000; ++i) {
    std::string k = std::to_string(i);
    ASSERT_TRUE(t.set(k, k));
    m.set(k);
    // Removals between growths, roots and chain members alike.
    if (i % 7 == 3) {
      std::string gone = std::to_string(i / 2);
      t.remove(gone);
      m.remove(gone);
    }
  }
  ASSERT_GT(t.table_size(), 1500);
  EXPECT_EQ(t.table_size(), int32_t(m.chains.size()));
  EXPECT_EQ(t.used_buckets(), int32_t(m.used()));
  EXPECT_EQ(t.max_depth(), int32_t(m.depth));
  EXPECT_EQ(t.keys(), m.walk());
  EXPECT_EQ(walk_keys(t), m.walk());
  for (const std::string& k : m.walk()) {
    std::string_view v;
    ASSERT_TRUE(t.get(k, &v));
    EXPECT_EQ(v, k);
  }
}

// Growth with lookups and replacements between rebuilds but no removal, so
// the table is never relinked until the final walk; a later removal then
// relinks it.
TEST(HashTable, WalkOrderAfterRebuildsWithoutRemovals) {
  hash_table t;
  ModelTable m;
  for (int i = 0; i < 20000; ++i) {
    std::string k = std::to_string(i * 7919);
    ASSERT_TRUE(t.set(k, k));
    m.set(k);
    if (i % 97 == 5) {
      std::string old = std::to_string((i / 3) * 7919);
      ASSERT_TRUE(t.set(old, old));
      std::string_view v;
      ASSERT_TRUE(t.get(old, &v));
      EXPECT_EQ(v, old);
      EXPECT_FALSE(t.get("absent" + k));
    }
  }
  ASSERT_GT(t.table_size(), 5000);
  EXPECT_EQ(t.table_size(), int32_t(m.chains.size()));
  EXPECT_EQ(t.used_buckets(), int32_t(m.used()));
  EXPECT_EQ(t.count(), 20000);
  EXPECT_EQ(t.max_depth(), int32_t(m.depth));
  EXPECT_EQ(t.keys(), m.walk());
  for (int i = 0; i < 20000; i += 3) {
    std::string k = std::to_string(i * 7919);
    ASSERT_TRUE(t.remove(k));
    m.remove(k);
  }
  for (int i = 20000; i < 26000; ++i) {
    std::string k = std::to_string(i * 7919);
    ASSERT_TRUE(t.set(k, k));
    m.set(k);
  }
  EXPECT_EQ(t.table_size(), int32_t(m.chains.size()));
  EXPECT_EQ(walk_keys(t), m.walk());
}

// A table too large for a slot array keeps its roots by slot until it fills
// enough to be given one; the walk order is the same before and after.
TEST(HashTable, LargeTableWalksInSlotOrderBeforeAndAfterItGetsItsSlotArray) {
  const int32_t size = hash_table::kDenseSlotLimit + 1000;
  hash_table t(size);
  ModelTable m{size_t(size)};
  for (int i = 0; i < 9000; ++i) {
    std::string k = "key" + std::to_string(i);
    ASSERT_TRUE(t.set(k, k));
    m.set(k);
    if (i % 5 == 2) {
      std::string gone = "key" + std::to_string(i / 2);
      t.remove(gone);
      m.remove(gone);
    }
    if (i == 3000 || i == 8999) {
      EXPECT_EQ(t.keys(), m.walk()) << "after " << i;
      EXPECT_EQ(walk_keys(t), m.walk()) << "after " << i;
      EXPECT_EQ(t.used_buckets(), int32_t(m.used()));
      EXPECT_EQ(t.count(), int32_t(m.nodes));
    }
  }
  EXPECT_EQ(t.table_size(), size);
  EXPECT_EQ(t.layout(2).find("table array:\t0x"), 0u);
}

namespace {

// Keys of one 32-bit hash share a slot at every size, so their order
// depends on every growth since the second arrived. Pairs turn up by
// hashing a few hundred thousand keys; groups of three need millions, so a
// few found that way are listed here (and checked).
std::vector<std::vector<std::string>> keys_sharing_a_hash(unsigned count) {
  std::vector<std::pair<uint32_t, unsigned>> hashed(count);
  for (unsigned i = 0; i < count; ++i) hashed[i] = {key_hash("p" + std::to_string(i)), i};
  std::sort(hashed.begin(), hashed.end());
  std::vector<std::vector<std::string>> groups;
  for (size_t i = 0; i + 1 < hashed.size();) {
    size_t j = i + 1;
    while (j < hashed.size() && hashed[j].first == hashed[i].first) ++j;
    if (j - i > 1) {
      groups.emplace_back();
      for (size_t k = i; k < j; ++k) groups.back().push_back("p" + std::to_string(hashed[k].second));
    }
    i = j;
  }
  const std::vector<std::vector<std::string>> threes = {
      {"g508576", "g5042080", "g6641728"},
      {"g43194", "g2128925", "g7644265"},
      {"g133596", "g2099681", "g8695731"},
      {"g454995", "g4691693", "g8696602"},
  };
  groups.insert(groups.end(), threes.begin(), threes.end());
  return groups;
}

const std::vector<std::vector<std::string>>& shared_hash_groups() {
  static const std::vector<std::vector<std::string>> groups = keys_sharing_a_hash(300000);
  return groups;
}

// Runs f with every table settling its deferred order the given way.
template <class F>
auto settled_by(hash_table::settle_mode mode, F&& f) {
  struct Restore {
    ~Restore() { hash_table::set_settle_mode(hash_table::settle_mode::choose); }
  } restore;
  hash_table::set_settle_mode(mode);
  return f();
}
template <class F>
auto replayed(F&& f) {
  return settled_by(hash_table::settle_mode::replay, f);
}
template <class F>
auto derived(F&& f) {
  return settled_by(hash_table::settle_mode::derive, f);
}

}  // namespace

TEST(HashTable, SharedHashFixturesShareTheirHash) {
  const auto& groups = shared_hash_groups();
  ASSERT_GE(groups.size(), 8u);
  size_t threes = 0;
  for (const auto& g : groups) {
    ASSERT_GE(g.size(), 2u);
    threes += g.size() >= 3;
    for (const std::string& k : g) EXPECT_EQ(key_hash(k), key_hash(g[0])) << k << " " << g[0];
  }
  EXPECT_GE(threes, 4u);
}

// Small tables, where keys often share a slot at two or more sizes in a row,
// grown many times between reads. Each step is done on a table that derives
// its order from the slot indices, on one that replays its growths, on one
// that chooses, and on the model; they must agree on order, sizes and
// counters whenever the order is read.
// Keys of one hash (groups of two and three) arrive at random moments, some
// before the first growth. Some seeds remove often (every removal settles the
// order), others rarely, so deferrals run from a few growths to hundreds.
TEST(HashTable, DeferredOrderMatchesReplayAndModel) {
  const auto& groups = shared_hash_groups();
  struct Plan {
    int32_t size;
    unsigned steps;
    unsigned removal_per_mille;
    unsigned key_range;
  };
  const Plan plans[] = {
      {200, 12000, 0, 100000}, {201, 12000, 2, 100000},  {250, 15000, 20, 6000}, {333, 12000, 1, 100000},
      {250, 20000, 100, 9000}, {1000, 12000, 0, 100000}, {299, 10000, 5, 3000},  {250, 25000, 0, 100000},
  };
  unsigned seed = 0;
  for (const Plan& plan : plans) {
    ++seed;
    std::mt19937 random(seed);
    hash_table fast{plan.size};
    hash_table slow{plan.size};
    hash_table chosen{plan.size};
    ModelTable model{size_t(plan.size)};
    std::vector<std::string> shared;
    for (const auto& g : groups) shared.insert(shared.end(), g.begin(), g.end());
    std::shuffle(shared.begin(), shared.end(), random);
    size_t next_shared = 0;
    int reads = 0;
    auto check = [&](unsigned step) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
      const std::vector<std::string> expected = model.walk();
      ASSERT_EQ(derived([&] { return fast.keys(); }), expected);
      ASSERT_EQ(replayed([&] { return slow.keys(); }), expected);
      ASSERT_EQ(chosen.keys(), expected);
      EXPECT_EQ(derived([&] { return fast.max_depth(); }), int32_t(model.depth));
      EXPECT_EQ(replayed([&] { return slow.max_depth(); }), int32_t(model.depth));
      EXPECT_EQ(chosen.max_depth(), int32_t(model.depth));
      EXPECT_EQ(fast.used_buckets(), int32_t(model.used()));
      EXPECT_EQ(fast.table_size(), int32_t(model.chains.size()));
      EXPECT_EQ(fast.count(), int32_t(model.nodes));
      ++reads;
    };
    for (unsigned step = 0; step < plan.steps; ++step) {
      const unsigned r = random() % 1000;
      std::string k;
      if (next_shared < shared.size() && random() % (plan.steps / 40) == 0) {
        k = shared[next_shared++];
      } else {
        k = "k" + std::to_string(random() % plan.key_range);
      }
      if (r < plan.removal_per_mille) {
        ASSERT_EQ(derived([&] { return fast.remove(k); }), model.contains(k));
        ASSERT_EQ(replayed([&] { return slow.remove(k); }), model.contains(k));
        ASSERT_EQ(chosen.remove(k), model.contains(k));
        model.remove(k);
      } else if (r < 900) {
        // A new key or a replacement.
        ASSERT_TRUE(fast.set(k, "v" + k));
        ASSERT_TRUE(slow.set(k, "v" + k));
        ASSERT_TRUE(chosen.set(k, "v" + k));
        model.set(k);
      } else {
        std::string_view v;
        ASSERT_EQ(fast.get(k, &v), model.contains(k));
        if (model.contains(k)) {
          EXPECT_EQ(v, "v" + k);
        }
      }
      ASSERT_EQ(fast.table_size(), int32_t(model.chains.size()));
      ASSERT_EQ(fast.used_buckets(), int32_t(model.used()));
      if (random() % 1500 == 0) check(step);
    }
    check(plan.steps);
    // Reading the order again, and linking the chains, keep it.
    EXPECT_EQ(walk_keys(fast), model.walk());
    std::vector<std::string> walked;
    fast.walk([&](const hash_node& n) { walked.push_back(n.key); });
    EXPECT_EQ(walked, model.walk());
    EXPECT_GE(reads, 2);
  }
}

// A larger table grown a few hundred times in one deferral, with keys of one
// hash among the first pairs and arriving throughout: the direct order and
// the replayed order agree, and so do the printers.
TEST(HashTable, DeferredOrderMatchesReplayAfterHundredsOfGrowths) {
  const auto& groups = shared_hash_groups();
  hash_table fast;
  hash_table slow;
  std::vector<std::string> shared;
  for (const auto& g : groups) shared.insert(shared.end(), g.begin(), g.end());
  const int total = 60000;
  int added = 0;
  for (int i = 0; i < total; ++i) {
    std::string k = std::to_string(i);
    if (i % (total / int(shared.size())) == 7 && size_t(added) < shared.size()) k = shared[size_t(added++)];
    ASSERT_TRUE(fast.set(k, k));
    ASSERT_TRUE(slow.set(k, k));
  }
  ASSERT_EQ(size_t(added), shared.size());
  ASSERT_GT(fast.table_size(), 20000);
  const std::vector<std::string> replayed_keys = replayed([&] { return slow.keys(); });
  EXPECT_EQ(derived([&] { return fast.keys(); }), replayed_keys);
  EXPECT_EQ(fast.max_depth(), slow.max_depth());
  EXPECT_EQ(fast.used_buckets(), slow.used_buckets());
  EXPECT_EQ(fast.statistics(), slow.statistics());
  EXPECT_EQ(fast.dump(0, false, true), slow.dump(0, false, true));
  // Keys of one hash sit together in one slot, in the same order in both.
  for (const auto& g : groups) {
    std::vector<size_t> at_fast, at_slow;
    const std::vector<std::string> keys = fast.keys();
    for (const std::string& k : g) {
      at_fast.push_back(size_t(std::find(keys.begin(), keys.end(), k) - keys.begin()));
      at_slow.push_back(size_t(std::find(replayed_keys.begin(), replayed_keys.end(), k) - replayed_keys.begin()));
    }
    EXPECT_EQ(at_fast, at_slow);
  }
}

namespace {

// Builds a table one chosen key at a time beside the model, with keys found
// by searching names for a hash with the wanted slots.
struct Builder {
  hash_table table{200};
  ModelTable model{200};
  std::vector<uint32_t> present;  // the hashes of the keys added
  unsigned next_name = 0;

  void add(const std::string& k) {
    ASSERT_TRUE(table.set(k, k));
    model.set(k);
    present.push_back(key_hash(k));
  }
  // A fresh key whose hash satisfies want.
  template <class Want>
  std::string key(Want&& want) {
    for (;;) {
      std::string k = "c" + std::to_string(next_name++);
      if (want(key_hash(k))) return k;
    }
  }
  std::string filler() {
    return key([](uint32_t) { return true; });
  }
  // Whether the next new key, landing on a used slot, makes the table grow
  // (when extra is 1) or whether the next new key does (extra 0).
  bool grows_after(int extra) const {
    const int32_t used = table.used_buckets();
    return table.table_size()<2 * used&& double(table.count() + extra) / used> 2.5;
  }
  bool slot_used(uint32_t slot, uint32_t size) const {
    return std::any_of(present.begin(), present.end(), [&](uint32_t h) { return h % size == slot; });
  }
  uint32_t empty_slot(uint32_t size) const {
    for (uint32_t s = 0;; ++s) {
      if (!slot_used(s, size)) return s;
    }
  }
};

}  // namespace

// Pairs x and y added after growth g into a slot s that growth g moved at
// most one pair into, x and y sharing a slot at the next size as well: their
// order at that size depends on which pair arrived first in s. The first
// arrival is the last pair the growth moved, the first pair added after it
// (the one whose insertion made the table grow), or x itself.
TEST(HashTable, OrderOfPairsAddedIntoASlotAGrowthLeftNearlyEmpty) {
  enum First { kLastMoved, kFirstAdded, kX };
  struct Case {
    int growth;  // 1: the growth to 300 slots, 2: to 400
    First first;
  };
  const Case cases[] = {{1, kLastMoved}, {1, kFirstAdded}, {1, kX}, {2, kLastMoved}, {2, kFirstAdded}, {2, kX}};
  for (const Case& c : cases) {
    SCOPED_TRACE("growth " + std::to_string(c.growth) + " first " + std::to_string(int(c.first)));
    Builder b;
    const uint32_t before = uint32_t(200 + 100 * (c.growth - 1));
    const uint32_t size = before + 100;
    const uint32_t next = size + 100;
    const uint32_t both = std::lcm(size, next);
    // Up to the growth before, then to the brink of growth c.growth.
    while (b.table.table_size() < int32_t(before)) b.add(b.filler());
    while (!b.grows_after(1)) b.add(b.filler());
    uint32_t s = 0;
    if (c.first == kLastMoved) {
      // The last pair before the growth (on a used slot, so the table
      // still grows at the next key) is the only one moved into s.
      s = b.empty_slot(size);
      b.add(b.key([&](uint32_t h) { return h % size == s && b.slot_used(h % before, before); }));
      ASSERT_TRUE(b.grows_after(0));
      b.add(b.key([&](uint32_t h) { return h % size != s; }));
    } else {
      if (!b.grows_after(0)) b.add(b.key([&](uint32_t h) { return b.slot_used(h % before, before); }));
      ASSERT_TRUE(b.grows_after(0));
      s = b.empty_slot(size);
      b.add(b.key([&](uint32_t h) { return c.first == kFirstAdded ? h % size == s : h % size != s; }));
    }
    ASSERT_EQ(b.table.table_size(), int32_t(size));
    const std::string x = b.key([&](uint32_t h) { return h % both == s; });
    const std::string y = b.key([&](uint32_t h) { return h % both == s; });
    b.add(x);
    b.add(y);
    while (b.table.table_size() < int32_t(next)) b.add(b.filler());
    for (int i = 0; i < 20; ++i) b.add(b.filler());
    EXPECT_EQ(derived([&] { return b.table.keys(); }), b.model.walk());
    EXPECT_EQ(b.table.max_depth(), int32_t(b.model.depth));
    EXPECT_EQ(b.table.used_buckets(), int32_t(b.model.used()));
  }
}

// A slot the last growth left empty and that then received more pairs than
// the longest chain the growth made: the longest chain is that one.
TEST(HashTable, LongestChainFilledAfterTheLastGrowth) {
  for (int growth = 1; growth <= 3; ++growth) {
    Builder b;
    const uint32_t size = uint32_t(200 + 100 * growth);
    while (b.table.table_size() < int32_t(size)) b.add(b.filler());
    const uint32_t s = b.empty_slot(size);
    const size_t deepest = b.model.depth;
    for (size_t i = 0; i < deepest + 3; ++i) b.add(b.key([&](uint32_t h) { return h % size == s; }));
    ASSERT_EQ(b.table.table_size(), int32_t(size));
    EXPECT_EQ(b.model.depth, deepest + 3);
    EXPECT_EQ(derived([&] { return b.table.max_depth(); }), int32_t(b.model.depth)) << "growth " << growth;
    EXPECT_EQ(b.table.keys(), b.model.walk()) << "growth " << growth;
  }
}
