// Start-up shared by the programs that run scripts (lumarine and nuvex):
// platform preparation, one interpreter with every built-in command and the
// start-up variables.
#pragma once

#include <string>

#include "interp/interp.h"

// Console layer and random seeding; once per process.
void session_prepare_platform();

// A new interpreter: initialised, all built-ins registered, start-up
// variables defined from the words (program path first).
Interp* session_create(int count, char** words);

// A new interpreter with the built-ins but no start-up variables yet.
Interp* session_create_empty();

// Prepare script text for running: macro preprocessing, validation and the
// numeric-literal pass, as far as they are built. False when preparation
// rejects the text (the reasons are already reported).
bool session_prepare_script(Interp* interp, std::string* script, const char* caller);

// Run a script at the global level as the script runner does. Returns the
// result code of the evaluation.
int session_run_script(Interp* interp, const std::string& script);
