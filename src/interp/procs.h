// Procedure definitions: the private data of every `proc` and `sub`
// command-table entry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "interp/eval.h"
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
  int refs = 1;         // command-table entries sharing the definition
  int running = 0;      // invocations in progress
  bool orphan = false;  // removed from the table while running
  // Line of the body's first line in the outermost script text running when
  // the procedure was defined (see eval_line_of; 0: not known). For error
  // locations.
  long body_line = 0;
  // The body compiled at the first call, so a call does not find it again
  // by its text.
  std::unique_ptr<CompiledScript> compiled;
};

void proc_definition_ref(void* def);
void proc_definition_unref(void* def);
// Release the definition of a procedure's command-table entry.
void free_proc_definition(Interp* interp, Cmd* cmd);

// The command handler of every procedure: runs the body of the ProcDef in
// privdata in a new frame.
int proc_invoke(Interp* interp, Words args, void* privdata);

// Define (or redefine) procedure `name`; `cmd` names the defining command in
// reports. A result code.
int define_proc(Interp* interp, const char* cmd, const char* name, const char* params, const char* body);
