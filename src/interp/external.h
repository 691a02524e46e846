// The external-command runner: words run as a program through the shell
// (the handler of `exec` and `@`, and unknown commands while autoexec is on).
#pragma once

#include "interp/interp.h"

// Run words as an external command; drop_word0 leaves word 0 out (`exec`).
int run_external(Interp* interp, Words args, bool drop_word0);
