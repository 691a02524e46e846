// Typed variables: dictionaries, structs and stack variables. These are the
// routines the variable-kind operations of the core reach for those kinds
// (reading `$name`, member reads and writes through `a.b`, the dictionary
// form of `set`, release when a variable is unset or its frame dropped), and
// the text store that `run` empties.
#pragma once

#include <string>
#include <string_view>

#include "interp/interp.h"

// ---- dictionaries ----------------------------------------------------------
// The text form of a dictionary variable: its pairs in the table's walk
// order, each key and value quoted so the list tokeniser gives it back.
std::string dict_text_form(const Var* dict);
// The dictionary form of `set`: store the pairs of value as the dictionary
// variable name (created, converted from a plain variable, or cleared
// first). Reports with cmd; returns a result code.
int dict_assign_from_list(Interp* interp, const char* cmd, std::string_view name, std::string_view value);

// ---- structs ---------------------------------------------------------------
// The content of a struct member variable: its bytes up to the first zero
// byte, at most the member's size. False when the variable is no member of a
// live struct.
bool struct_member_content(const Var* member, std::string* out);
// Write a member variable as `=>` does: zero-fill, then copy at most the
// member's size of value. False when the variable is no member of a live
// struct.
bool struct_member_write(Var* member, std::string_view value);
// A reference $array(subscript).member whose element value names a struct:
// the member's content. False (nothing reported) when there is no such
// struct or member.
bool resolve_struct_member(Interp* interp, std::string_view struct_name, std::string_view member, std::string* out);
// Release a struct variable of frame: its member variables, block and
// member list, then the variable itself (a link only lets go). Reports when
// complain; returns a result code.
int struct_release(Interp* interp, CallFrame* frame, Var* var, bool complain);
// Declare struct name laid out like the struct tmpl (its members and their
// sizes, no initial text); *code is the declaration's. False (nothing done)
// when tmpl is no struct with members.
bool struct_new(Interp* interp, Var* tmpl, const char* name, int* code);
// Free what a struct variable owns (block and member list) without touching
// the frame: for a frame being dropped, whose every variable goes anyway.
void struct_free_data(Var* var);

// ---- stack variables -------------------------------------------------------
// Free the stack object of a stack variable (not of a link to one).
void stack_free_data(Var* var);

// ---- text store --------------------------------------------------------------
// Destroy every object of the interpreter's text store.
void store_clear(Interp* interp);
