// Built-in names this version does not provide: the interactive tools (the
// command-line shell, the help search and the debugging displays), the
// network commands, the raw memory commands and a few others whose
// behaviour is not defined for this system. Each name is registered with a
// handler that reports it is not available, so a script that calls one gets
// a clear failure instead of a host program of the same name run by
// autoexec (`find`, `free`, `type` and `hostname` exist on every Linux
// machine). register-all visits this family after every other one, so a
// family that does provide one of these names keeps its handler.
#include "commands/commands.h"
#include "interp/errors.h"

namespace {

int cmd_unavailable(Interp* interp, int, char** argv, void*) {
  report_error(interp, "%s: Not available in this version at level %i in %s\r\n", argv[0], cur_level(interp),
               proc_name(interp));
  return RC_ERROR;
}

const CommandDef kDefs[] = {
    // The interactive shell, the help search and the debugging displays.
    {"cli", cmd_unavailable}, {"find", cmd_unavailable}, {"dump", cmd_unavailable},
    {"inspect", cmd_unavailable}, {"dummy", cmd_unavailable}, {"checkheap", cmd_unavailable},
    {"util", cmd_unavailable}, {"logo", cmd_unavailable}, {"prompt", cmd_unavailable},
    // Network commands.
    {"http", cmd_unavailable}, {"hostname", cmd_unavailable},
    // Raw memory: addresses of variables and blocks, reads and writes at
    // addresses a script supplies.
    {"addressof", cmd_unavailable}, {"addressofb", cmd_unavailable}, {"strptr", cmd_unavailable},
    {"ofaddress", cmd_unavailable}, {"ofaddressb", cmd_unavailable}, {"setb", cmd_unavailable},
    {"malloc", cmd_unavailable}, {"free", cmd_unavailable}, {"memcpy", cmd_unavailable},
    {"memset", cmd_unavailable}, {"sysfree", cmd_unavailable}, {"dumpmem", cmd_unavailable},
    // Language commands whose behaviour is not defined for this system.
    {"binary", cmd_unavailable}, {"extract", cmd_unavailable}, {"filter", cmd_unavailable},
    {"walk", cmd_unavailable}, {"type", cmd_unavailable}, {"vfract", cmd_unavailable},
    {"is_active", cmd_unavailable}, {"functions", cmd_unavailable}, {"username", cmd_unavailable},
    {"is_elevated", cmd_unavailable}, {"encrypt", cmd_unavailable}, {"decrypt", cmd_unavailable},
};

}  // namespace

NUVEX_FAMILY(kFamilyUnavailable, kDefs);
