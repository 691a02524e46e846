// MD5 message digest (RFC 1321).
//
// Used for the bucket index of hash_table and by the `md5` and `md5_file`
// commands. Md5Context digests a stream piece by piece; md5_digest and
// md5_hex digest one block of bytes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using Md5Digest = std::array<uint8_t, 16>;

struct Md5Context {
  uint32_t state[4];
  uint64_t length;      // bytes consumed so far
  uint8_t pending[64];  // bytes of an unfinished 64-byte block
  size_t pending_len;
};

void md5_init(Md5Context& ctx);
void md5_update(Md5Context& ctx, const void* data, size_t size);
// Finishes the digest; the context must be initialised again before reuse.
Md5Digest md5_final(Md5Context& ctx);

// The 16 digest bytes of the given bytes.
Md5Digest md5_digest(std::string_view bytes);
// The digest as 32 lower-case hexadecimal characters ("%02x" per byte).
std::string md5_hex(std::string_view bytes);
std::string md5_hex(const Md5Digest& digest);
