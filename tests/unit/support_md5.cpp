/*
 * Checks the MD5 functions against published digests and against each other. The one-shot calls
 * are held to known values first, as hex and as raw bytes. The incremental calls, which must run
 * as init, updates, final on one context, are then compared with the one-shot digest.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/md5.h"

namespace {

struct Md5Case {
  const char* input;
  const char* hex;
};

// The test suite of RFC 1321, appendix A.5.
const Md5Case kRfcVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, RfcVectors) {
  for (const Md5Case& c : kRfcVectors) {
    EXPECT_EQ(md5_hex(c.input), c.hex) << "input: \"" << c.input << "\"";
  }
}

TEST(Md5, DigestBytesMatchHex) {
  Md5Digest d = md5_digest("abc");
  const uint8_t expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d[i], expected[i]) << "byte " << i;
  EXPECT_EQ(md5_hex(d), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, MillionAsAcrossManyBlocks) {
  // 1,000,000 bytes are exactly 15,625 blocks of 64, so the padding fills a block of its own.
  EXPECT_EQ(md5_hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, BinaryBytesAndEmbeddedNul) {
  // The explicit length keeps the bytes after the NUL; without it the string would be just "a" and
  // the next check would fail.
  std::string bytes("a\0b", 3);
  EXPECT_NE(md5_hex(bytes), md5_hex("a"));
  EXPECT_EQ(md5_hex(bytes).size(), 32u);
}

// Feeding the text in pieces of every size from 1 to 70 (so the pieces
// straddle the 56- and 64-byte padding boundaries) gives the one-shot digest.
TEST(Md5, IncrementalUpdatesAgreeWithOneShot) {
  const std::string text = kRfcVectors[6].input;
  // Padding adds at least one byte and an 8-byte length: 55 + 1 + 8 = 64 still fits one block,
  // while 56 needs a second.
  for (size_t total : {55u, 56u, 57u, 63u, 64u, 65u, 80u}) {
    std::string part = text.substr(0, total);
    Md5Digest whole = md5_digest(part);
    for (size_t piece = 1; piece <= 70; ++piece) {
      Md5Context ctx;
      md5_init(ctx);
      for (size_t at = 0; at < part.size(); at += piece) {
        std::string chunk = part.substr(at, piece);
        md5_update(ctx, chunk.data(), chunk.size());
      }
      EXPECT_EQ(md5_final(ctx), whole) << "length " << total << " piece " << piece;
    }
  }
}

}  // namespace
