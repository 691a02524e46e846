// Call frames and variables: lookup (newest first, with a cache checked by
// frame identity and generation), the internal setter, constants, links and
// the records kept for reuse.
#pragma once

#include <string_view>

#include "interp/interp.h"

// Printable name of a kind ("error" outside 0..10).
const char* kind_name(int kind);

inline int cur_level(const Interp* interp) { return interp->callframe ? interp->callframe->level : 0; }
// The current procedure name, "root" at the global level.
const char* proc_name(const Interp* interp);

CallFrame* frame_at_level(Interp* interp, int level);
// Scope -1: the current frame (unless the name begins with "::"); any other
// value: the global frame.
Var* get_var(Interp* interp, std::string_view name, int scope = -1);
Var* get_var_glob(Interp* interp, std::string_view pattern, bool nocase, int scope = -1);
// Where a name was found: the interpreter and frame searched, the frame's
// generation then, and the variable (null: not there). The evaluator keeps
// one for each variable word of a compiled script.
struct VarCache {
  const Interp* owner = nullptr;
  bool global = false;  // the name has the "::" prefix
  CallFrame* frame = nullptr;
  uint64_t gen = 0;
  Var* var = nullptr;
};
// get_var with scope -1, answered from the cache while the frame searched
// is the same and its variables have not changed since.
Var* get_var_cached_slow(Interp* interp, std::string_view name, VarCache* cache);
// A link read from another level than its own takes a fresh copy of its
// target's value first (as get_var does).
void refresh_link_value(Interp* interp, Var* var);
inline Var* get_var_cached(Interp* interp, std::string_view name, VarCache* cache) {
  CallFrame* f = cache->global ? interp->global_frame : interp->callframe;
  if (!f || cache->frame != f || cache->gen != f->gen || cache->owner != interp)
    return get_var_cached_slow(interp, name, cache);
  Var* v = cache->var;
  if (v && v->link && v->link_level != cur_level(interp)) refresh_link_value(interp, v);
  return v;
}
// Find by exact name in one frame, no link refresh.
Var* find_var_in_frame(CallFrame* frame, std::string_view name);
// The internal setter used by the core.
int set_var(Interp* interp, std::string_view name, std::string_view value);
int create_const(Interp* interp, std::string_view name, std::string_view value, bool is_static, bool replace);
// Create a variable at the head of a frame's list.
Var* new_var(CallFrame* frame, std::string_view name, std::string_view value);
// The same taking a value with its readings (see Text::adopt).
Var* new_var(CallFrame* frame, std::string_view name, const Text& value);
// Write the value of a plain variable through its link chain.
void assign_var(Interp* interp, Var* var, std::string_view value);
// The same with a value and its readings (see Text::adopt); a number whose
// text is not written yet stays so.
void assign_var(Interp* interp, Var* var, const Text& value);
// The same with the decimal text of an integer (its reading is kept).
void assign_var_int(Interp* interp, Var* var, int64_t value);
// Remove a variable from its frame and free it; returns false if not there.
bool unlink_var(CallFrame* frame, Var* var);
// The table of `owner` (a dictionary) is about to change or go: the text
// form it handed out is let go (copies of it still held get their text
// written first).
void var_form_changing(Var* owner);
// Free a variable that is no longer in any frame's list.
void free_var(VarStore* store, Var* var);
// Count a link just made (links are checked when variables go away).
void register_link(Interp* interp, Var* link);
// A table that is going away: links that shared it lose it.
void forget_table(Interp* interp, const hash_table* table);
// Delete the records kept for reuse (the interpreter is going away).
void var_store_release(VarStore* store);
void push_frame(Interp* interp, std::string_view proc_name);
void drop_frame(Interp* interp);
