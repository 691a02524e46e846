// What the procedure commands offer other families.
#pragma once

#include "interp/interp.h"

// The work of `apply` (word 0 "apply"), for families that apply a lambda
// as `apply` does, never through the command table.
int apply_words(Interp* interp, Words args);
