// Buffer: a string builder that collects characters in a fixed chunk and
// moves the chunk onto the growing result whenever it fills, so the result
// is enlarged once per chunk rather than once per character.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The chunked builder on caller-held state: chunk holds capacity + 1 bytes,
// position the characters in it. Appends text one character at a time; when
// position reaches capacity the chunk is terminated and flushed onto result.
// Returns the number of flushes made.
int32_t buffer_append_text(std::string& result, std::string_view text, std::string& chunk, int32_t& position,
                           int32_t capacity);
// Moves the first position characters of chunk behind result, zeroes the
// chunk and sets position to 0.
void buffer_flush(std::string& result, std::string& chunk, int32_t& position);

class Buffer {
 public:
  static constexpr int32_t kDefaultCapacity = 8192;

  // A chunk of capacity characters (8192 when capacity is 0 or negative).
  explicit Buffer(int32_t capacity = kDefaultCapacity);

  // Appends text; false (nothing stored) on a released buffer.
  bool addstr(std::string_view text);
  // Appends one character; the new chunk length, or 0 when this append
  // flushed the chunk (also 0 on a released buffer).
  int32_t addchar(char c);

  // The characters not yet flushed.
  std::string_view chunk() const { return std::string_view(chunk_.data(), size_t(length_)); }
  // Flushes and hands over everything collected (the empty text for an empty
  // buffer); the buffer then starts a new result. Nothing after release.
  std::optional<std::string> take_result();
  // Everything collected so far (result and chunk), leaving the buffer as it
  // is, and its length.
  std::string text() const;
  size_t total_length() const { return result_.size() + size_t(length_); }
  // Drops the chunk and any result not taken; zeroes capacity and counters.
  void release();

  int32_t capacity() const { return capacity_; }
  int32_t length() const { return length_; }
  int32_t add_count() const { return add_count_; }
  int32_t flush_count() const { return flush_count_; }

 private:
  void flush();

  int32_t capacity_ = 0;
  int32_t length_ = 0;
  std::string chunk_;
  std::string result_;
  int32_t add_count_ = 0;
  int32_t flush_count_ = 0;
};
