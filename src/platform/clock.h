// Clocks and sleeping: the stand-in for the multimedia timer, the tick
// count, the performance counter and Sleep.
//
// Both counters run on the system's monotonic clock (time since start-up,
// unaffected by changes of the wall clock) and are 64 bits wide, so they
// never wrap, however long the process runs.
#pragma once

#include <cstdint>

namespace clk {

// Milliseconds of the monotonic clock.
uint64_t monotonic_ms();
// Microseconds of the same clock.
uint64_t monotonic_us();

// Block the thread for ms milliseconds; zero or a negative count returns at
// once. A signal that interrupts the wait does not shorten it.
void sleep_ms(int64_t ms);

}  // namespace clk
