// The random generators: MT19937 and the runtime LCG against their
// reference outputs, the range rules, the seeding rules, and the random
// commands run on a system generator seeded to a known state.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "interp/eval.h"
#include "interp/interp.h"
#include "platform/clock.h"
#include "session/session.h"
#include "support/random.h"

namespace {

TEST(Mt19937, ReferenceOutputsForTheDefaultSeed) {
  Mt19937 mt;
  mt_seed(&mt, 5489u);
  const uint32_t first[] = {3499211612u, 581869302u,  3890346734u, 3586334585u, 545404204u,
                            4161255391u, 3922919429u, 949333985u,  2715962298u, 1323567403u};
  for (uint32_t want : first) EXPECT_EQ(mt_next(&mt), want);
  for (int i = 10; i < 9999; i++) mt_next(&mt);
  EXPECT_EQ(mt_next(&mt), 4123659995u);  // the 10000th output
}

// Construction leaves the generator unseeded. The first draw notices that, applies seed 5489 and
// sets the flag.
TEST(Mt19937, NeverSeededStartsFromTheDefaultSeed) {
  Mt19937 fresh, seeded;
  mt_seed(&seeded, 5489u);
  EXPECT_FALSE(fresh.seeded);
  EXPECT_EQ(mt_next(&fresh), mt_next(&seeded));
  EXPECT_TRUE(fresh.seeded);
}

// The state holds 624 words, so 2000 draws regenerate it several times and would expose an error
// that shows up only after the first block.
TEST(Mt19937, MatchesTheStandardEngineAcrossSeveralTwists) {
  for (uint32_t seed : {0u, 1u, 42u, 0xFFFFFFFFu}) {
    Mt19937 mt;
    mt_seed(&mt, seed);
    std::mt19937 ref(seed);
    for (int i = 0; i < 2000; i++) ASSERT_EQ(mt_next(&mt), ref()) << "seed " << seed << " draw " << i;
  }
}

TEST(Lcg, RuntimeRandSequence) {
  // From seed 1 the state becomes 214013 + 2531011 = 2745024, and its bits 16 to 30 give 41, the
  // first value below.
  Lcg lcg;  // the runtime starts at seed 1
  const int first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int want : first) EXPECT_EQ(lcg_next(&lcg), want);
  lcg_seed(&lcg, 0xFFFFFFFFu);
  // Unsigned arithmetic wraps modulo 2^32, so this is 2531011 - 214013 = 2316998, and the expected
  // draw is 35.
  uint32_t s = 0xFFFFFFFFu * 214013u + 2531011u;
  EXPECT_EQ(lcg_next(&lcg), static_cast<int>((s >> 16) & 0x7FFF));
}

// ref mirrors the system generator draw for draw, so a call that consumed one word too many or too
// few would break every later comparison.
TEST(SystemGenerator, RangeRules) {
  random_seed(5489u);
  std::mt19937 ref(5489u);
  EXPECT_EQ(random_range(1, 10), static_cast<int32_t>(1 + ref() % 10));
  EXPECT_EQ(random_range(7, 7), 7);  // no draw
  EXPECT_EQ(random_range(10, 1), static_cast<int32_t>(1 + ref() % 10));
  // The remainder is made signed before -5 is added; otherwise the sum would be computed as
  // unsigned.
  EXPECT_EQ(random_range(-5, 5), static_cast<int32_t>(-5 + static_cast<int32_t>(ref() % 11)));
  EXPECT_EQ(random_range(INT32_MIN, INT32_MAX), 0);  // the span wraps to 0
  // The full-range call returned 0 but still consumed a word, so the reference discards one to
  // stay in step.
  ref();
  EXPECT_EQ(random_next(), ref());
}

TEST(SystemGenerator, WideRangeIsUniformOverTheWholeSpan) {
  random_seed(1234u);
  std::mt19937 ref(1234u);
  // 2^33 divides 2^64 evenly, so the remainder is unbiased and exactly two words are used, which
  // makes the result predictable.
  uint64_t low = 5, high = (uint64_t{1} << 33) + 4;  // span 2^33: no word is redrawn
  // The first word drawn is the high half. It is taken in its own statement because the two
  // operands of | may be evaluated in either order.
  uint64_t hi = ref();
  uint64_t word = (hi << 32) | ref();
  EXPECT_EQ(random_range64(high, low), low + word % (high - low + 1));
  EXPECT_EQ(random_range64(9, 9), 9u);
  for (int i = 0; i < 1000; i++) {
    // This span is not a power of two and may need redraws, so only the bounds are checked.
    uint64_t r = random_range64(3, 3000000000u);
    ASSERT_GE(r, 3u);
    ASSERT_LE(r, 3000000000u);
  }
}

TEST(SystemGenerator, ClockSeedRule) {
  // Each part is raised by one before multiplying, so a zero part cannot make the seed zero: 1 * 1
  // * 1 * 60 = 60, and at the top 60 * 60 * 1000 * 60 = 216000000.
  EXPECT_EQ(random_clock_seed_value(0, 0, 0), 60u);
  EXPECT_EQ(random_clock_seed_value(59, 59, 999), 216000000u);
  EXPECT_EQ(random_clock_seed_value(4, 9, 99), 5u * 10u * 100u * 60u);
}

TEST(SimpleGenerator, SeedDrawAndRange) {
  random_mixed_seed(77u);
  Lcg ref;
  lcg_seed(&ref, 77u);
  EXPECT_EQ(simple_draw(), lcg_next(&ref));
  EXPECT_EQ(simple_range(20, 10), 10 + lcg_next(&ref) % 11);
  // Equal bounds draw nothing, which the next line confirms: the following draw still matches the
  // reference.
  EXPECT_EQ(simple_range(4, 4), 4);
  EXPECT_EQ(simple_draw(), lcg_next(&ref));
}

TEST(SimpleGenerator, StartupSeedsBothGenerators) {
  random_startup_seed();
  EXPECT_TRUE(random_is_seeded());
  int d = simple_draw();
  EXPECT_GE(d, 0);
  EXPECT_LE(d, 32767);
}

TEST(Clock, MonotonicAndSleeps) {
  uint64_t ms0 = clk::monotonic_ms(), us0 = clk::monotonic_us();
  clk::sleep_ms(20);
  // The upper bound of 1000 ms below would fail if this negative time were taken as a long wait.
  clk::sleep_ms(-1000000);  // returns at once
  uint64_t ms1 = clk::monotonic_ms(), us1 = clk::monotonic_us();
  EXPECT_GE(ms1 - ms0, 20u);
  EXPECT_LT(ms1 - ms0, 1000u);
  EXPECT_GE(us1 - us0, 20000u);
  // ms0 was read before us0, so it cannot be ahead of it on a shared time base; the + 1 allows for
  // rounding.
  EXPECT_LE(ms0, us0 / 1000 + 1);
}

// The commands, on a system generator seeded to a known state.
class RandomCommands : public ::testing::Test {
 protected:
  // Seeding follows creation, so anything session_create_empty does to the generator is
  // overwritten and ref_ starts level with it.
  void SetUp() override {
    interp_ = session_create_empty();
    random_seed(5489u);
    ref_.seed(5489u);
  }
  // interp_destroy tears down the contents and delete then frees the object itself, so the order
  // matters.
  void TearDown() override {
    interp_destroy(interp_);
    delete interp_;
  }
  // Returns a copy of the result, since the next eval may replace it. A failed script is reported
  // but does not stop the test.
  std::string run(const char* script) {
    EXPECT_EQ(eval(interp_, script), RC_OK) << script;
    return interp_->result;
  }
  Interp* interp_ = nullptr;
  std::mt19937 ref_;
};

TEST_F(RandomCommands, RndAndRnd64) {
  EXPECT_EQ(run("rnd 1 100"), std::to_string(1 + ref_() % 100));
  EXPECT_EQ(run("rnd -20 0x0"), std::to_string(ref_() % 21));  // |-20| = 20, swapped
  // A span that fits 32 bits costs rnd64 one word; the 2^33 span below costs two, high half first.
  EXPECT_EQ(run("rnd64 10 1000"), std::to_string(10 + ref_() % 991));
  uint64_t hi = ref_();
  uint64_t word = (hi << 32) | ref_();
  EXPECT_EQ(run("rnd64 0 0x1ffffffff"), std::to_string(word % (uint64_t{1} << 33)));
}

TEST_F(RandomCommands, RndseqRedrawsARepeat) {
  // Find what the reference yields, then check rndseq skips repeats of it.
  EXPECT_EQ(run("rndseq 5 5"), "5");  // equal bounds draw nothing; 5 is now the previous result
  // Drawing from a copy predicts the values without moving ref_.
  std::mt19937 probe = ref_;
  std::string first = std::to_string(1 + probe() % 3);
  EXPECT_EQ(run("rndseq 1 3"), first);
  uint32_t next;
  // Mirrors the command's redraw: with three values, each draw equal to the previous result is
  // thrown away and costs one more word.
  do next = 1 + probe() % 3;
  while (std::to_string(next) == first);
  EXPECT_EQ(run("rndseq 3 1"), std::to_string(next));
}

TEST_F(RandomCommands, RandomstrDrawsPerCharacter) {
  std::string digits;
  // One word per digit; the mixed-case form below takes two, first the letter and then its case.
  for (int i = 0; i < 6; i++) digits.push_back(static_cast<char>('0' + ref_() % 10));
  EXPECT_EQ(run("randomstr 6 3"), digits);
  std::string mixed;
  for (int i = 0; i < 4; i++) {
    char c = static_cast<char>('A' + ref_() % 26);
    // Setting bit 0x20 turns an upper-case ASCII letter into lower case: 'A' 0x41 becomes 'a'
    // 0x61.
    if (ref_() % 2) c = static_cast<char>(c | 0x20);
    mixed.push_back(c);
  }
  EXPECT_EQ(run("randomstr 4"), mixed);
  const char* hex = "0123456789ABCDEF";
  std::string h;
  for (int i = 0; i < 5; i++) h.push_back(hex[ref_() % 16]);
  EXPECT_EQ(run("randomstr 5 6"), h);
}

TEST_F(RandomCommands, LrandAndNorepeat) {
  const char* items[] = {"a", "b c", "d", "e"};
  EXPECT_EQ(run("lrand {a {b c} d e}"), items[ref_() % 4]);
  // -norepeat: the first pick is redrawn while it equals the remembered index.
  run("lrand {x y} -norepeat");
  std::string prev = interp_->result;
  for (int i = 0; i < 20; i++) {
    std::string now = run("lrand {x y} -norepeat");
    // With two items and no repeats the results must alternate, so one repeat in 20 runs fails
    // here.
    EXPECT_NE(now, prev);
    prev = now;
  }
}

}  // namespace
