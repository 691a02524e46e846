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

int cmd_unavailable(Interp* interp, Words args, void*) {
  return fail(interp, "%s: Not available in this version", args.c(0));
}

// Every count of words gets the same report, so no row limits the count;
// the usage lines are the ones help shows.
const CommandDef kDefs[] = {
    // The interactive shell, the help search and the debugging displays.
    {"cli", cmd_unavailable, 1, kAnyWords, "cli"},
    {"find", cmd_unavailable, 1, kAnyWords, "find ?arg ...?"},
    {"dump", cmd_unavailable, 1, kAnyWords, "dump ?arg ...?"},
    {"inspect", cmd_unavailable, 1, kAnyWords, "inspect ?arg ...?"},
    {"dummy", cmd_unavailable, 1, kAnyWords, "dummy"},
    {"checkheap", cmd_unavailable, 1, kAnyWords, "checkheap"},
    {"util", cmd_unavailable, 1, kAnyWords, "util ?arg ...?"},
    {"logo", cmd_unavailable, 1, kAnyWords, "logo"},
    {"prompt", cmd_unavailable, 1, kAnyWords, "prompt ?arg ...?"},
    // Network commands.
    {"http", cmd_unavailable, 1, kAnyWords, "http ?arg ...?"},
    {"hostname", cmd_unavailable, 1, kAnyWords, "hostname ?arg ...?"},
    // Raw memory: addresses of variables and blocks, reads and writes at
    // addresses a script supplies.
    {"addressof", cmd_unavailable, 1, kAnyWords, "addressof varName"},
    {"addressofb", cmd_unavailable, 1, kAnyWords, "addressofb varName"},
    {"strptr", cmd_unavailable, 1, kAnyWords, "strptr varName"},
    {"ofaddress", cmd_unavailable, 1, kAnyWords, "ofaddress address"},
    {"ofaddressb", cmd_unavailable, 1, kAnyWords, "ofaddressb address"},
    {"setb", cmd_unavailable, 1, kAnyWords, "setb ?arg ...?"},
    {"malloc", cmd_unavailable, 1, kAnyWords, "malloc size"},
    {"free", cmd_unavailable, 1, kAnyWords, "free address"},
    {"memcpy", cmd_unavailable, 1, kAnyWords, "memcpy target source length"},
    {"memset", cmd_unavailable, 1, kAnyWords, "memset address value length"},
    {"sysfree", cmd_unavailable, 1, kAnyWords, "sysfree address"},
    {"dumpmem", cmd_unavailable, 1, kAnyWords, "dumpmem address length"},
    // Language commands whose behaviour is not defined for this system.
    {"binary", cmd_unavailable, 1, kAnyWords, "binary ?arg ...?"},
    {"extract", cmd_unavailable, 1, kAnyWords, "extract ?arg ...?"},
    {"filter", cmd_unavailable, 1, kAnyWords, "filter ?arg ...?"},
    {"walk", cmd_unavailable, 1, kAnyWords, "walk ?arg ...?"},
    {"type", cmd_unavailable, 1, kAnyWords, "type ?arg ...?"},
    {"vfract", cmd_unavailable, 1, kAnyWords, "vfract ?arg ...?"},
    {"is_active", cmd_unavailable, 1, kAnyWords, "is_active ?arg ...?"},
    {"functions", cmd_unavailable, 1, kAnyWords, "functions"},
    {"username", cmd_unavailable, 1, kAnyWords, "username"},
    {"is_elevated", cmd_unavailable, 1, kAnyWords, "is_elevated"},
    {"encrypt", cmd_unavailable, 1, kAnyWords, "encrypt ?arg ...?"},
    {"decrypt", cmd_unavailable, 1, kAnyWords, "decrypt ?arg ...?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyUnavailable, kDefs);
