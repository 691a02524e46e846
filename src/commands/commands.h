// Command families: each family file lists its commands in one table that
// register-all merges into the interpreter's command table.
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
  // sets the interpreter hooks (interp->hooks) the family provides.
  void (*install)(Interp* interp) = nullptr;
};

#define NUVEX_FAMILY(var, table) const CommandFamily var = {table, sizeof(table) / sizeof(table[0])}
// A family that also fills interpreter hooks when an interpreter is made.
#define NUVEX_FAMILY_WITH_HOOKS(var, table, install) \
  const CommandFamily var = {table, sizeof(table) / sizeof(table[0]), install}

// Every family of built-in commands, in the order register-all visits them.
// Declared weak: a family that is not built is simply absent.
#define NUVEX_DECLARE_FAMILY(var) extern const CommandFamily var __attribute__((weak))
NUVEX_DECLARE_FAMILY(kFamilyVariables);    // variables.cpp
NUVEX_DECLARE_FAMILY(kFamilyInterpCmds);   // interp_cmds.cpp
NUVEX_DECLARE_FAMILY(kFamilyDebug);        // debug.cpp
NUVEX_DECLARE_FAMILY(kFamilyOutput);       // output.cpp
NUVEX_DECLARE_FAMILY(kFamilyExec);         // exec.cpp
NUVEX_DECLARE_FAMILY(kFamilyProcs);        // procs.cpp
NUVEX_DECLARE_FAMILY(kFamilyOperators);    // src/expr/operators.cpp
NUVEX_DECLARE_FAMILY(kFamilyLists);        // lists.cpp
NUVEX_DECLARE_FAMILY(kFamilyControl);      // control.cpp
NUVEX_DECLARE_FAMILY(kFamilyExpr);         // src/expr/expr.cpp
NUVEX_DECLARE_FAMILY(kFamilyLoading);      // src/preprocess/loading.cpp
NUVEX_DECLARE_FAMILY(kFamilyErrorCmds);    // error_cmds.cpp
NUVEX_DECLARE_FAMILY(kFamilyArrays);       // arrays.cpp
NUVEX_DECLARE_FAMILY(kFamilyFormat);       // format.cpp
NUVEX_DECLARE_FAMILY(kFamilyTime);         // time.cpp
NUVEX_DECLARE_FAMILY(kFamilyConsole);      // console.cpp
NUVEX_DECLARE_FAMILY(kFamilyPlugins);      // src/plugin_host/lib.cpp
NUVEX_DECLARE_FAMILY(kFamilyStrings);      // strings.cpp
NUVEX_DECLARE_FAMILY(kFamilyValues);       // values.cpp
NUVEX_DECLARE_FAMILY(kFamilyIntrospect);   // introspect.cpp
NUVEX_DECLARE_FAMILY(kFamilyUnavailable);  // unavailable.cpp (visited last)
