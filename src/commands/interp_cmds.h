// What the interpreter commands offer other families.
#pragma once

#include "interp/interp.h"

// The work of `rename` (word 0 "rename"), for families that rename or
// remove commands as `rename` does, never through the command table. Fewer
// than 3 words get the argument-count check, as the command does.
int rename_words(Interp* interp, Words args);
