/*
 * Collects text in a chunk and moves it onto the result each time the chunk fills. Buffer runs the
 * free functions on its own members, and a capacity of 0, set by release, makes its append and
 * take calls refuse.
 */
#include "support/buffer.h"

#include <algorithm>
#include <cstring>

int32_t buffer_append_text(std::string& result, std::string_view text, std::string& chunk, int32_t& position,
                           int32_t capacity) {
  int32_t flushes = 0;
  // The extra byte holds the terminator written at chunk[capacity].
  if (capacity <= 0 || chunk.size() < size_t(capacity) + 1) return 0;
  // Whole runs are copied at once; the effect is that of appending one
  // character at a time and flushing whenever the chunk is full.
  while (!text.empty()) {
    // A full chunk is flushed at once, so room stays at least 1 if position starts below capacity.
    // With capacity 4 and position 3, "abcdef" goes in as a, bcde and f: two flushes.
    size_t room = size_t(capacity - position);
    size_t take = std::min(room, text.size());
    std::memcpy(chunk.data() + position, text.data(), take);
    position += int32_t(take);
    text.remove_prefix(take);
    if (position >= capacity) {
      chunk[size_t(position)] = '\0';
      buffer_flush(result, chunk, position);
      ++flushes;
    }
  }
  return flushes;
}

void buffer_flush(std::string& result, std::string& chunk, int32_t& position) {
  result.append(chunk.data(), size_t(position));
  std::fill(chunk.begin(), chunk.end(), '\0');
  position = 0;
}

// capacity_ is declared before chunk_, so it is already set when the chunk is sized.
Buffer::Buffer(int32_t capacity)
    : capacity_(capacity > 0 ? capacity : kDefaultCapacity), chunk_(size_t(capacity_) + 1, '\0') {}

void Buffer::flush() {
  ++flush_count_;
  buffer_flush(result_, chunk_, length_);
}

bool Buffer::addstr(std::string_view text) {
  if (capacity_ <= 0) return false;
  ++add_count_;
  int32_t flushes = buffer_append_text(result_, text, chunk_, length_, capacity_);
  flush_count_ += flushes;
  return true;
}

int32_t Buffer::addchar(char c) {
  if (capacity_ <= 0) return 0;
  ++add_count_;
  chunk_[size_t(length_)] = c;
  ++length_;
  if (length_ >= capacity_) {
    chunk_[size_t(length_)] = '\0';
    flush();
    return 0;
  }
  return length_;
}

std::optional<std::string> Buffer::take_result() {
  if (capacity_ <= 0) return std::nullopt;
  flush();
  std::string out = std::move(result_);
  // A moved-from string has no guaranteed content, so it is emptied explicitly.
  result_.clear();
  return out;
}

std::string Buffer::text() const {
  std::string out;
  out.reserve(total_length());
  out.append(result_);
  out.append(chunk());
  return out;
}

void Buffer::release() {
  // Swapping with a temporary drops the storage, which clear() may keep.
  std::string().swap(chunk_);
  std::string().swap(result_);
  capacity_ = 0;
  length_ = 0;
  add_count_ = 0;
  flush_count_ = 0;
}
