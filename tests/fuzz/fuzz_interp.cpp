#include "fuzz_interp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "fuzz_target.h"
#include "plugin_host/lib.h"
#include "session/register_all.h"

namespace {

// Whole families that reach files, channels, programs or plug-ins.
const CommandFamily* const kLeftOutFamilies[] = {
    &kFamilyExec,
    &kFamilyFiles,
    &kFamilyChannels,
    &kFamilyPlugins,
};

// Single commands that load script files, wait, end the process or turn
// autoexec back on.
const char* const kLeftOutNames[] = {
    "load", "run", "source", "sleep", "after", "vwait", "exit", "die", "halt", "autoexec",
};

void fuzz_register(Interp* interp) {
  register_all(interp);
  // Interpreters made by this one (the preprocessor's, `interp`'s) are
  // restricted the same way.
  interp->hooks.register_builtins = fuzz_register;
  for (const CommandFamily* fam : kLeftOutFamilies)
    for (size_t i = 0; i < fam->count; i++) remove_command(interp, fam->defs[i].name);
  for (const char* name : kLeftOutNames) remove_command(interp, name);
  interp->sw.autoexec = false;
  interp->sw.error_echo = false;
  interp->no_outside_programs = true;
  interp->eval_budget = kFuzzEvalBudget;
}

// The private folder of this process, removed at exit with the trace file a
// script may have left there.
char work_dir[4096];

void remove_work_dir() {
  if (!work_dir[0]) return;
  std::string trace = std::string(work_dir) + "/trace.log";
  unlink(trace.c_str());
  rmdir(work_dir);
}

// Once per process: standard input and output go to /dev/null (scripts that
// read the console see its end; output costs nothing) and the current
// folder becomes a private temporary one, so a trace file lands there.
void fuzz_process_init() {
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    close(null_fd);
  }
  const char* tmp = getenv("TMPDIR");
  snprintf(work_dir, sizeof work_dir, "%s/nuvex-fuzz-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (!mkdtemp(work_dir)) {
    work_dir[0] = 0;
    return;
  }
  if (chdir(work_dir) != 0) perror("chdir");
  atexit(remove_work_dir);
}

}  // namespace

// Every target starts the same way.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_process_init();
  return 0;
}

Interp* fuzz_interp_new() {
  Interp* interp = new Interp;
  interp_init(interp);
  fuzz_register(interp);
  return interp;
}

void fuzz_interp_free(Interp* interp) {
  interp_destroy(interp);
  delete interp;
}
