#include "support/md5.h"

#include <cstring>

#include "support/hex.h"

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must lie in 1 to 31: a count of 0 would shift right by 32, which is undefined. The rounds use
// 4 to 23.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The four round functions.
inline uint32_t fun_f(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
// A bitwise choice without branches: b where d has a 1, c where it has a 0.
inline uint32_t fun_g(uint32_t b, uint32_t c, uint32_t d) { return c ^ (d & (b ^ c)); }
inline uint32_t fun_h(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t fun_i(uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); }

// Sixteen steps of one round, written out so the compiler keeps the four
// words in registers: step i uses message word (first + i * stride) mod 16,
// constant kSine[16 * round + i] and the round's four shift amounts.
template <uint32_t (*F)(uint32_t, uint32_t, uint32_t), int Round, int First, int Stride, int S0, int S1, int S2, int S3>
inline void md5_round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t m[16]) {
  constexpr int shifts[4] = {S0, S1, S2, S3};
  auto step = [&](uint32_t& w, uint32_t x, uint32_t y, uint32_t z, int i) {
    w = x + rotl(w + F(x, y, z) + kSine[16 * Round + i] + m[(First + i * Stride) & 15], shifts[i & 3]);
  };
#pragma GCC unroll 4
  for (int i = 0; i < 16; i += 4) {
    step(a, b, c, d, i);
    step(d, a, b, c, i + 1);
    step(c, d, a, b, i + 2);
    step(b, c, d, a, i + 3);
  }
}

constexpr uint32_t kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// The digest bytes of a final state, low byte of each word first.
Md5Digest digest_of(const uint32_t state[4]) {
  Md5Digest out;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out[i * 4 + j] = uint8_t(state[i] >> (8 * j));
  }
  return out;
}

void transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load_le32(block + i * 4);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  md5_round<fun_f, 0, 0, 1, 7, 12, 17, 22>(a, b, c, d, m);
  md5_round<fun_g, 1, 1, 5, 5, 9, 14, 20>(a, b, c, d, m);
  md5_round<fun_h, 2, 5, 3, 4, 11, 16, 23>(a, b, c, d, m);
  md5_round<fun_i, 3, 0, 7, 6, 10, 15, 21>(a, b, c, d, m);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void md5_init(Md5Context& ctx) {
  std::memcpy(ctx.state, kInitialState, sizeof kInitialState);
  ctx.length = 0;
  ctx.pending_len = 0;
}

void md5_update(Md5Context& ctx, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  ctx.length += size;
  if (ctx.pending_len > 0) {
    size_t take = 64 - ctx.pending_len;
    if (take > size) take = size;
    std::memcpy(ctx.pending + ctx.pending_len, p, take);
    ctx.pending_len += take;
    p += take;
    size -= take;
    if (ctx.pending_len < 64) return;
    transform(ctx.state, ctx.pending);
    ctx.pending_len = 0;
  }
  while (size >= 64) {
    transform(ctx.state, p);
    p += 64;
    size -= 64;
  }
  if (size > 0) {
    std::memcpy(ctx.pending, p, size);
    ctx.pending_len = size;
  }
}

Md5Digest md5_final(Md5Context& ctx) {
  uint64_t bits = ctx.length * 8;
  uint8_t tail[72] = {0x80};
  // Pad to 56 bytes mod 64, then the message length in bits, low byte first.
  size_t pad = (ctx.pending_len < 56) ? 56 - ctx.pending_len : 120 - ctx.pending_len;
  for (int i = 0; i < 8; ++i) tail[pad + i] = uint8_t(bits >> (8 * i));
  uint64_t saved = ctx.length;
  md5_update(ctx, tail, pad + 8);
  ctx.length = saved;
  return digest_of(ctx.state);
}

Md5Digest md5_digest(std::string_view bytes) {
  // A text of up to 55 bytes (every array subscript of note) fits in one
  // padded block.
  if (bytes.size() < 56) {
    uint8_t block[64] = {};
    std::memcpy(block, bytes.data(), bytes.size());
    block[bytes.size()] = 0x80;
    const uint64_t bits = uint64_t(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i) block[56 + i] = uint8_t(bits >> (8 * i));
    uint32_t state[4];
    std::memcpy(state, kInitialState, sizeof kInitialState);
    transform(state, block);
    return digest_of(state);
  }
  Md5Context ctx;
  md5_init(ctx);
  md5_update(ctx, bytes.data(), bytes.size());
  return md5_final(ctx);
}

std::string md5_hex(const Md5Digest& digest) {
  std::string out(32, '0');
  for (size_t i = 0; i < digest.size(); ++i) {
    out[i * 2] = kHexDigitsLower[digest[i] >> 4];
    out[i * 2 + 1] = kHexDigitsLower[digest[i] & 15];
  }
  return out;
}

std::string md5_hex(std::string_view bytes) { return md5_hex(md5_digest(bytes)); }
