#include <gtest/gtest.h>

#include <string>

#include "support/base64.h"

namespace {

using namespace std::string_literals;

TEST(Base64, EncodesPaddingAndDecodesBack) {
  struct Case {
    std::string bytes, encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"\xff\xfe\xfd"s, "//79"},
      {"A\0B"s, "QQBC"},
      {"\0\0\0\0"s, "AAAAAA=="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.encoded);
    EXPECT_EQ(base64_decode(c.encoded), c.bytes) << c.encoded;
  }
}

// The s suffix keeps the embedded zeros in the length. Six bytes encode to eight characters, so
// width 8 also puts a break through the decoder.
TEST(Base64, DecodingKeepsZeroBytesAndWhatFollows) {
  std::string bytes = "a\0b\0\0c"s;
  std::string decoded = base64_decode(base64_encode(bytes, 8));
  EXPECT_EQ(decoded.size(), 6u);
  EXPECT_EQ(decoded, bytes);
}

TEST(Base64, DecodingSkipsForeignCharactersAndStopsAtPadding) {
  EXPECT_EQ(base64_decode("Zm9v\r\nYmFy"), "foobar");
  // The space and the hyphen are skipped, and decoding ends at the padding after "Yg".
  EXPECT_EQ(base64_decode("Zm 9v-Yg==ignored"), "foob");
  EXPECT_EQ(base64_decode("Zm9"), "");  // shorter than four characters
}

TEST(Base64, LineWidthRoundsUpAndBreaksAfterCompleteGroups) {
  // 60 bytes make 20 groups, or 80 characters; the line break brings the size to 82.
  std::string sixty(60, 'x');
  std::string out = base64_encode(sixty, 78);  // width 80: exactly one full line
  ASSERT_EQ(out.size(), 82u);
  EXPECT_EQ(out.substr(80), "\r\n");
  // A final padded group is never followed by a break.
  EXPECT_EQ(base64_encode("abcd", 4), "YWJj\r\nZA==");
  // Widths below 4 mean one line.
  EXPECT_EQ(base64_encode(sixty, 3).find('\r'), std::string::npos);
  EXPECT_EQ(base64_decode(base64_encode(sixty, 5)), sixty);
}

}  // namespace
