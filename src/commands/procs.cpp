// The procedure commands: proc, sub, gosub, goto, goto_block, call, apply,
// static, return, level, args, undef, clearprocs.
#include <cstdio>
#include <cstring>
#include <random>
#include <strings.h>

#include "commands/commands.h"
#include "commands/interp_cmds.h"
#include "commands/procs.h"
#include "commands/variables.h"
#include "commands/variables.h"
#include "interp/errors.h"
#include "interp/procs.h"
#include "interp/subst.h"
#include "preprocess/loading.h"
#include "support/lists.h"
#include "support/wildcard.h"

namespace {

#define LVL cur_level(interp), proc_name(interp)

int cmd_proc(Interp* interp, int argc, char** argv, void*) {
  if (argc < 4) return arg_check(interp, argc, argv);
  return define_proc(interp, argv[0], argv[1], argv[2], argv[3]);
}

int cmd_sub(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  if (!*argv[1]) {
    report_error(interp, "%s: Name may not be empty at level %i in %s\r\n", argv[0], LVL);
    return RC_ERROR;
  }
  return define_proc(interp, argv[0], argv[1], "", argv[2]) == RC_OK ? RC_OK : RC_ERROR;
}

int cmd_gosub(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  for (Cmd* c : interp->commands) {
    if ((c->flags & CMD_PROC) && c->name == argv[1]) {
      std::string w = c->name;
      char* words[] = {w.data(), nullptr};
      int code = call_handler(interp, c, 1, words);
      return code == RC_RETURN ? RC_OK : code;
    }
  }
  report_error(interp, "%s: '%s' is not a valid proc or sub at level %i in %s\r\n", argv[0], argv[1], LVL);
  return RC_ERROR;
}

int cmd_goto(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  set_result(interp, argv[1]);
  return RC_GOTO;
}

int cmd_return(Interp* interp, int argc, char** argv, void*) {
  if (argc > 4) return arg_check(interp, argc, argv);
  int code = RC_RETURN;
  const char* value = "";
  int code_at = -1;
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "-code")) {
      code_at = i;
      break;
    }
  if (code_at < 0) {
    if (argc >= 2) value = argv[1];
  } else {
    if (code_at + 1 < argc) {
      int c;
      if (parse_code(argv[code_at + 1], &c)) code = c;
    }
    if (code_at == 1) {
      value = code_at + 2 < argc ? argv[code_at + 2] : "";
    } else {
      value = argv[1];
    }
  }
  set_result(interp, value);
  return code;
}

int cmd_level(Interp* interp, int, char**, void*) {
  set_result_int(interp, cur_level(interp));
  return RC_OK;
}

int cmd_call(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  Cmd* c = get_command(interp, argv[1]);
  if (c && (c->flags & CMD_PROC)) {
    int code = call_handler(interp, c, argc - 1, argv + 1);
    return code == RC_ERROR ? RC_ERROR : RC_OK;
  }
  std::string line;
  for (int i = 1; i < argc; i++) {
    if (i > 1) line.push_back(' ');
    line += argv[i];
  }
  return eval(interp, line, false);
}

int cmd_args(Interp* interp, int argc, char** argv, void*) {
  std::string out;
  for (int i = 1; i < argc; i++) {
    if (i > 1) out.push_back(' ');
    const char* w = argv[i];
    if (!*w) {
      out += "{}";
    } else if (w[0] != '{' && strpbrk(w, " \t")) {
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

std::string new_guid() {
  static std::mt19937_64 gen{std::random_device{}()};
  uint64_t a = gen(), b = gen();
  char buf[64];
  snprintf(buf, sizeof buf, "%.8X-%.4X-%.4X-%02X%02X-%02X%02X%02X%02X%02X%02X", (unsigned)(a >> 32),
           (unsigned)((a >> 16) & 0xffff), (unsigned)(a & 0xffff), (unsigned)(b >> 56), (unsigned)((b >> 48) & 0xff),
           (unsigned)((b >> 40) & 0xff), (unsigned)((b >> 32) & 0xff), (unsigned)((b >> 24) & 0xff),
           (unsigned)((b >> 16) & 0xff), (unsigned)((b >> 8) & 0xff), (unsigned)(b & 0xff));
  return buf;
}

int cmd_apply(Interp* interp, int argc, char** argv, void*);

}  // namespace

int apply_words(Interp* interp, Words args) {
  LegacyArgs a(args);
  return cmd_apply(interp, a.argc(), a.argv(), nullptr);
}

namespace {

int cmd_apply(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  std::vector<std::string> parts = list_split(argv[1], true);
  if (parts.size() != 2 && parts.size() != 3) {
    report_error(interp, "apply: 1st argument must be a list pair ?namespace? at level %i in %s\r\n", LVL);
    return RC_ERROR;
  }
  std::string name = new_guid();
  if (parts.size() == 3) name = parts[2] + "::" + name;
  int code = define_proc(interp, "proc", name.c_str(), parts[0].c_str(), parts[1].c_str());
  if (code != RC_OK) return code;
  Cmd* c = get_command(interp, name);
  std::vector<char*> words;
  words.push_back(name.data());
  for (int i = 2; i < argc; i++) words.push_back(argv[i]);
  words.push_back(nullptr);
  code = call_handler(interp, c, static_cast<int>(words.size()) - 1, words.data());
  if (!remove_command(interp, name)) {
    report_error(interp, "apply: Failed to undefine temporary proc %s at level %i in %s\r\n", name.c_str(), LVL);
    return RC_ERROR;
  }
  return code;
}

int cmd_static(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  set_result(interp, "0");
  const char* name = argv[1];
  bool do_unset = false, nocomplain = false;
  const char* value = nullptr;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "-unset")) do_unset = true;
    else if (!strcmp(argv[i], "-nocomplain")) nocomplain = true;
    else if (!value) value = argv[i];
  }
  if (do_unset) {
    Var* v = find_var_in_frame(interp->callframe, name);
    if (!v) {
      if (nocomplain) return RC_OK;
      report_error(interp, "%s: Variable '%s' not found at level %i in %s\r\n", argv[0], name, LVL);
      return RC_ERROR;
    }
    if (!v->is_static) {
      if (nocomplain) return RC_OK;
      report_error(interp, "%s: Can't unset non-static variable '%s' at level %i in %s\r\n", argv[0], name, LVL);
      return RC_ERROR;
    }
    v->is_static = false;
    if (v->link) v->link->is_static = false;
    int code = RC_ERROR;
    if (v->kind == VK_STACK) {
      // A stack variable goes with its stack (its kind's release).
      code = unlink_var(interp->callframe, v) ? RC_OK : RC_ERROR;
    } else {
      code = unset_words(interp, WordArray("unset", std::string_view(name), "-nocomplain"));
    }
    if (code != RC_OK) {
      if (nocomplain) return RC_OK;
      report_error(interp, "%s: Failed to unset '%s' at level %i in %s\r\n", argv[0], name, LVL);
      return code;
    }
    return RC_OK;
  }
  bool at_global = cur_level(interp) == 0;
  std::string global_name = at_global ? std::string(name) : std::string(proc_name(interp)) + "::" + name;
  // A procedure called as "::name" keeps the same static variables.
  if (global_name.size() >= 2 && global_name[0] == ':' && global_name[1] == ':') global_name.erase(0, 2);
  Var* g = find_var_in_frame(interp->global_frame, global_name);
  bool existed = g != nullptr;
  if (!at_global) {
    if (!find_var_in_frame(interp->callframe, name)) {
      int code = upvar_global(interp, "upvar", global_name, name);
      if (code != RC_OK) return code;
    }
    g = find_var_in_frame(interp->global_frame, global_name);
  }
  if (!existed) {
    if (at_global) {
      set_var(interp, name, "");
      g = find_var_in_frame(interp->global_frame, global_name);
    } else {
      set_or_get_var(interp, name, "", 1);
    }
  }
  int code = RC_OK;
  if (value) {
    if (!existed) {
      code = set_or_get_var(interp, name, value, 1);
    } else if (g && g->kind != VK_AUTO) {
      if (!nocomplain) {
        report_error(interp, "%s: Can't assign to variable %s of type %s at level %i in %s\r\n", "static", name,
                     kind_name(g->kind), LVL);
        code = RC_ERROR;
      }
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
    if (complain)
      report_error(interp, "%s: Can't undef the active proc '%s' at level %i in %s\r\n", cmd, name.c_str(), LVL);
    return RC_ERROR;
  }
  for (CallFrame* p = f ? f->parent : nullptr; p; p = p->parent)
    if (p->has_proc_name && p->proc_name == name) {
      if (complain)
        report_error(interp,
                     glob_form ? "%s: Can't undef active proc's parent: '%s' at level %i in %s\r\n"
                               : "%s: Can't undef active proc's parent:'%s' at level %i in %s\r\n",
                     cmd, name.c_str(), LVL);
      return RC_ERROR;
    }
  if (!remove_command(interp, name)) {
    if (complain) {
      std::string text = "undef: Error unregistering proc '" + name + "'";
      set_result(interp, text);
      report_error(interp, "%s at level %i in %s\r\n", text.c_str(), LVL);
    }
    return RC_ERROR;
  }
  return RC_OK;
}

int cmd_undef(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  // "-nocomplain" counts only as the last word; it skips names that cannot
  // be removed, silently.
  bool nocomplain = !strcmp(argv[argc - 1], "-nocomplain");
  bool only_procs = false;
  const char* filter = nullptr;
  bool glob = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "-proc")) only_procs = true;
    if (!strcmp(argv[i], "-glob")) {
      glob = true;
      filter = i + 1 < argc ? argv[i + 1] : nullptr;
    }
  }
  if (glob) {
    if (!filter || !*filter) {
      report_error(interp, "%s: -glob requires a filter argument at level %i in %s\r\n", argv[0], LVL);
      return RC_ERROR;
    }
    std::vector<std::string> names;
    for (Cmd* c : interp->commands)
      if ((!only_procs || (c->flags & CMD_PROC)) && wildcard_match(filter, c->name, true)) names.push_back(c->name);
    std::string removed;
    for (const std::string& n : names) {
      if (undef_one(interp, argv[0], n, true, !nocomplain) != RC_OK) {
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
    if (argv[i][0] == '-') continue;
    if (undef_one(interp, argv[0], argv[i], false, !nocomplain) != RC_OK && !nocomplain) return RC_ERROR;
  }
  return RC_OK;
}

int cmd_clearprocs(Interp* interp, int argc, char** argv, void*) {
  const char* pattern = "*";
  bool nocomplain = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "-nocomplain"))
      nocomplain = true;
    else
      pattern = argv[i];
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

int cmd_goto_block(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::vector<std::string> items = list_split(argv[1], true);
  if (items.size() < 2 || items.size() % 2) {
    report_error(interp, "%s: Invalid argument at level %i in %s\r\n", argv[0], LVL);
    return RC_ERROR;
  }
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
  auto find_label = [&](const std::string& l, bool nocase) -> long {
    for (size_t i = 0; i < pairs.size(); i++)
      if (nocase ? strcasecmp(pairs[i].label.c_str(), l.c_str()) == 0 : pairs[i].label == l) return (long)i;
    return -1;
  };
  std::vector<size_t> returns;  // positions of gosub pairs
  constexpr size_t kReturnRoom = 1000;
  bool in_gosub = false;
  size_t p = 0;
  int code = RC_OK;
  while (p < pairs.size()) {
    const Pair& pr = pairs[p];
    if (pr.label == "goto" || pr.label == "gosub") {
      long t = find_label(pr.body, false);
      if (t < 0) {
        report_error(interp, "goto: label '%s' not found at level %i in %s\r\n", pr.body.c_str(), LVL);
        return RC_ERROR;
      }
      if (pr.label == "gosub") {
        if (returns.size() >= kReturnRoom) {
          set_error_code(interp, 3, argv[0]);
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
      std::string w0 = "eval", w1 = pr.body;
      char* words[] = {w0.data(), w1.data(), nullptr};
      code = eval_words(interp, 2, words);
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
      case RC_STOP:
        return code;
      case RC_BREAK:
        return RC_OK;
      case RC_RETURN:
        if (in_gosub) {
          in_gosub = false;
          resume_after_gosub();
          continue;
        }
        return RC_OK;
      case RC_GOTO: {
        std::string label = interp->result;
        long t = label.empty() ? -1 : find_label(label, true);
        if (t < 0) {
          report_error(interp, "goto: label '%s' not found at level %i in %s\r\n", label.c_str(), LVL);
          return RC_ERROR;
        }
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
    {"proc", cmd_proc},     {"sub", cmd_sub},       {"gosub", cmd_gosub},         {"goto", cmd_goto},
    {"return", cmd_return}, {"level", cmd_level},   {"call", cmd_call},           {"args", cmd_args},
    {"apply", cmd_apply},   {"static", cmd_static}, {"undef", cmd_undef},         {"clearprocs", cmd_clearprocs},
    {"goto_block", cmd_goto_block},
};

}  // namespace

NUVEX_FAMILY(kFamilyProcs, kDefs);
