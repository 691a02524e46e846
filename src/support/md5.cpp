#include "support/md5.h"

#include <cstring>

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
    0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
    0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
    0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
    0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 |
               uint32_t(block[i * 4 + 2]) << 16 | uint32_t(block[i * 4 + 3]) << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        uint32_t next_b = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next_b;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void md5_init(Md5Context& ctx) {
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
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
    Md5Digest out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) out[i * 4 + j] = uint8_t(ctx.state[i] >> (8 * j));
    }
    return out;
}

Md5Digest md5_digest(std::string_view bytes) {
    Md5Context ctx;
    md5_init(ctx);
    md5_update(ctx, bytes.data(), bytes.size());
    return md5_final(ctx);
}

std::string md5_hex(const Md5Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (size_t i = 0; i < digest.size(); ++i) {
        out[i * 2] = kHex[digest[i] >> 4];
        out[i * 2 + 1] = kHex[digest[i] & 15];
    }
    return out;
}

std::string md5_hex(std::string_view bytes) { return md5_hex(md5_digest(bytes)); }
