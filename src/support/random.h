// Random numbers: the 32-bit Mersenne Twister (MT19937) in its reference
// form, the C runtime's linear congruential generator, and the two
// process-wide instances the interpreter draws from.
//
// The system generator is an MT19937 seeded once (on first use from the
// clock, or at start-up); every random command and expression function draws
// from it. The simple generator is the runtime's rand(): it is what `srand`
// seeds. Neither is locked: the interpreter runs on one thread.
#pragma once

#include <array>
#include <cstdint>

// ---- the reference generators ------------------------------------------------

// MT19937: 624 words of state, twist offset 397, matrix 0x9908B0DF, the
// standard tempering, initialisation multiplier 1812433253.
struct Mt19937 {
  static constexpr int kWords = 624;
  std::array<uint32_t, kWords> state{};
  int index = kWords + 1;  // next word; kWords + 1 means never seeded
  bool seeded = false;
};

// Standard initialisation from one 32-bit seed; marks the generator seeded.
void mt_seed(Mt19937* mt, uint32_t seed);
// One tempered 32-bit output; all 624 words are regenerated when they are
// used up. A generator that was never seeded starts from the reference
// default seed 5489, as the reference code does.
uint32_t mt_next(Mt19937* mt);

// The runtime's rand(): seed = seed * 214013 + 2531011 (mod 2^32), each
// draw gives bits 16 to 30 of the new seed. The runtime starts at seed 1.
struct Lcg {
  uint32_t seed = 1;
};

void lcg_seed(Lcg* lcg, uint32_t seed);
// 0 to 32767.
int lcg_next(Lcg* lcg);

// ---- the system generator (process-wide MT19937) ----------------------------

// Seed it; from then on it counts as seeded.
void random_seed(uint32_t seed);
bool random_is_seeded();
// The clock seed of a moment of UTC time: (minute + 1) * (second + 1) *
// (millisecond + 1) * 60, as a 32-bit product.
uint32_t random_clock_seed_value(int minute, int second, int millisecond);
// Seed it from the current UTC time by that rule.
void random_clock_seed();
// One tempered output; a generator never seeded is clock-seeded first.
uint32_t random_next();
// A number from a to b inclusive (bounds swapped when b < a). Equal bounds
// give a without a draw. Otherwise one output y gives a + y mod (b - a + 1)
// in unsigned 32-bit arithmetic; the full 32-bit range (b - a + 1 wrapping
// to 0) gives 0.
int32_t random_range(int32_t a, int32_t b);
// A number from low to high inclusive (swapped when high < low), uniform
// over the whole 64-bit span: two outputs make one 64-bit word, and words
// from the biased top of the word range are drawn again. Equal bounds give
// low without a draw.
uint64_t random_range64(uint64_t low, uint64_t high);

// ---- the simple generator (process-wide runtime rand) -----------------------

void simple_seed(uint32_t seed);
// 0 to 32767.
int simple_draw();
// a + draw mod (b - a + 1); equal bounds give a, bounds swapped when b < a.
int32_t simple_range(int32_t a, int32_t b);
// Seed the simple generator with s; s of 0 stands for the millisecond tick
// count times the current millisecond (0 to 999) of the UTC time.
void random_mixed_seed(uint32_t seed);

// The seeding done once at process start: a mixed seed from the clock, then
// the simple generator seeded again with a system-generator number from 0
// to 32767 (which clock-seeds the system generator).
void random_startup_seed();
