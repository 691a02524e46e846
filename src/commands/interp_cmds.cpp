// Commands on the interpreter itself: rename, alias, interp, help.
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "commands/interp_cmds.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/help_file.h"
#include "interp/procs.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "platform/fault.h"

namespace {

// 1: `name` is the running procedure, 2: one of its callers, 0: neither.
int active_proc_state(Interp* interp, std::string_view name) {
  // The innermost frame is tested before its parents, so a procedure that has called itself gives
  // 1, not 2. Frames without a procedure name never match.
  CallFrame* f = interp->callframe;
  if (f && f->has_proc_name && f->proc_name == name) return 1;
  for (f = f ? f->parent : nullptr; f; f = f->parent)
    if (f->has_proc_name && f->proc_name == name) return 2;
  return 0;
}

// The work of `rename` once its word count is known to fit (3 or more).
int rename_command(Interp* interp, Words args) {
  const bool nocomplain = args.size() > 3 && name_is(args[3], "-nocomplain");
  const std::string_view old_name = args[1], new_name = args[2];
  switch (active_proc_state(interp, old_name)) {
    case 1: return fail(interp, "%s: Can't rename the active proc '%s'", args.c(0), args.c(1));
    case 2: return fail(interp, "%s: Can't rename active proc's parent: '%s'", args.c(0), args.c(1));
    default: break;
  }
  Cmd* c = get_command(interp, old_name);
  if (c && new_name.empty()) {
    remove_command(interp, c->name);
    set_result(interp, "1");
    return RC_OK;
  }
  if (c && !get_command(interp, new_name)) {
    rename_command_entry(interp, c, new_name);
    set_result(interp, "1");
    return RC_OK;
  }
  set_result(interp, "0");
  if (!nocomplain && (interp->sw.error_echo || interp->sw.debug))
    fail(interp, "%s: Command '%s' not found", args.c(0), c ? args.c(2) : args.c(1));
  return RC_ERROR;
}

int cmd_rename(Interp* interp, Words args, void*) { return rename_command(interp, args); }

}  // namespace

int rename_words(Interp* interp, Words args) {
  // Callers outside dispatch get the count check the command's row makes.
  if (args.size() < 3) return arg_check(interp, args);
  return rename_command(interp, args);
}

namespace {

int cmd_alias(Interp* interp, Words args, void*) {
  bool nocomplain = false;
  for (int i = 3; i < args.size(); i++)
    if (name_is(args[i], "-nocomplain")) nocomplain = true;
  set_result(interp, "0");
  // The table registers a name as a C text: both names are looked up as
  // the C texts they are registered as.
  const char* alias_name = args.c(1);
  const char* target = args.c(2);
  Cmd* c = get_command(interp, target);
  if (!c) return nocomplain ? RC_OK : fail(interp, "%s: Command '%s' not found", "alias", target);
  if (c->name.empty()) return fail(interp, "%s: Error retrieving '%s'", "alias", target);
  if (get_command(interp, alias_name))
    return nocomplain ? RC_OK : fail(interp, "alias: Alias '%s' already exists", alias_name);
  void* pd = c->privdata;
  uint16_t flags = c->flags;
  if (flags & CMD_PROC) proc_definition_ref(pd);
  if (register_like(interp, alias_name, c) != 0) {
    if (flags & CMD_PROC) proc_definition_unref(pd);
    return fail(interp, "alias: Failed to register '%s' as alias for '%s'", alias_name, target);
  }
  set_result(interp, "1");
  return RC_OK;
}

int cmd_interp(Interp* interp, Words args, void*) {
  const int argc = args.size();
  Interp* fresh = interp_new_child(interp);
  define_startup_vars(fresh, 0, nullptr);
  int code = RC_OK;
  bool failed = false;
  for (int i = 2; i + 1 < argc; i++) {
    if (!name_is(args[i], "-var")) continue;
    const int at = ++i;
    const std::string_view name = args[at];
    Var* v = get_var(interp, name, -1);
    if (!v) {
      fail(interp, "%s: Variable '%s' not found", args.c(0), args.c(at));
      failed = true;
      break;
    }
    // The copy is the global variable of the same name in the new
    // interpreter, whether or not the word carried the global prefix.
    std::string_view plain = name;
    if (plain.size() >= 2 && plain[0] == ':' && plain[1] == ':') plain.remove_prefix(2);
    std::string global = "::" + std::string(plain);
    if (set_var(fresh, global, v->value) != 0) {
      fail(interp, "%s: Failed to set variable '%s'", args.c(0), args.c(at));
      failed = true;
      break;
    }
  }
  if (failed) {
    code = RC_ERROR;
  } else if (argc >= 2) {
    std::string script(args.view(1));
    // An exit inside ends only the inner interpreter (its exit status is
    // its own).
    const long* watched = fault_watch_checkpoint(&fresh->checkpoint);
    int c = eval(fresh, script, false);
    fault_watch_checkpoint(watched);
    if (c == RC_ERROR || c == RC_RETURN || c == RC_BREAK) {
      set_result(interp, fresh->result);
      code = c;
    } else if (c == RC_EXIT) {
      set_result(interp, fresh->result);
      code = RC_OK;
    } else {
      // No interactive shell is part of this program: the hand-over ends at
      // once, successfully.
      code = RC_OK;
    }
  }
  interp_destroy(fresh);
  delete fresh;
  return code;
}

const CommandDef kDefs[] = {
    {"rename", cmd_rename, 3, kAnyWords, "rename oldName newName"},
    {"alias", cmd_alias, 3, kAnyWords, "alias newName command ?-nocomplain?"},
    {"interp", cmd_interp, 1, kAnyWords, "interp ?script? ?-var name ...?"},
    {"help", cmd_help, 1, 2, "help ?name?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyInterpCmds, kDefs);
