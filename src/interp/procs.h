// Procedure definitions: the private data of every `proc` and `sub`
// command-table entry.
#pragma once

#include <string>
#include <vector>

#include "interp/families.h"
#include "interp/interp.h"

struct ProcParam {
  int parts = 1;  // 1 or 2 (name and default)
  std::string name;
  bool has_default = false;
  std::string default_value;
};

struct ProcDef {
  std::string args_text;
  std::string body;
  std::vector<ProcParam> params;
  int refs = 1;  // command-table entries sharing the definition
  int running = 0;  // invocations in progress
  bool orphan = false;  // removed from the table while running
};

void proc_definition_ref(void* def);
void proc_definition_unref(void* def);

// The procedure commands (proc, sub, return...).
extern const CommandFamily kFamilyProcs;
