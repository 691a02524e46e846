// The entry points every fuzzing target defines. libFuzzer calls them when a
// target is built with it; the replay driver (replay_main.cpp) calls them
// for each saved input, so the corpus also runs without libFuzzer.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
