// The interpreter every fuzzing input runs on: fresh for each input, with
// the commands that reach outside the process (programs, files, channels,
// plug-ins, script loading), the ones that wait (sleep, after, vwait) and the
// ones that end the process left out of its command table; autoexec off,
// outside programs refused and an evaluation budget that ends runaway loops.
#pragma once

#include "interp/interp.h"

// Once per process: standard input and output go to /dev/null (scripts that
// read the console see its end; output costs nothing) and the current
// folder becomes a private temporary one, so a trace file lands there.
void fuzz_process_init();

// A new interpreter as described above; delete it with fuzz_interp_free.
Interp* fuzz_interp_new();
void fuzz_interp_free(Interp* interp);

// Evaluations one input may run.
constexpr int64_t kFuzzEvalBudget = 20000;
