// PairList: a singly linked list of key/value pairs in insertion order.
// Keys and values are tagged values: owned text (type 30) or an integer or a
// variable reference (type 3); type 0 is unset. Lookups walk from the head.
// The macro preprocessor keeps its definitions in one, structs their member
// references, `mode` and `explain` use one as a small map.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct Var;

struct PairValue {
  static constexpr uint16_t kUnset = 0;
  static constexpr uint16_t kInteger = 3;  // integer or variable reference
  static constexpr uint16_t kText = 30;

  uint16_t type = kUnset;  // only the low 6 bits are significant
  std::string text;        // type 30
  int64_t integer = 0;     // type 3, integer payload
  Var* ref = nullptr;      // type 3, reference payload (reference-keyed lists)

  uint16_t kind() const { return uint16_t(type & 0x3f); }
  bool is_text() const { return kind() == kText; }
  bool is_integer() const { return kind() == kInteger; }
  bool is_set() const { return kind() != kUnset; }
};

struct PairNode {
  PairValue key;
  PairValue value;
  PairNode* next = nullptr;
};

class PairList {
 public:
  PairList() = default;
  ~PairList();
  PairList(const PairList&) = delete;
  PairList& operator=(const PairList&) = delete;
  PairList(PairList&& other) noexcept;
  PairList& operator=(PairList&& other) noexcept;

  // The node for key, appended (key copied, value unset) when there is
  // none. Null for an empty key.
  PairNode* add_key(std::string_view key);
  // A new node keyed by var; null when var is null or already a key.
  PairNode* add_reference(Var* var);
  // add_key, then the value becomes the integer n. Null for an empty key.
  PairNode* set_integer(std::string_view key, int64_t n);
  // add_key, then the value becomes a copy of text. An empty text returns
  // null and leaves the node's value as it was.
  PairNode* set_text(std::string_view key, std::string_view text);
  // The text value of key; null when missing or not text.
  const std::string* get_text(std::string_view key) const;
  // The integer value of key; 0 when missing or not an integer.
  int64_t get_integer(std::string_view key) const;
  // The first node with a text key matching key: with n >= 1 the first
  // min(n, key length) characters are compared, otherwise the whole keys;
  // ASCII case is ignored with ignore_case. Null for an empty key.
  PairNode* find(std::string_view key, int32_t n = 0) const;
  PairNode* find_reference(const Var* var) const;
  // Removes the first node with a text key equal to key (ignore_case
  // honoured), or with n > 0 agreeing in the first n characters. True when
  // a node was removed.
  bool remove(std::string_view key, int32_t n = 0);

  // The i-th node from the head (0-based), or null.
  PairNode* nth(int32_t i) const;
  // The key or value of the i-th node; null when out of range or unset.
  const PairValue* nth_key(int32_t i) const;
  const PairValue* nth_value(int32_t i) const;

  // Drops every node; count, head, tail and ignore_case become zero.
  void release();
  // release, then released() becomes true.
  void release_and_mark();

  int32_t count() const { return count_; }
  PairNode* head() const { return head_; }
  PairNode* tail() const { return tail_; }
  bool released() const { return released_; }

  bool ignore_case = false;

 private:
  PairNode* append(PairNode* node);

  int32_t count_ = 0;
  PairNode* tail_ = nullptr;
  PairNode* head_ = nullptr;
  bool released_ = false;
};
