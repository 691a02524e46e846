// Entry points into array variables used by the core (the evaluator, `set`,
// links to elements, the start-up variables) and by the array commands.
#pragma once

#include <string>
#include <string_view>

#include "interp/interp.h"
#include "platform/console.h"
#include "support/hash_table.h"

// The table printers' output to the console layer, colours included.
inline hash_output hash_console_output(bool (*escape_pressed)() = nullptr) {
  return hash_output{con::write, con::set_attribute, escape_pressed};
}

// Default number of slots of an array created by assigning an element.
constexpr int kArrayDefaultSlots = 250;

// The variable that owns the table of v: a link (upvar, global, static)
// stands for the variable it refers to. A link to one element is not
// followed. Null for null.
Var* array_target(Var* v);
inline const Var* array_target(const Var* v) { return array_target(const_cast<Var*>(v)); }

// Look a subscript up in an array variable (the owner of the table). With
// nocase, or when the array has the case-insensitive attribute, a subscript
// that differs only in ASCII case matches too (the exact spelling is tried
// first). False when the variable is no array, has no table or lacks the
// subscript.
bool array_lookup(const Var* array, std::string_view subscript, std::string* out, bool nocase = false);

// array_lookup without the copy: *out views the stored value, or scratch
// when a case-insensitive match had to be read out of the table. The view
// lasts until the array or scratch changes.
bool array_lookup_view(const Var* array, std::string_view subscript, std::string_view* out, std::string* scratch,
                       bool nocase = false);

// The element getter: read name(subscript) in the current frame (a leading
// "$" is skipped, a leading "::" addresses the global frame). Returns false
// when the array or the element is missing.
bool array_get_element(Interp* interp, std::string_view name, std::string_view subscript, std::string* out,
                       bool nocase = false);

// The element setter: write name(subscript). A missing variable becomes a new
// array (value "<array>", 250 slots) with the given constant and
// case-insensitive attributes; a plain variable is turned into an array (its
// scalar value is lost). Returns a result code; an empty name or subscript
// fails without a message.
int array_set_element(Interp* interp, std::string_view name, std::string_view subscript, std::string_view value,
                      bool is_const = false, bool nocase = false);

// Write an element of a known variable (steps 3 to 5 of the setter: refuse a
// constant, convert a plain variable, store).
int array_set_element_var(Interp* interp, Var* array, std::string_view subscript, std::string_view value);

// Remove an element; false when it was not there, or when the array is
// constant and allow_const is not given.
bool array_remove_element(Interp* interp, Var* array, std::string_view subscript, bool allow_const = false);

// Split an element name as `set` does: the array name before the first "(",
// the subscript up to the first ")" after it (at least one byte between),
// a leading and a trailing double quote removed and every backslash-blank
// pair turned into a blank. False without a suitable ")".
bool split_element_name(std::string_view name, std::string_view* array, std::string* sub);

// split_element_name without the copy: *sub views the subscript inside name,
// or storage when a backslash-blank pair had to be turned into a blank.
bool split_element_view(std::string_view name, std::string_view* array, std::string_view* sub, std::string* storage);
