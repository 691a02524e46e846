#include <gtest/gtest.h>

#include <string>

#include "support/buffer.h"
#include "support/pair_list.h"
#include "support/stack.h"

namespace {

// ---- Stack ----

TEST(Stack, DefaultCapacityAndOverflow) {
  Stack s(0, true);
  EXPECT_TRUE(s.is_valid());
  EXPECT_EQ(s.capacity(), 100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(s.pushstr("e" + std::to_string(i)), i);
  EXPECT_EQ(s.pushstr("one too many"), -1);
  EXPECT_EQ(s.size(), 100);
  EXPECT_EQ(*s.peek(), "e99");
  EXPECT_EQ(Stack(-3, false).capacity(), 100);
}

TEST(Stack, TextStackPushPeekItemPop) {
  Stack s(3, true);
  EXPECT_TRUE(s.is_empty());
  EXPECT_EQ(s.peek(), nullptr);
  EXPECT_EQ(s.pushstr(""), -1);  // empty texts are never stored
  EXPECT_EQ(s.size(), 0);
  EXPECT_EQ(s.pushstr("a"), 0);
  EXPECT_EQ(s.pushstr("b"), 1);
  EXPECT_EQ(s.pushstr("c"), 2);
  EXPECT_EQ(s.pushstr("d"), -1);
  EXPECT_FALSE(s.is_empty());
  EXPECT_EQ(*s.item(0), "a");
  EXPECT_EQ(*s.item(2), "c");
  EXPECT_EQ(s.item(3), nullptr);
  EXPECT_EQ(s.item(-1), nullptr);
  EXPECT_EQ(*s.peek(), "c");
  std::optional<std::string> top = s.popstr();
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(*top, "c");
  EXPECT_EQ(s.size(), 2);
  EXPECT_EQ(s.item(2), nullptr);
  EXPECT_EQ(s.pushstr("d"), 2);
  EXPECT_EQ(*s.peek(), "d");
}

TEST(Stack, WrongKindAndEmptyResults) {
  Stack text(5, true);
  Stack values(5, false);
  EXPECT_EQ(text.push(7), -2);
  EXPECT_EQ(values.pushstr("x"), -1);
  EXPECT_EQ(text.size(), 0);
  EXPECT_EQ(values.size(), 0);
  EXPECT_FALSE(text.popstr().has_value());
  EXPECT_EQ(values.pop(), 0);
  // The other kind's pop leaves a stack unchanged.
  ASSERT_EQ(text.pushstr("keep"), 0);
  EXPECT_EQ(text.pop(), 0);
  EXPECT_EQ(text.size(), 1);
  ASSERT_EQ(values.push(9), 0);
  EXPECT_FALSE(values.popstr().has_value());
  EXPECT_EQ(values.size(), 1);
  EXPECT_EQ(values.item(0), nullptr);
  EXPECT_EQ(text.item_value(0), 0);
}

TEST(Stack, ValueStack) {
  Stack s(2, false);
  EXPECT_EQ(s.push(-5), 0);
  EXPECT_EQ(s.push(1LL << 40), 1);
  EXPECT_EQ(s.push(3), -1);
  EXPECT_EQ(s.item_value(0), -5);
  EXPECT_EQ(s.peek_value(), 1LL << 40);
  EXPECT_EQ(s.pop(), 1LL << 40);
  EXPECT_EQ(s.pop(), -5);
  EXPECT_EQ(s.pop(), 0);
  EXPECT_TRUE(s.is_empty());
  EXPECT_EQ(s.peek_value(), 0);
}

TEST(Stack, ClearReleaseAndReinitialise) {
  Stack s(4, true);
  s.pushstr("a");
  s.pushstr("b");
  s.clear();
  EXPECT_EQ(s.size(), 0);
  EXPECT_EQ(s.item(0), nullptr);
  EXPECT_TRUE(s.is_valid());
  EXPECT_EQ(s.pushstr("c"), 0);
  s.release();
  EXPECT_FALSE(s.is_valid());
  EXPECT_EQ(s.capacity(), 0);
  EXPECT_EQ(s.size(), 0);
  EXPECT_FALSE(s.owns_strings());
  EXPECT_EQ(s.pushstr("x"), -1);
  EXPECT_EQ(s.push(1), -1);
  Stack unset;
  EXPECT_FALSE(unset.is_valid());
  EXPECT_EQ(unset.push(1), -1);
  ASSERT_TRUE(unset.initialise(1, false));
  EXPECT_TRUE(unset.is_valid());
  EXPECT_EQ(unset.push(1), 0);
  EXPECT_EQ(unset.push(2), -1);
  EXPECT_FALSE(unset.report_overflow());
}

// ---- Buffer ----

TEST(Buffer, FlushesWheneverTheChunkFills) {
  Buffer b(4);
  EXPECT_TRUE(b.addstr("abcdefghij"));
  EXPECT_EQ(b.flush_count(), 2);  // after "abcd" and after "efgh"
  EXPECT_EQ(b.add_count(), 1);
  EXPECT_EQ(b.length(), 2);
  EXPECT_EQ(b.chunk(), "ij");
  EXPECT_EQ(b.text(), "abcdefghij");
  EXPECT_EQ(b.total_length(), 10u);
  std::optional<std::string> r = b.take_result();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "abcdefghij");
  EXPECT_EQ(b.flush_count(), 3);
  EXPECT_EQ(b.length(), 0);
  // The buffer starts a new result after a take.
  EXPECT_TRUE(b.addstr("xyz"));
  EXPECT_EQ(*b.take_result(), "xyz");
}

TEST(Buffer, AddCharReportsLengthOrFlush) {
  Buffer b(3);
  EXPECT_EQ(b.addchar('a'), 1);
  EXPECT_EQ(b.addchar('b'), 2);
  EXPECT_EQ(b.addchar('c'), 0);  // this append flushed
  EXPECT_EQ(b.flush_count(), 1);
  EXPECT_EQ(b.addchar('d'), 1);
  EXPECT_TRUE(b.addstr("ef"));  // fills exactly: flushes at the end
  EXPECT_EQ(b.flush_count(), 2);
  EXPECT_EQ(b.chunk(), "");
  EXPECT_EQ(b.add_count(), 5);
  EXPECT_EQ(*b.take_result(), "abcdef");
}

TEST(Buffer, FreshAndEmptyResults) {
  Buffer fresh;
  EXPECT_EQ(fresh.capacity(), 8192);
  std::optional<std::string> r = fresh.take_result();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "");
  Buffer zero(0);
  EXPECT_EQ(zero.capacity(), 8192);
  EXPECT_TRUE(zero.addstr(""));
  EXPECT_EQ(zero.add_count(), 1);
  EXPECT_EQ(*zero.take_result(), "");
}

TEST(Buffer, LargeTextAcrossManyChunks) {
  Buffer b(7);
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    std::string piece = std::to_string(i) + ",";
    expected += piece;
    ASSERT_TRUE(b.addstr(piece));
  }
  EXPECT_EQ(b.flush_count(), int32_t(expected.size() / 7));
  EXPECT_EQ(*b.take_result(), expected);
}

TEST(Buffer, ReleasedBufferRefusesText) {
  Buffer b(4);
  b.addstr("abcdef");
  b.release();
  EXPECT_EQ(b.capacity(), 0);
  EXPECT_EQ(b.add_count(), 0);
  EXPECT_EQ(b.flush_count(), 0);
  EXPECT_FALSE(b.addstr("x"));
  EXPECT_EQ(b.addchar('x'), 0);
  EXPECT_FALSE(b.take_result().has_value());
  EXPECT_EQ(b.text(), "");
}

TEST(Buffer, FreeStandingBuilder) {
  std::string result;
  std::string chunk(5 + 1, '\0');
  int32_t position = 0;
  EXPECT_EQ(buffer_append_text(result, "abc", chunk, position, 5), 0);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(buffer_append_text(result, "defghijklmn", chunk, position, 5), 2);
  EXPECT_EQ(result, "abcdefghij");
  EXPECT_EQ(position, 4);
  EXPECT_EQ(chunk.substr(0, 4), "klmn");
  buffer_flush(result, chunk, position);
  EXPECT_EQ(result, "abcdefghijklmn");
  EXPECT_EQ(position, 0);
  EXPECT_EQ(chunk, std::string(6, '\0'));
  // A chunk too small for the capacity is refused.
  std::string small(2, '\0');
  int32_t pos = 0;
  EXPECT_EQ(buffer_append_text(result, "zzzz", small, pos, 5), 0);
  EXPECT_EQ(pos, 0);
}

// ---- PairList ----

TEST(PairList, AddKeyReturnsExistingNode) {
  PairList l;
  EXPECT_EQ(l.add_key(""), nullptr);
  PairNode* a = l.add_key("a");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->key.is_text());
  EXPECT_EQ(a->key.type, PairValue::kText);
  EXPECT_FALSE(a->value.is_set());
  EXPECT_EQ(l.count(), 1);
  EXPECT_EQ(l.add_key("a"), a);
  EXPECT_EQ(l.count(), 1);
  PairNode* b = l.add_key("b");
  EXPECT_EQ(l.head(), a);
  EXPECT_EQ(l.tail(), b);
  EXPECT_EQ(a->next, b);
}

TEST(PairList, TextAndIntegerValues) {
  PairList l;
  ASSERT_NE(l.set_text("name", "value"), nullptr);
  EXPECT_EQ(*l.get_text("name"), "value");
  EXPECT_EQ(l.set_text("name", ""), nullptr);  // leaves the value untouched
  EXPECT_EQ(*l.get_text("name"), "value");
  ASSERT_NE(l.set_text("name", "other"), nullptr);
  EXPECT_EQ(*l.get_text("name"), "other");
  EXPECT_EQ(l.get_integer("name"), 0);
  EXPECT_EQ(l.set_text("", "x"), nullptr);
  EXPECT_EQ(l.set_integer("", 1), nullptr);
  PairNode* n = l.set_integer("n", 42);
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->value.is_integer());
  EXPECT_EQ(l.get_integer("n"), 42);
  EXPECT_EQ(l.get_text("n"), nullptr);
  EXPECT_EQ(l.get_text("missing"), nullptr);
  EXPECT_EQ(l.get_integer("missing"), 0);
  // An empty text on a new key still adds the key, value unset.
  EXPECT_EQ(l.set_text("fresh", ""), nullptr);
  EXPECT_EQ(l.count(), 3);
  ASSERT_NE(l.find("fresh"), nullptr);
  EXPECT_FALSE(l.find("fresh")->value.is_set());
  // A text value replaced by an integer and back.
  l.set_integer("name", 7);
  EXPECT_EQ(l.get_integer("name"), 7);
  EXPECT_EQ(l.get_text("name"), nullptr);
  // Only the low 6 bits of the type code count.
  n->value.type = uint16_t(PairValue::kInteger | 0x40);
  EXPECT_EQ(l.get_integer("n"), 42);
}

TEST(PairList, FindWithPrefixAndCase) {
  PairList l;
  l.set_text("Alpha", "1");
  l.set_text("alphabet", "2");
  l.set_text("beta", "3");
  struct Case {
    const char* key;
    int32_t n;
    bool nocase;
    const char* found;  // value text, or null
  };
  const Case cases[] = {
      {"Alpha", 0, false, "1"}, {"alpha", 0, false, nullptr}, {"alpha", 0, true, "1"},     {"alph", 0, false, nullptr},
      {"alph", 4, false, "2"},  {"alph", 99, false, "2"},     {"alphX", 4, false, "2"},    {"ALPH", 4, true, "1"},
      {"b", 1, false, "3"},     {"", 3, false, nullptr},      {"gamma", 0, true, nullptr},
  };
  for (const Case& c : cases) {
    l.ignore_case = c.nocase;
    PairNode* node = l.find(c.key, c.n);
    if (c.found == nullptr) {
      EXPECT_EQ(node, nullptr) << c.key << " " << c.n << " " << c.nocase;
    } else {
      ASSERT_NE(node, nullptr) << c.key << " " << c.n << " " << c.nocase;
      EXPECT_EQ(node->value.text, c.found) << c.key << " " << c.n << " " << c.nocase;
    }
  }
  // add_key honours ignore_case when looking for an existing key.
  l.ignore_case = true;
  EXPECT_EQ(l.add_key("BETA"), l.find("beta"));
  EXPECT_EQ(l.count(), 3);
}

TEST(PairList, RemoveKeepsLinksConsistent) {
  PairList l;
  for (const char* k : {"a", "b", "c"}) l.set_text(k, k);
  EXPECT_FALSE(l.remove("z"));
  ASSERT_TRUE(l.remove("c"));  // the tail
  EXPECT_EQ(l.tail()->key.text, "b");
  EXPECT_EQ(l.tail()->next, nullptr);
  ASSERT_TRUE(l.remove("a"));  // the head
  EXPECT_EQ(l.head()->key.text, "b");
  EXPECT_EQ(l.count(), 1);
  ASSERT_TRUE(l.remove("b"));  // the only node
  EXPECT_EQ(l.count(), 0);
  EXPECT_EQ(l.head(), nullptr);
  EXPECT_EQ(l.tail(), nullptr);
  PairNode* n = l.add_key("new");
  EXPECT_EQ(l.head(), n);
  EXPECT_EQ(l.tail(), n);
  // Prefix removal and case.
  l.set_text("prefix_one", "1");
  EXPECT_FALSE(l.remove("prefix"));
  EXPECT_TRUE(l.remove("prefixZZ", 6));
  EXPECT_EQ(l.find("prefix_one"), nullptr);
  l.set_text("Mixed", "m");
  EXPECT_FALSE(l.remove("mixed"));
  l.ignore_case = true;
  EXPECT_TRUE(l.remove("mixed"));
  EXPECT_EQ(l.count(), 1);
}

TEST(PairList, ReferencesAndNth) {
  PairList l;
  alignas(8) char storage[3];
  Var* v1 = reinterpret_cast<Var*>(&storage[0]);
  Var* v2 = reinterpret_cast<Var*>(&storage[1]);
  EXPECT_EQ(l.add_reference(nullptr), nullptr);
  PairNode* r1 = l.add_reference(v1);
  ASSERT_NE(r1, nullptr);
  EXPECT_TRUE(r1->key.is_integer());
  EXPECT_EQ(l.add_reference(v1), nullptr);  // already a key
  PairNode* r2 = l.add_reference(v2);
  l.set_text("t", "text");
  EXPECT_EQ(l.count(), 3);
  EXPECT_EQ(l.find_reference(v2), r2);
  EXPECT_EQ(l.find_reference(reinterpret_cast<Var*>(&storage[2])), nullptr);
  EXPECT_EQ(l.nth(0), r1);
  EXPECT_EQ(l.nth(1), r2);
  EXPECT_EQ(l.nth(3), nullptr);
  EXPECT_EQ(l.nth(-1), nullptr);
  EXPECT_EQ(l.nth_key(0)->ref, v1);
  EXPECT_EQ(l.nth_value(0), nullptr);  // unset
  EXPECT_EQ(l.nth_key(2)->text, "t");
  EXPECT_EQ(l.nth_value(2)->text, "text");
  EXPECT_EQ(l.nth_key(9), nullptr);
  // Text lookups skip reference keys; removal too.
  EXPECT_EQ(l.find("t"), l.nth(2));
  EXPECT_TRUE(l.remove("t"));
  EXPECT_EQ(l.tail(), r2);
}

TEST(PairList, ReleaseAndMark) {
  PairList l;
  l.ignore_case = true;
  for (int i = 0; i < 1000; ++i) l.set_integer("k" + std::to_string(i), i);
  EXPECT_EQ(l.count(), 1000);
  EXPECT_EQ(l.nth_value(999)->integer, 999);
  l.release();
  EXPECT_EQ(l.count(), 0);
  EXPECT_EQ(l.head(), nullptr);
  EXPECT_EQ(l.tail(), nullptr);
  EXPECT_FALSE(l.ignore_case);
  EXPECT_FALSE(l.released());
  l.set_text("again", "x");
  l.release_and_mark();
  EXPECT_TRUE(l.released());
  EXPECT_EQ(l.count(), 0);
}

TEST(PairList, MoveTransfersNodes) {
  PairList a;
  a.set_text("k", "v");
  PairList b(std::move(a));
  EXPECT_EQ(a.count(), 0);
  EXPECT_EQ(*b.get_text("k"), "v");
  PairList c;
  c.set_text("old", "x");
  c = std::move(b);
  EXPECT_EQ(c.count(), 1);
  EXPECT_EQ(c.get_text("old"), nullptr);
  EXPECT_EQ(*c.get_text("k"), "v");
}

}  // namespace
