// The single-step prompt shown before every command while single stepping
// is on: the watched variables, the command word and the keys that go on.
#pragma once

#include "interp/interp.h"

// RC_OK to run the command, RC_STOP when stepping was ended.
int single_step_prompt(Interp* interp, const char* word0);
