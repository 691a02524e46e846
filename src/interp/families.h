// Command-family tables: each family file lists its commands in one table
// (a CommandFamily); register_all (src/session) merges every family into a
// new interpreter's command table and runs the family's install function.
#pragma once

#include <cstddef>

#include "interp/interp.h"

struct CommandDef {
  const char* name;
  CmdHandler handler;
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
