/*
 * Implements one stack class over two vectors, of which owns_strings_ selects the one in use;
 * calls meant for the other kind are refused. initialise must run before the first push, since a
 * released stack has capacity 0. top_ equals the size of the vector in use, so each push or pop
 * changes both.
 */
#include "support/stack.h"

#include <new>
#include <utility>

Stack::Stack(int32_t capacity, bool owns_strings) { initialise(capacity, owns_strings); }

bool Stack::initialise(int32_t capacity, bool owns_strings) {
  release();
  capacity_ = capacity > 0 ? capacity : kDefaultCapacity;
  owns_strings_ = owns_strings;
  report_overflow_ = false;
  valid_ = true;
  return true;
}

int32_t Stack::push(int64_t value) {
  if (owns_strings_) return -2;
  if (!is_valid() || top_ >= capacity_) return -1;
  try {
    values_.push_back(value);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // The old top_ is the new entry's index: the first push returns 0 and leaves top_ at 1.
  return top_++;
}

int32_t Stack::pushstr(std::string_view text) {
  if (text.empty() || !owns_strings_ || !is_valid() || top_ >= capacity_) return -1;
  try {
    texts_.emplace_back(text);
  } catch (const std::bad_alloc&) {
    return top_ - 1;
  }
  return top_++;
}

const std::string* Stack::item(int32_t index) const {
  if (!owns_strings_ || index < 0 || index >= top_) return nullptr;
  return &texts_[size_t(index)];
}

// On an empty stack this asks for index -1, which item answers with null.
const std::string* Stack::peek() const { return item(top_ - 1); }

int64_t Stack::item_value(int32_t index) const {
  if (owns_strings_ || index < 0 || index >= top_) return 0;
  return values_[size_t(index)];
}

int64_t Stack::peek_value() const { return item_value(top_ - 1); }

int64_t Stack::pop() {
  if (owns_strings_ || top_ <= 0) return 0;
  int64_t v = values_.back();
  values_.pop_back();
  --top_;
  return v;
}

std::optional<std::string> Stack::popstr() {
  if (!owns_strings_ || top_ <= 0) return std::nullopt;
  std::string s = std::move(texts_.back());
  texts_.pop_back();
  --top_;
  return s;
}

void Stack::clear() {
  texts_.clear();
  values_.clear();
  top_ = 0;
}

void Stack::release() {
  // Swapping with an empty temporary gives the storage back, which clearing a vector does not.
  std::vector<std::string>().swap(texts_);
  std::vector<int64_t>().swap(values_);
  capacity_ = 0;
  top_ = 0;
  owns_strings_ = false;
  report_overflow_ = false;
  valid_ = false;
}
