// Entry points into array variables used by the core (the evaluator, `set`,
// links to elements, the start-up variables).
#pragma once

#include <string>
#include <string_view>

#include "interp/interp.h"

// Read name(subscript) in the current frame (a leading "::" addresses the
// global frame). Returns false when the array or the element is missing.
bool array_get_element(Interp* interp, std::string_view name, std::string_view subscript, std::string* out);
// Write an element, creating the array (kind 'array', value "<array>") when
// the variable does not exist. Returns a result code.
int array_set_element(Interp* interp, std::string_view name, std::string_view subscript, std::string_view value);
// Write an element of a known array variable.
int array_set_element_var(Interp* interp, Var* array, std::string_view subscript, std::string_view value);
// Remove an element; false when it was not there.
bool array_remove_element(Interp* interp, Var* array, std::string_view subscript);
// Free what a variable owns besides its value (stack objects, struct
// memory); called when a variable that is not a link is freed.
void release_var_extras(Var* var);
