// The procedure commands: proc, sub, gosub, goto, goto_block, call, apply,
// static, return, level, args, undef, clearprocs.
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/interp_cmds.h"
#include "commands/procs.h"
#include "commands/variables.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/procs.h"
#include "interp/subcommands.h"
#include "interp/subst.h"
#include "interp/vars.h"
#include "preprocess/loading.h"
#include "support/lists.h"
#include "support/strprintf.h"
#include "support/wildcard.h"

std::string new_guid() {
  static std::mt19937_64 gen{std::random_device{}()};
  uint64_t a = gen(), b = gen();
  return strprintf("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", (unsigned)(a >> 32),
                   (unsigned)((a >> 16) & 0xffff), (unsigned)(a & 0xffff), (unsigned)(b >> 56),
                   (unsigned)((b >> 48) & 0xff), (unsigned)((b >> 40) & 0xff), (unsigned)((b >> 32) & 0xff),
                   (unsigned)((b >> 24) & 0xff), (unsigned)((b >> 16) & 0xff), (unsigned)((b >> 8) & 0xff),
                   (unsigned)(b & 0xff));
}

namespace {

// Procedure definitions keep their texts as C texts: the name, the
// parameter list and the body are taken up to a NUL byte, as they always
// were.
int cmd_proc(Interp* interp, Words args, void*) {
  return define_proc(interp, args.c(0), args.c(1), args.c(2), args.c(3));
}

int cmd_sub(Interp* interp, Words args, void*) {
  if (args[1].empty()) return fail(interp, "%s: Name may not be empty", args.c(0));
  return define_proc(interp, args.c(0), args.c(1), "", args.c(2)) == RC_OK ? RC_OK : RC_ERROR;
}

int cmd_gosub(Interp* interp, Words args, void*) {
  const std::string_view name = args.view(1);
  for (Cmd* c : interp->commands) {
    if ((c->flags & CMD_PROC) && c->name == name) {
      // Called with the single word of its name: its parameters take their
      // defaults.
      int code = call_handler(interp, c, WordArray(c->name));
      return code == RC_RETURN ? RC_OK : code;
    }
  }
  return fail(interp, "%s: '%s' is not a valid proc or sub", args.c(0), args.c(1));
}

int cmd_goto(Interp* interp, Words args, void*) {
  set_result(interp, args[1]);
  return RC_GOTO;
}

int cmd_return(Interp* interp, Words args, void*) {
  const int argc = args.size();
  int code = RC_RETURN;
  // The value word itself goes to the result, with its readings.
  const Text* value = nullptr;
  int code_at = -1;
  for (int i = 1; i < argc; i++)
    if (name_is(args[i], "-code")) {
      code_at = i;
      break;
    }
  if (code_at < 0) {
    if (argc >= 2) value = &args[1];
  } else {
    if (code_at + 1 < argc) {
      int c;
      if (parse_code(args[code_at + 1], &c)) code = c;
    }
    if (code_at == 1) {
      if (code_at + 2 < argc) value = &args[code_at + 2];
    } else {
      value = &args[1];
    }
  }
  if (value)
    interp->result.adopt(*value);
  else
    interp->result.clear();
  return code;
}

int cmd_level(Interp* interp, Words, void*) {
  set_result_int(interp, cur_level(interp));
  return RC_OK;
}

int cmd_call(Interp* interp, Words args, void*) {
  Cmd* c = get_command(interp, args.view(1));
  if (c && (c->flags & CMD_PROC)) {
    int code = call_handler(interp, c, args.from(1));
    return code == RC_ERROR ? RC_ERROR : RC_OK;
  }
  std::string line;
  for (int i = 1; i < args.size(); i++) {
    if (i > 1) line.push_back(' ');
    line += args.view(i);
  }
  return eval(interp, line, false);
}

int cmd_args(Interp* interp, Words args, void*) {
  std::string out;
  for (int i = 1; i < args.size(); i++) {
    if (i > 1) out.push_back(' ');
    const std::string_view w = args[i];
    if (w.empty()) {
      out += "{}";
    } else if (w[0] != '{' && w.find_first_of(" \t") != std::string_view::npos) {
      out.push_back('{');
      out += w;
      out.push_back('}');
    } else {
      out += w;
    }
  }
  set_result(interp, out);
  return RC_OK;
}

// The work of `apply` once its word count is known to fit (3 or more).
int apply_lambda(Interp* interp, Words args) {
  std::vector<std::string> parts = list_split(args[1], true);
  if (parts.size() != 2 && parts.size() != 3)
    return fail(interp, "apply: 1st argument must be a list pair ?namespace?");
  std::string name = new_guid();
  if (parts.size() == 3) name = parts[2] + "::" + name;
  int code = define_proc(interp, "proc", name.c_str(), parts[0].c_str(), parts[1].c_str());
  if (code != RC_OK) return code;
  Cmd* c = get_command(interp, name);
  WordVec words;
  words.push(name);
  for (int i = 2; i < args.size(); i++) words.push(args[i]);
  code = call_handler(interp, c, words.words());
  if (!remove_command(interp, name)) return fail(interp, "apply: Failed to undefine temporary proc %s", name.c_str());
  return code;
}

int cmd_apply(Interp* interp, Words args, void*) { return apply_lambda(interp, args); }

}  // namespace

int apply_words(Interp* interp, Words args) {
  // Callers outside dispatch get the count check the command's row makes.
  if (args.size() < 3) return arg_check(interp, args);
  return apply_lambda(interp, args);
}

namespace {

int cmd_static(Interp* interp, Words args, void*) {
  set_result(interp, "0");
  const std::string_view name = args.view(1);
  bool do_unset = false, nocomplain = false;
  const Text* value = nullptr;
  for (int i = 2; i < args.size(); i++) {
    if (name_is(args[i], "-unset"))
      do_unset = true;
    else if (name_is(args[i], "-nocomplain"))
      nocomplain = true;
    else if (!value)
      value = &args[i];
  }
  if (do_unset) {
    Var* v = find_var_in_frame(interp->callframe, name);
    if (!v) return nocomplain ? RC_OK : fail(interp, "%s: Variable '%s' not found", args.c(0), args.c(1));
    if (!v->is_static)
      return nocomplain ? RC_OK : fail(interp, "%s: Can't unset non-static variable '%s'", args.c(0), args.c(1));
    v->is_static = false;
    if (v->link) v->link->is_static = false;
    int code = RC_ERROR;
    if (v->kind == VK_STACK) {
      // A stack variable goes with its stack (its kind's release).
      code = unlink_var(interp->callframe, v) ? RC_OK : RC_ERROR;
    } else {
      code = unset_words(interp, WordArray("unset", name, "-nocomplain"));
    }
    if (code != RC_OK) {
      if (nocomplain) return RC_OK;
      fail(interp, "%s: Failed to unset '%s'", args.c(0), args.c(1));
      return code;
    }
    return RC_OK;
  }
  bool at_global = cur_level(interp) == 0;
  std::string global_name = at_global ? std::string(name) : std::string(proc_name(interp)) + "::" + std::string(name);
  // A procedure called as "::name" keeps the same static variables.
  if (global_name.size() >= 2 && global_name[0] == ':' && global_name[1] == ':') global_name.erase(0, 2);
  Var* g = find_var_in_frame(interp->global_frame, global_name);
  bool existed = g != nullptr;
  if (!at_global) {
    if (!find_var_in_frame(interp->callframe, name)) {
      int code = upvar_global(interp, "upvar", global_name, std::string(name));
      if (code != RC_OK) return code;
    }
    g = find_var_in_frame(interp->global_frame, global_name);
  }
  if (!existed) {
    if (at_global) {
      set_var(interp, name, "");
      g = find_var_in_frame(interp->global_frame, global_name);
    } else {
      set_or_get_var(interp, args.c(1), "", 1);
    }
  }
  int code = RC_OK;
  if (value) {
    if (!existed) {
      code = set_or_get_var(interp, args.c(1), value->c_str(), 1);
    } else if (g && g->kind != VK_AUTO) {
      if (!nocomplain)
        code = fail(interp, "%s: Can't assign to variable %s of type %s", "static", args.c(1), kind_name(g->kind));
    }
  }
  if (g) {
    g->is_static = true;
    // The local link was made before the mark; it carries it too, so the
    // variable reads as static from the first call on.
    if (!at_global)
      if (Var* l = find_var_in_frame(interp->callframe, name); l && l->link == g) l->is_static = true;
  }
  return code;
}

// Remove one command unless it is the running procedure or one of its
// callers; messages only when `complain` is set.
int undef_one(Interp* interp, const char* cmd, const std::string& name, bool glob_form, bool complain) {
  CallFrame* f = interp->callframe;
  if (f && f->has_proc_name && f->proc_name == name) {
    if (complain) fail(interp, "%s: Can't undef the active proc '%s'", cmd, name.c_str());
    return RC_ERROR;
  }
  for (CallFrame* p = f ? f->parent : nullptr; p; p = p->parent)
    if (p->has_proc_name && p->proc_name == name) {
      if (complain) {
        if (glob_form)
          fail(interp, "%s: Can't undef active proc's parent: '%s'", cmd, name.c_str());
        else
          fail(interp, "%s: Can't undef active proc's parent:'%s'", cmd, name.c_str());
      }
      return RC_ERROR;
    }
  if (!remove_command(interp, name)) {
    if (complain) {
      std::string text = "undef: Error unregistering proc '" + name + "'";
      set_result(interp, text);
      fail_text(interp, text);
    }
    return RC_ERROR;
  }
  return RC_OK;
}

int cmd_undef(Interp* interp, Words args, void*) {
  const int argc = args.size();
  // "-nocomplain" counts only as the last word; it skips names that cannot
  // be removed, silently.
  const bool nocomplain = name_is(args[argc - 1], "-nocomplain");
  bool only_procs = false;
  const Text* filter = nullptr;
  bool glob = false;
  for (int i = 1; i < argc; i++) {
    if (name_is(args[i], "-proc")) only_procs = true;
    if (name_is(args[i], "-glob")) {
      glob = true;
      filter = i + 1 < argc ? &args[i + 1] : nullptr;
    }
  }
  if (glob) {
    if (!filter || filter->empty()) return fail(interp, "%s: -glob requires a filter argument", args.c(0));
    std::vector<std::string> names;
    for (Cmd* c : interp->commands)
      if ((!only_procs || (c->flags & CMD_PROC)) && wildcard_match(*filter, c->name, true)) names.push_back(c->name);
    std::string removed;
    for (const std::string& n : names) {
      if (undef_one(interp, args.c(0), n, true, !nocomplain) != RC_OK) {
        if (nocomplain) continue;
        return RC_ERROR;
      }
      if (!removed.empty()) removed.push_back(' ');
      list_append_word(removed, n);
    }
    set_result(interp, removed);
    return RC_OK;
  }
  for (int i = 1; i < argc; i++) {
    const std::string_view w = args[i];
    if (!w.empty() && w[0] == '-') continue;
    if (undef_one(interp, args.c(0), std::string(w), false, !nocomplain) != RC_OK && !nocomplain) return RC_ERROR;
  }
  return RC_OK;
}

int cmd_clearprocs(Interp* interp, Words args, void*) {
  std::string_view pattern = "*";
  bool nocomplain = false;
  for (int i = 1; i < args.size(); i++) {
    if (name_is(args[i], "-nocomplain"))
      nocomplain = true;
    else
      pattern = args[i];
  }
  std::vector<std::string> names;
  for (Cmd* c : interp->commands)
    if ((c->flags & CMD_PROC) && wildcard_match(pattern, c->name, true)) names.push_back(c->name);
  long removed = 0;
  for (std::string& n : names) {
    WordArray words("rename", n, "", "-nocomplain");
    if (rename_words(interp, words.words(nocomplain ? 4 : 3)) == RC_OK) removed++;
  }
  set_result_int(interp, removed);
  return RC_OK;
}

int cmd_goto_block(Interp* interp, Words args, void*) {
  std::vector<std::string> items = list_split(args[1], true);
  if (items.size() < 2 || items.size() % 2) return fail(interp, "%s: Invalid argument", args.c(0));
  struct Pair {
    std::string label, body;
  };
  std::vector<Pair> pairs;
  SubstOptions vars_only;
  vars_only.commands = false;
  for (size_t i = 0; i < items.size(); i += 2) {
    std::string label;
    subst_text(interp, items[i], vars_only, &label);
    pairs.push_back({label, items[i + 1]});
  }
  // A jump pair names its target exactly; a `goto` run inside a body names
  // it without regard to case.
  auto find_label = [&](const std::string& l, NameCase rule) -> long {
    for (size_t i = 0; i < pairs.size(); i++)
      if (name_is(pairs[i].label, l, rule)) return (long)i;
    return -1;
  };
  std::vector<size_t> returns;  // positions of gosub pairs
  constexpr size_t kReturnRoom = 1000;
  bool in_gosub = false;
  size_t p = 0;
  int code = RC_OK;
  while (p < pairs.size()) {
    const Pair& pr = pairs[p];
    const bool is_goto = name_is(pr.label, "goto"), is_gosub = name_is(pr.label, "gosub");
    if (is_goto || is_gosub) {
      long t = find_label(pr.body, NameCase::exact);
      if (t < 0) return fail(interp, "goto: label '%s' not found", pr.body.c_str());
      if (is_gosub) {
        if (returns.size() >= kReturnRoom) {
          set_error_code(interp, 3, args.c(0));
          return RC_ERROR;
        }
        returns.push_back(p);
        in_gosub = true;
      } else {
        in_gosub = false;
      }
      p = static_cast<size_t>(t);
      continue;
    }
    if (pr.body.empty()) {
      set_result(interp, "");
      code = RC_OK;
    } else {
      if (!pr.label.empty()) set_var(interp, "this", pr.label);
      code = eval_words(interp, WordArray("eval", pr.body));
    }
    // After a gosub, execution resumes after the most recent gosub pair, or
    // after the current pair when none is stacked. The gosub flag is
    // cleared only by a return (and by a goto pair).
    auto resume_after_gosub = [&]() {
      if (!returns.empty()) {
        p = returns.back() + 1;
        returns.pop_back();
      } else {
        p++;
      }
    };
    switch (code) {
      case RC_ERROR:
      case RC_EXIT:
      case RC_STOP: return code;
      case RC_BREAK: return RC_OK;
      case RC_RETURN:
        if (in_gosub) {
          in_gosub = false;
          resume_after_gosub();
          continue;
        }
        return RC_OK;
      case RC_GOTO: {
        std::string label = interp->result;
        long t = label.empty() ? -1 : find_label(label, NameCase::ignore);
        if (t < 0) return fail(interp, "goto: label '%s' not found", label.c_str());
        p = static_cast<size_t>(t);
        continue;
      }
      default:
        if (in_gosub) {
          resume_after_gosub();
        } else {
          p++;
        }
        continue;
    }
  }
  return code;
}

const CommandDef kDefs[] = {
    {"proc", cmd_proc, 4, kAnyWords, "proc name params body"},
    {"sub", cmd_sub, 3, kAnyWords, "sub name body"},
    {"gosub", cmd_gosub, 2, kAnyWords, "gosub name"},
    {"goto", cmd_goto, 2, kAnyWords, "goto label"},
    {"return", cmd_return, 1, 4, "return ?value? ?-code code?"},
    {"level", cmd_level, 1, kAnyWords, "level"},
    {"call", cmd_call, 2, kAnyWords, "call name ?word ...?"},
    {"args", cmd_args, 1, kAnyWords, "args ?word ...?"},
    {"apply", cmd_apply, 3, kAnyWords, "apply {params body ?namespace?} arg ?arg ...?"},
    {"static", cmd_static, 2, kAnyWords, "static name ?value?"},
    {"undef", cmd_undef, 2, kAnyWords, "undef name ?name ...? ?-glob filter? ?-proc? ?-nocomplain?"},
    {"clearprocs", cmd_clearprocs, 1, kAnyWords, "clearprocs ?pattern? ?-nocomplain?"},
    {"goto_block", cmd_goto_block, 2, kAnyWords, "goto_block body"},
};

}  // namespace

NUVEX_FAMILY(kFamilyProcs, kDefs);
