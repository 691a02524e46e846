// Command families: each family file lists its commands in one table that
// register-all merges into the interpreter's command table (the table types
// are in interp/families.h).
#pragma once

#include "interp/families.h"

// The families of this folder (the families of src/expr,
// src/preprocess and src/plugin_host are declared in their own headers).
// A family joins the built-ins by its row in register_all's table.
#define NUVEX_DECLARE_FAMILY(var) extern const CommandFamily var
NUVEX_DECLARE_FAMILY(kFamilyVariables);    // variables.cpp
NUVEX_DECLARE_FAMILY(kFamilyInterpCmds);   // interp_cmds.cpp
NUVEX_DECLARE_FAMILY(kFamilyDebug);        // debug.cpp
NUVEX_DECLARE_FAMILY(kFamilyOutput);       // output.cpp
NUVEX_DECLARE_FAMILY(kFamilyExec);         // exec.cpp
NUVEX_DECLARE_FAMILY(kFamilyLists);        // lists.cpp
NUVEX_DECLARE_FAMILY(kFamilyControl);      // control.cpp
NUVEX_DECLARE_FAMILY(kFamilyErrorCmds);    // error_cmds.cpp
NUVEX_DECLARE_FAMILY(kFamilyArrays);       // arrays.cpp
NUVEX_DECLARE_FAMILY(kFamilyFormat);       // format.cpp
NUVEX_DECLARE_FAMILY(kFamilyTime);         // time.cpp
NUVEX_DECLARE_FAMILY(kFamilyConsole);      // console.cpp
NUVEX_DECLARE_FAMILY(kFamilyStrings);      // strings.cpp
NUVEX_DECLARE_FAMILY(kFamilyValues);       // values.cpp
NUVEX_DECLARE_FAMILY(kFamilyIntrospect);   // introspect.cpp
NUVEX_DECLARE_FAMILY(kFamilyProcs);        // procs.cpp
NUVEX_DECLARE_FAMILY(kFamilyChars);        // chars.cpp
NUVEX_DECLARE_FAMILY(kFamilyDates);        // dates.cpp
NUVEX_DECLARE_FAMILY(kFamilyChannels);     // channels.cpp
NUVEX_DECLARE_FAMILY(kFamilyFiles);        // files.cpp
NUVEX_DECLARE_FAMILY(kFamilyNumeric);      // numeric.cpp
NUVEX_DECLARE_FAMILY(kFamilyConvert);      // convert.cpp
NUVEX_DECLARE_FAMILY(kFamilyDict);         // dict.cpp
NUVEX_DECLARE_FAMILY(kFamilyStructs);      // structs.cpp
NUVEX_DECLARE_FAMILY(kFamilyStacks);       // stacks.cpp
NUVEX_DECLARE_FAMILY(kFamilyStore);        // store.cpp
NUVEX_DECLARE_FAMILY(kFamilyDirs);         // dirs.cpp
NUVEX_DECLARE_FAMILY(kFamilyProcesses);    // processes.cpp
NUVEX_DECLARE_FAMILY(kFamilyDesktop);      // desktop.cpp
NUVEX_DECLARE_FAMILY(kFamilyUnavailable);  // unavailable.cpp (visited last)
