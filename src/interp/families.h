// Command-family tables: each family file lists its commands in one table
// (a CommandFamily); register_all (src/session) merges every family into a
// new interpreter's command table and runs the family's install function.
#pragma once

#include <cstddef>

#include "interp/interp.h"

// One command: its name, its handler, the fewest and most words it takes
// (word 0 counted; kAnyWords: no upper limit) and its usage line. Dispatch
// checks the count against the row before the handler runs, so a handler
// never checks it again unless the rule depends on what the words say.
struct CommandDef {
  const char* name;
  CmdHandler handler = nullptr;
  int min_words = 0;
  int max_words = kAnyWords;
  const char* usage = nullptr;

  constexpr CommandDef(const char* n, CmdHandler h, int min, int max, const char* u)
      : name(n), handler(h), min_words(min), max_words(max), usage(u) {}
};

struct CommandFamily {
  const CommandDef* defs;
  size_t count;
  // Run once per interpreter after the family's commands are registered:
  // sets the interpreter hooks (interp->hooks) and typed-variable rows
  // (interp->var_ops) the family provides.
  void (*install)(Interp* interp) = nullptr;
};

#define NUVEX_FAMILY(var, table) const CommandFamily var = {table, sizeof(table) / sizeof(table[0])}
// A family that also fills interpreter hooks when an interpreter is made.
#define NUVEX_FAMILY_WITH_HOOKS(var, table, install) \
  const CommandFamily var = {table, sizeof(table) / sizeof(table[0]), install}
