// Stack: a fixed-capacity stack of either owned texts (a text stack) or plain
// integer values (a value stack). It never grows past its capacity: a push on
// a full stack answers -1 and the user reports the overflow itself.
// Entry 0 is the bottom.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Stack {
 public:
  static constexpr int32_t kDefaultCapacity = 100;

  // An empty, unusable stack (is_valid() false) until initialise.
  Stack() = default;
  // capacity 0 or negative means 100.
  Stack(int32_t capacity, bool owns_strings);

  // Sets the stack up afresh (releasing any entries); true on success.
  bool initialise(int32_t capacity, bool owns_strings);
  bool is_valid() const { return valid_ && capacity_ > 0; }

  // Value stacks: stores value, returns its index; -1 when full or not set
  // up, -2 on a text stack.
  int32_t push(int64_t value);
  // Text stacks: stores a copy of text, returns its index; -1 when text is
  // empty, on a value stack, when full or not set up (nothing printed).
  // When the copy cannot be made nothing is stored and size() - 1 is
  // returned.
  int32_t pushstr(std::string_view text);

  // Text stacks: the entry at index (0 = bottom) or null when out of range
  // or on a value stack. Valid until the stack changes.
  const std::string* item(int32_t index) const;
  const std::string* peek() const;
  // Value stacks: the entry at index / on top, 0 when out of range, empty or
  // on a text stack.
  int64_t item_value(int32_t index) const;
  int64_t peek_value() const;

  // Value stacks: the top entry, removed; 0 when empty (or a text stack,
  // which is left unchanged).
  int64_t pop();
  // Text stacks: the top entry, removed and handed to the caller; nothing
  // when empty (or a value stack, which is left unchanged).
  std::optional<std::string> popstr();

  int32_t size() const { return top_; }
  int32_t capacity() const { return capacity_; }
  bool is_empty() const { return top_ <= 0; }
  bool owns_strings() const { return owns_strings_; }
  bool report_overflow() const { return report_overflow_; }

  // Drops every entry; the stack stays usable.
  void clear();
  // Drops every entry and the storage; all fields become zero.
  void release();

 private:
  // Only the entries below top_ exist; storage grows up to capacity_ as
  // entries are pushed, so a large capacity costs nothing until used.
  std::vector<std::string> texts_;
  std::vector<int64_t> values_;
  int32_t capacity_ = 0;
  int32_t top_ = 0;
  bool owns_strings_ = false;
  bool report_overflow_ = false;
  bool valid_ = false;
};
