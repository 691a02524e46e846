/*
 * Drives two independent process-wide generators: g_system, a Mersenne Twister behind the random_
 * draws, and g_simple, a linear congruential generator behind the simple_ ones. The range
 * functions reduce raw draws to the requested interval in unsigned arithmetic. g_system seeds
 * itself from the clock on its first draw through random_next, whereas g_simple starts from its
 * fixed initial seed until it is given another. Each draw advances shared state, so adding or
 * dropping one changes the numbers that follow.
 */
#include "support/random.h"

#include <chrono>
#include <utility>

namespace {

constexpr int kN = Mt19937::kWords;
constexpr int kM = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;

Mt19937 g_system;
Lcg g_simple;

// Regenerate all 624 words (the reference twist).
void mt_twist(Mt19937* mt) {
  auto& s = mt->state;
  constexpr uint32_t mag01[2] = {0u, kMatrixA};
  int k = 0;
  // Split in two so that the word kM ahead needs no modulo: for k up to 226 it is still an old
  // word, at most s[623].
  for (; k < kN - kM; k++) {
    uint32_t y = (s[k] & kUpperMask) | (s[k + 1] & kLowerMask);
    s[k] = s[k + kM] ^ (y >> 1) ^ mag01[y & 1u];
  }
  for (; k < kN - 1; k++) {
    uint32_t y = (s[k] & kUpperMask) | (s[k + 1] & kLowerMask);
    // From k = 227 the index wraps to k - 227, a word already regenerated in this pass; the
    // recurrence depends on updating in place.
    s[k] = s[k + (kM - kN)] ^ (y >> 1) ^ mag01[y & 1u];
  }
  uint32_t y = (s[kN - 1] & kUpperMask) | (s[0] & kLowerMask);
  s[kN - 1] = s[kM - 1] ^ (y >> 1) ^ mag01[y & 1u];
  mt->index = 0;
}

// Milliseconds since the Unix epoch (UTC).
int64_t utc_epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The millisecond tick count: the same monotonic clock `ticks` reports.
uint64_t tick_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// ---- the reference generators ------------------------------------------------

void mt_seed(Mt19937* mt, uint32_t seed) {
  auto& s = mt->state;
  s[0] = seed;
  for (int i = 1; i < kN; i++) s[i] = 1812433253u * (s[i - 1] ^ (s[i - 1] >> 30)) + static_cast<uint32_t>(i);
  // Marks the state as used up, so the first mt_next twists before it gives out a word.
  mt->index = kN;
  mt->seeded = true;
}

uint32_t mt_next(Mt19937* mt) {
  if (mt->index >= kN) {
    // Only the never-seeded index, kN + 1, gets here; an index of exactly kN just means a new
    // twist is due.
    if (mt->index > kN) mt_seed(mt, 5489u);
    mt_twist(mt);
  }
  uint32_t y = mt->state[mt->index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

void lcg_seed(Lcg* lcg, uint32_t seed) { lcg->seed = seed; }

int lcg_next(Lcg* lcg) {
  // From seed 1 the new seed is 2745024, and its bits 16 to 30 give 41.
  lcg->seed = lcg->seed * 214013u + 2531011u;
  return static_cast<int>((lcg->seed >> 16) & 0x7FFFu);
}

// ---- the system generator ----------------------------------------------------

void random_seed(uint32_t seed) { mt_seed(&g_system, seed); }

bool random_is_seeded() { return g_system.seeded; }

uint32_t random_clock_seed_value(int minute, int second, int millisecond) {
  // Adding 1 keeps each factor above zero. Minute 5, second 30, millisecond 250 give 6 * 31 * 251
  // * 60 = 2801160.
  return static_cast<uint32_t>(minute + 1) * static_cast<uint32_t>(second + 1) *
         static_cast<uint32_t>(millisecond + 1) * 60u;
}

void random_clock_seed() {
  int64_t ms = utc_epoch_ms();
  int64_t secs = ms / 1000;
  random_seed(random_clock_seed_value(static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60),
                                      static_cast<int>(ms % 1000)));
}

uint32_t random_next() {
  if (!g_system.seeded) random_clock_seed();
  return mt_next(&g_system);
}

int32_t random_range(int32_t a, int32_t b) {
  if (a == b) return a;
  if (b < a) std::swap(a, b);
  uint32_t y = random_next();
  uint32_t span = static_cast<uint32_t>(b) - static_cast<uint32_t>(a) + 1u;
  // The full range wraps span to 0, which would divide by zero below; the draw above has been used
  // up even so.
  if (span == 0) return 0;
  // For -3 to 4 the span is 8; y = 13 leaves 5, giving 2.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + y % span);
}

uint64_t random_range64(uint64_t low, uint64_t high) {
  if (low == high) return low;
  if (high < low) std::swap(low, high);
  uint64_t span = high - low + 1u;  // 0 stands for the whole 2^64 range
  // Words at or above `limit` would favour the small remainders; draw again.
  uint64_t limit = span == 0 ? 0 : UINT64_MAX - (UINT64_MAX % span + 1u) % span;
  for (;;) {
    // Separate statements fix which draw becomes the high half.
    uint64_t hi = random_next();
    uint64_t word = (hi << 32) | random_next();
    if (span == 0) return word;
    // limit itself is accepted. With span 10, 2^64 leaves remainder 6, so the top six words are
    // redrawn and each remainder is equally likely.
    if (word <= limit) return low + word % span;
  }
}

// ---- the simple generator ------------------------------------------------------

void simple_seed(uint32_t seed) { lcg_seed(&g_simple, seed); }

int simple_draw() { return lcg_next(&g_simple); }

int32_t simple_range(int32_t a, int32_t b) {
  if (a == b) return a;
  if (b < a) std::swap(a, b);
  uint32_t span = static_cast<uint32_t>(b) - static_cast<uint32_t>(a) + 1u;
  uint32_t draw = static_cast<uint32_t>(simple_draw());
  // A draw is at most 32767, so the result is never more than a + 32767. A span wrapped to 0 uses
  // the draw unreduced.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + (span ? draw % span : draw));
}

void random_mixed_seed(uint32_t seed) {
  if (seed == 0) {
    uint64_t ms_of_second = static_cast<uint64_t>(utc_epoch_ms() % 1000);
    seed = static_cast<uint32_t>(tick_ms() * ms_of_second);
  }
  simple_seed(seed);
}

void random_startup_seed() {
  random_mixed_seed(0);
  simple_seed(static_cast<uint32_t>(random_range(0, 32767)));
}
