// External commands: exec and @.
#include "commands/commands.h"
#include "interp/errors.h"
#include "interp/external.h"

namespace {

// Serves both rows below; the command word decides the flag, true for `exec` and false for `@`.
int cmd_exec(Interp* interp, Words args, void*) { return run_external(interp, args, args.view(0) == "exec"); }

// The minimum of 2 counts the command word itself, so a program must follow.
const CommandDef kDefs[] = {
    {"exec", cmd_exec, 2, kAnyWords, "exec program ?arg ...?"},
    {"@", cmd_exec, 2, kAnyWords, "@ program ?arg ...?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyExec, kDefs);
