// External commands: exec and @.
#include <cstring>

#include "commands/commands.h"
#include "interp/errors.h"

namespace {

int cmd_exec(Interp* interp, int argc, char** argv, void*) {
  if (argc < 1) return arg_check(interp, argc, argv);
  // The last argument is true for exec and false for @, so one handler serves both names and
  // run_external tells them apart.
  return run_external(interp, argc, argv, strcmp(argv[0], "exec") == 0);
}

const CommandDef kDefs[] = {
    {"exec", cmd_exec},
    {"@", cmd_exec},
};

}  // namespace

NUVEX_FAMILY(kFamilyExec, kDefs);
