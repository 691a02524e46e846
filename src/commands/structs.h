// Structs as the other command families use them: `clear` releases a
// struct with its members, `new` lays a struct out like another. The core
// reaches structs and their members through the typed-variable operations
// the family installs (Interp::var_ops).
#pragma once

#include <string_view>

#include "interp/interp.h"

// Release a struct variable of frame with its member variables, block and
// member list (a link only lets go of its struct). Reports when complain;
// returns a result code.
int struct_release(Interp* interp, CallFrame* frame, Var* var, bool complain);
// Declare struct name laid out like the struct tmpl (its members and their
// sizes, no initial text); *code is the declaration's. False (nothing done)
// when tmpl is no struct with members.
bool struct_new(Interp* interp, Var* tmpl, std::string_view name, int* code);
