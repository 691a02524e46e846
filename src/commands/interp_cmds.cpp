// Commands on the interpreter itself: rename, alias, interp, help.
#include <cstring>

#include "commands/commands.h"
#include "commands/interp_cmds.h"
#include "interp/errors.h"
#include "interp/help_file.h"
#include "platform/fault.h"
#include "interp/procs.h"

namespace {

#define LVL cur_level(interp), proc_name(interp)

// 1: `name` is the running procedure, 2: one of its callers, 0: neither.
int active_proc_state(Interp* interp, std::string_view name) {
  CallFrame* f = interp->callframe;
  if (f && f->has_proc_name && f->proc_name == name) return 1;
  for (f = f ? f->parent : nullptr; f; f = f->parent)
    if (f->has_proc_name && f->proc_name == name) return 2;
  return 0;
}

int cmd_rename(Interp* interp, int argc, char** argv, void*);

}  // namespace

int rename_words(Interp* interp, Words args) {
  LegacyArgs a(args);
  return cmd_rename(interp, a.argc(), a.argv(), nullptr);
}

namespace {

int cmd_rename(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  bool nocomplain = argc > 3 && strcmp(argv[3], "-nocomplain") == 0;
  const char* old_name = argv[1];
  const char* new_name = argv[2];
  switch (active_proc_state(interp, old_name)) {
    case 1:
      report_error(interp, "%s: Can't rename the active proc '%s' at level %i in %s\r\n", argv[0], old_name, LVL);
      return RC_ERROR;
    case 2:
      report_error(interp, "%s: Can't rename active proc's parent: '%s' at level %i in %s\r\n", argv[0], old_name,
                   LVL);
      return RC_ERROR;
    default:
      break;
  }
  Cmd* c = get_command(interp, old_name);
  if (c && !*new_name) {
    remove_command(interp, c->name);
    set_result(interp, "1");
    return RC_OK;
  }
  if (c && *new_name && !get_command(interp, new_name)) {
    rename_command_entry(interp, c, new_name);
    set_result(interp, "1");
    return RC_OK;
  }
  set_result(interp, "0");
  if (!nocomplain && (interp->sw.error_echo || interp->sw.debug))
    report_error(interp, "%s: Command '%s' not found at level %i in %s\r\n", argv[0], c ? new_name : old_name, LVL);
  return RC_ERROR;
}

int cmd_alias(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  bool nocomplain = false;
  for (int i = 3; i < argc; i++)
    if (strcmp(argv[i], "-nocomplain") == 0) nocomplain = true;
  set_result(interp, "0");
  Cmd* c = get_command(interp, argv[2]);
  if (!c) {
    if (nocomplain) return RC_OK;
    report_error(interp, "%s: Command '%s' not found at level %i in %s\r\n", "alias", argv[2], LVL);
    return RC_ERROR;
  }
  if (c->name.empty()) {
    report_error(interp, "%s: Error retrieving '%s' at level %i in %s\r\n", "alias", argv[2], LVL);
    return RC_ERROR;
  }
  if (get_command(interp, argv[1])) {
    if (nocomplain) return RC_OK;
    report_error(interp, "alias: Alias '%s' already exists at level %i in %s\r\n", argv[1], LVL);
    return RC_ERROR;
  }
  void* pd = c->privdata;
  uint16_t flags = c->flags;
  if (flags & CMD_PROC) proc_definition_ref(pd);
  if (register_like(interp, argv[1], c) != 0) {
    if (flags & CMD_PROC) proc_definition_unref(pd);
    report_error(interp, "alias: Failed to register '%s' as alias for '%s' at level %i in %s\r\n", argv[1], argv[2],
                 LVL);
    return RC_ERROR;
  }
  set_result(interp, "1");
  return RC_OK;
}

int cmd_interp(Interp* interp, int argc, char** argv, void*) {
  Interp* fresh = interp_new_child(interp);
  define_startup_vars(fresh, 0, nullptr);
  int code = RC_OK;
  bool failed = false;
  for (int i = 2; i + 1 < argc; i++) {
    if (strcmp(argv[i], "-var") != 0) continue;
    const char* name = argv[++i];
    Var* v = get_var(interp, name, -1);
    if (!v) {
      report_error(interp, "%s: Variable '%s' not found at level %i in %s\r\n", argv[0], name, LVL);
      failed = true;
      break;
    }
    // The copy is the global variable of the same name in the new
    // interpreter, whether or not the word carried the global prefix.
    std::string_view plain = name;
    if (plain.size() >= 2 && plain[0] == ':' && plain[1] == ':') plain.remove_prefix(2);
    std::string global = "::" + std::string(plain);
    if (set_var(fresh, global, v->value) != 0) {
      report_error(interp, "%s: Failed to set variable '%s' at level %i in %s\r\n", argv[0], name, LVL);
      failed = true;
      break;
    }
  }
  if (failed) {
    code = RC_ERROR;
  } else if (argc >= 2) {
    std::string script = argv[1];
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
    {"rename", cmd_rename},
    {"alias", cmd_alias},
    {"interp", cmd_interp},
    {"help", cmd_help, 1, 2, "help ?name?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyInterpCmds, kDefs);
