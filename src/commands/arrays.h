// What the array commands offer other families.
#pragma once

#include "interp/interp.h"

// The work of `array` (words as the command gets them, word 0 "array", at
// least 3 words): for families that act on arrays as `array` does, never
// through the command table, where a script may have put its own `array`.
int array_words(Interp* interp, Words args);
