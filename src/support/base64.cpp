/*
 * Turns bytes into Base64 text and back by regrouping bits. The encoder packs three bytes into 24
 * bits and cuts them into four 6-bit digits; the decoder collects digits until a byte is full. The
 * alphabet and the digit values must keep the same order, or encoded text would decode to other
 * bytes.
 */
#include "support/base64.h"

#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of an alphabet character, -1 for "=", -2 for anything else.
int digit_value(unsigned char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+') return 62;
  if (ch == '/') return 63;
  return ch == '=' ? -1 : -2;
}

}  // namespace

std::string base64_encode(std::string_view bytes, long long width) {
  // Rounds up to whole groups of four, so a break cannot split a group: width 5 gives 8 / 4 * 4 =
  // 8. 0 means no breaks.
  const long long line_width = width >= 4 ? (width + 3) / 4 * 4 : 0;
  const size_t n = bytes.size();
  const size_t chars = (n + 2) / 3 * 4;
  std::string out;
  out.reserve(chars + (line_width ? chars / static_cast<size_t>(line_width) * 2 : 0));
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
  size_t i = 0;
  long long on_line = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
    on_line += 4;
    if (line_width && on_line >= line_width) {
      out += "\r\n";
      on_line = 0;
    }
  }
  // One or two bytes are left. The single byte 77 ("M") gives the digits 19 and 16, then padding:
  // TQ==.
  if (i < n) {
    uint32_t v = byte(i) << 16;
    if (i + 1 < n) v |= byte(i + 1) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  std::string out;
  if (text.size() < 4) return out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char ch : text) {
    int v = digit_value(ch);
    // Must come before the general negative test, which would skip "=" instead of stopping.
    if (v == -1) break;
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
      // Keeps just the bits not yet output, at most 4, so acc cannot overflow; bits left at the
      // end are dropped. For TQ==, 19 * 64 + 16 = 1232 and 1232 >> 4 = 77.
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}
