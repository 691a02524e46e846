// Every built-in command family and their registration into a new
// interpreter.
#pragma once

#include <span>

#include "interp/families.h"

// Register every built-in command: each family's rows whose names are in
// the built-in names list (builtin_command_names), then the family's install
// function. Also sets interp->hooks.register_builtins to itself.
void register_all(Interp* interp);

// The families register_all visits, in its order.
std::span<const CommandFamily* const> builtin_families();
