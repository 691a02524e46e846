// What the variable commands offer other files: the core of `set`, the work
// of `unset` and the global link `upvar`/`global` make.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "interp/interp.h"

// The core of `set`: with a value assign it, without one put the
// variable's value in the result. The name and the value are taken whole
// (a NUL byte in either is part of it). A result code.
// value_text, when given, is the value as a word: it goes into a plain
// variable with its readings.
int set_or_get(Interp* interp, std::string_view name, std::optional<std::string_view> value,
               const Text* value_text = nullptr);

// The same for terminated texts, also slot 16 of the plug-in routines (a
// null value reads). `complain` is accepted for the plug-in interface and
// ignored.
int set_or_get_var(Interp* interp, const char* name_in, const char* value, int complain);

// The work of `unset` (words as the command gets them, word 0 the command's
// name, at least 2 words), for families that unset a variable (never
// through the command table, where a script may have put its own `unset`).
int unset_words(Interp* interp, Words args);

// The frame a variable name addresses: the global one for a name that
// begins with "::" (the prefix is taken off *name), else the current one.
CallFrame* frame_of_name(Interp* interp, std::string_view* name);

// Make `local` in the current frame a link to the global variable `name`
// (as `upvar @0 name local`); `cmd` names the command in reports. A result
// code.
int upvar_global(Interp* interp, const char* cmd, const std::string& name, const std::string& local);
