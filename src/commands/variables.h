// What the variable commands offer other files: the core of `set` and the
// global link `upvar`/`global` make.
#pragma once

#include <string>

#include "interp/interp.h"

// The core of `set`, also slot 16 of the plug-in routines: with a value
// assign, without one put the variable's value in the result. `complain` is
// accepted for the plug-in interface and ignored.
// The work of `unset`, for families that unset a variable (never through
// the command table, where a script may have put its own `unset`).
int unset_words(Interp* interp, Words args);

int set_or_get_var(Interp* interp, const char* name_in, const char* value, int complain);

// Make `local` in the current frame a link to the global variable `name`
// (as `upvar @0 name local`); `cmd` names the command in reports. A result
// code.
int upvar_global(Interp* interp, const char* cmd, const std::string& name, const std::string& local);
