/*
 * Keeps key/value pairs in a singly linked list that owns its nodes, with a tail pointer so that
 * adding at the end needs no walk. The setters go through add_key, which finds the key's node or
 * appends a new one, and then rewrite the value; the getters search from the head and check the
 * value's type before reading it. head_, tail_ and count_ must change together, and both pointers
 * are null when the list is empty.
 */
#include "support/pair_list.h"
#include "support/ascii.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

bool equal(std::string_view a, std::string_view b, bool nocase) {
  if (a.size() != b.size()) return false;
  if (!nocase) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

PairList::~PairList() { release(); }

PairList::PairList(PairList&& other) noexcept
    : ignore_case(other.ignore_case),
      count_(other.count_),
      tail_(other.tail_),
      head_(other.head_),
      released_(other.released_) {
  // The source must let go of the nodes, or both destructors would delete them.
  other.head_ = other.tail_ = nullptr;
  other.count_ = 0;
}

PairList& PairList::operator=(PairList&& other) noexcept {
  if (this != &other) {
    // Frees this list's own nodes before the pointers are overwritten. It also resets ignore_case,
    // so the copies must come after it.
    release();
    ignore_case = other.ignore_case;
    count_ = other.count_;
    tail_ = other.tail_;
    head_ = other.head_;
    released_ = other.released_;
    other.head_ = other.tail_ = nullptr;
    other.count_ = 0;
  }
  return *this;
}

PairNode* PairList::append(PairNode* node) {
  if (tail_ != nullptr) {
    tail_->next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
  ++count_;
  return node;
}

PairNode* PairList::add_key(std::string_view key) {
  if (key.empty()) return nullptr;
  // A key that find already matches gets no second node; its node comes back with the old value
  // intact.
  if (PairNode* existing = find(key)) return existing;
  PairNode* node = new (std::nothrow) PairNode;
  if (node == nullptr) return nullptr;
  try {
    node->key.text.assign(key);
  } catch (const std::bad_alloc&) {
    // The node is not linked yet, so deleting it leaves the list unchanged.
    delete node;
    return nullptr;
  }
  node->key.type = PairValue::kText;
  return append(node);
}

PairNode* PairList::add_reference(Var* var) {
  if (var == nullptr || find_reference(var) != nullptr) return nullptr;
  PairNode* node = new (std::nothrow) PairNode;
  if (node == nullptr) return nullptr;
  node->key.type = PairValue::kInteger;
  node->key.ref = var;
  return append(node);
}

PairNode* PairList::set_integer(std::string_view key, int64_t n) {
  PairNode* node = add_key(key);
  if (node == nullptr) return nullptr;
  // The old text and reference are cleared so that the value carries only the integer.
  node->value.text.clear();
  node->value.ref = nullptr;
  node->value.type = PairValue::kInteger;
  node->value.integer = n;
  return node;
}

PairNode* PairList::set_text(std::string_view key, std::string_view text) {
  PairNode* node = add_key(key);
  if (node == nullptr || text.empty()) return nullptr;
  try {
    // The text is copied before the other fields change, so a failed allocation leaves the old
    // value in place.
    node->value.text.assign(text);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  node->value.type = PairValue::kText;
  node->value.integer = 0;
  node->value.ref = nullptr;
  return node;
}

const std::string* PairList::get_text(std::string_view key) const {
  const PairNode* node = find(key);
  if (node == nullptr || !node->value.is_text()) return nullptr;
  return &node->value.text;
}

int64_t PairList::get_integer(std::string_view key) const {
  const PairNode* node = find(key);
  if (node == nullptr || !node->value.is_integer()) return 0;
  return node->value.integer;
}

PairNode* PairList::find(std::string_view key, int32_t n) const {
  if (key.empty()) return nullptr;
  for (PairNode* node = head_; node != nullptr; node = node->next) {
    if (!node->key.is_text()) continue;
    if (n >= 1) {
      // With n = 5 and key "ab", m is 2, which keeps the compared length within key.
      size_t m = std::min(size_t(n), key.size());
      if (ascii_equal_first(node->key.text, key, m, ignore_case)) return node;
    } else if (equal(node->key.text, key, ignore_case)) {
      return node;
    }
  }
  return nullptr;
}

PairNode* PairList::find_reference(const Var* var) const {
  for (PairNode* node = head_; node != nullptr; node = node->next) {
    if (node->key.is_integer() && node->key.ref == var) return node;
  }
  return nullptr;
}

bool PairList::remove(std::string_view key, int32_t n) {
  PairNode* prev = nullptr;
  PairNode* node = head_;
  // continue still runs the step expression, so prev follows node past keys that are not text.
  for (; node != nullptr; prev = node, node = node->next) {
    if (!node->key.is_text()) continue;
    bool match = n > 0 ? ascii_equal_first(node->key.text, key, size_t(n), ignore_case)
                       : equal(node->key.text, key, ignore_case);
    if (match) break;
  }
  if (node == nullptr) return false;
  if (prev == nullptr) {
    head_ = node->next;
  } else {
    prev->next = node->next;
  }
  // Removing the last node moves the tail back; for a sole node prev is null, so the next append
  // sets head_ again.
  if (tail_ == node) tail_ = prev;
  delete node;
  --count_;
  return true;
}

PairNode* PairList::nth(int32_t i) const {
  if (i < 0) return nullptr;
  PairNode* node = head_;
  // For i = 2 this takes two steps; running off the end first gives null.
  for (; node != nullptr && i > 0; --i) node = node->next;
  return node;
}

const PairValue* PairList::nth_key(int32_t i) const {
  const PairNode* node = nth(i);
  return (node != nullptr && node->key.is_set()) ? &node->key : nullptr;
}

const PairValue* PairList::nth_value(int32_t i) const {
  const PairNode* node = nth(i);
  return (node != nullptr && node->value.is_set()) ? &node->value : nullptr;
}

void PairList::release() {
  PairNode* node = head_;
  while (node != nullptr) {
    PairNode* next = node->next;
    delete node;
    node = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
  ignore_case = false;
}

void PairList::release_and_mark() {
  release();
  released_ = true;
}
