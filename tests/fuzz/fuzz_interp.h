// The interpreter every fuzzing input runs on: fresh for each input, with
// the commands that reach outside the process (programs, files, channels,
// plug-ins, script loading), the ones that wait (sleep, after, vwait) and the
// ones that end the process left out of its command table; autoexec off,
// outside programs refused and an evaluation budget that ends runaway loops.
// fuzz_interp.cpp also defines LLVMFuzzerInitialize for every target.
#pragma once

#include "interp/interp.h"

// A new interpreter as described above; delete it with fuzz_interp_free.
Interp* fuzz_interp_new();
void fuzz_interp_free(Interp* interp);

// Evaluations one input may run.
constexpr int64_t kFuzzEvalBudget = 20000;
