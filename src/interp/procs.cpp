// Procedures and subroutines: their definitions, the shared invoker and
// definition (the commands are in src/commands/procs.cpp).
#include "interp/procs.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "interp/error_site.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/subst.h"
#include "interp/vars.h"
#include "support/lists.h"
#include "support/wildcard.h"

void proc_definition_ref(void* def) {
  // A null definition is ignored, here and in proc_definition_unref, so an entry with empty
  // privdata can be passed.
  if (def) static_cast<ProcDef*>(def)->refs++;
}

void proc_definition_unref(void* def) {
  ProcDef* d = static_cast<ProcDef*>(def);
  if (!d) return;
  if (--d->refs > 0) return;
  // A running body keeps its definition until the invocation ends.
  if (d->running > 0) {
    // The refs are gone but proc_invoke still uses the body, so deletion passes to it: the
    // invocation that brings running back to 0 deletes the orphan.
    d->orphan = true;
    return;
  }
  delete d;
}

void free_proc_definition(Interp*, Cmd* cmd) {
  proc_definition_unref(cmd->privdata);
  // Cleared because the definition may be gone by now; proc_invoke reports a null privdata instead
  // of following it.
  cmd->privdata = nullptr;
}

namespace {

constexpr int kMaxLevel = 1000;

// Removes one surrounding pair of double quotes; a lone quote character is shorter than two bytes
// and stays.
std::string strip_quotes(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

// Binds the words to the parameters in a new frame, then runs the compiled body there. The running
// count goes up before any binding, so proc_definition_unref cannot free the definition meanwhile.
// Both exits after that point must drop the frame, lower the count and delete an orphaned
// definition.
int proc_invoke(Interp* interp, Words args, void* privdata) {
  const int argc = args.size();
  ProcDef* def = static_cast<ProcDef*>(privdata);
  if (!def) {
    fail(interp, "proc: NULL pointer in pd");
    return RC_ERROR;
  }
  // Checked before the frame is pushed and the count raised, so this return has nothing to undo.
  if (cur_level(interp) >= kMaxLevel) {
    report_error(interp, "Stack overflow in proc '%s' at level %li (check recursion) in %s\r\n", args.c(0),
                 (long)cur_level(interp), proc_name(interp));
    return RC_ERROR;
  }
  def->running++;
  push_frame(interp, args.view(0));
  CallFrame* frame = interp->callframe;
  frame->words = args;
  int next = 1;
  size_t np = def->params.size();
  for (size_t i = 0; i < np; i++) {
    const ProcParam& p = def->params[i];
    // A parameter without a name takes no word: next stays where it is.
    if (p.name.empty()) continue;
    bool last = i + 1 == np;
    // Gathers only when at least two words are left. A single remaining word is bound below like
    // an ordinary parameter, without braces around it.
    if (last && p.name == "args" && argc - next > 1) {
      std::string list;
      for (int k = next; k < argc; k++) {
        if (k > next) list.push_back(' ');
        // As a C text: a word is read up to its first NUL byte.
        std::string_view w = args[k];
        w = w.substr(0, std::min(w.find('\0'), w.size()));
        // Braces keep a word with blanks together as one list element: the words a and "b c" give
        // a {b c}.
        if (w.find_first_of(" \t") != std::string_view::npos) {
          list.push_back('{');
          list += w;
          list.push_back('}');
        } else {
          list += w;
        }
      }
      new_var(frame, p.name, list);
      next = argc;
      continue;
    }
    // When the words run out, the parameter gets its default, or an empty value if it has none; a
    // missing word is not an error here.
    const Text* word = next < argc ? &args[next++] : nullptr;
    if (p.name.size() < 2 || p.name[0] != ':' || p.name[1] != ':') {
      // A word given keeps its readings (and a number its pending text) in
      // the parameter.
      if (word)
        new_var(frame, p.name, *word);
      else
        new_var(frame, p.name, p.has_default ? std::string_view(p.default_value) : std::string_view());
      continue;
    }
    std::string_view value =
        word ? std::string_view(*word) : (p.has_default ? std::string_view(p.default_value) : std::string_view());
    // A parameter named with the global prefix is bound by the internal
    // setter, which writes the global variable.
    if (set_var(interp, p.name, value) != 0) {
      fail(interp, "proc '%s' Failed to set variable '%s'", args.c(0), p.name.c_str());
      fail(interp, "proc: Exception calling '%s'", args.c(0));
      set_result(interp, "");
      drop_frame(interp);
      def->running--;
      if (def->orphan && def->running == 0 && def->refs <= 0) delete def;
      return RC_ERROR;
    }
  }
  // Compiled at the first call and kept in the definition, so later and recursive calls share it.
  if (!def->compiled) def->compiled = std::make_unique<CompiledScript>(interp, def->body);
  int code = eval_compiled(interp, *def->compiled);
  drop_frame(interp);
  def->running--;
  if (def->orphan && def->running == 0 && def->refs <= 0) delete def;
  // A return in the body ends only this procedure, so its code becomes RC_OK; other codes go on to
  // the caller unchanged.
  return code == RC_RETURN ? RC_OK : code;
}

// Define a procedure; returns a code (reports its own failures).
int define_proc(Interp* interp, const char* cmd, const char* name, const char* params, const char* body) {
  // Starts with refs at 1, which becomes the command-table entry's share once registered. Until
  // then the definition belongs to this function, and each failing return deletes it.
  ProcDef* def = new ProcDef;
  def->args_text = params;
  def->body = body;
  // Asked with the caller's pointer, not with the copy in def->body, which lies outside the
  // running script's text.
  def->body_line = eval_line_of(interp, body);
  for (const std::string& element : list_split(params, true)) {
    std::string e = element;
    while (!e.empty() && (e.back() == ' ' || e.back() == '\t')) e.pop_back();
    std::vector<std::string> parts = list_split(e, true);
    if (parts.size() > 2) {
      fail(interp, "%s: Invalid argument '%s'", cmd, name);
      (void)element;
      delete def;
      return RC_ERROR;
    }
    ProcParam p;
    p.parts = static_cast<int>(parts.size());
    if (!parts.empty()) p.name = strip_quotes(parts[0]);
    if (parts.size() == 2) {
      p.has_default = true;
      std::string d = strip_quotes(parts[1]);
      // An empty default still counts as one: has_default stays true and the value is empty.
      if (d.empty() || d == "{}" || parts[1] == "\"\"") {
        p.default_value.clear();
      } else {
        SubstOptions o;
        // With variables off, a $ in the default stays as text at definition time.
        o.variables = false;
        std::string value;
        subst_text(interp, d, o, &value);
        p.default_value = value;
      }
    }
    def->params.push_back(std::move(p));
  }
  // An existing command of this name is refused, not replaced.
  if (get_command(interp, name)) {
    fail(interp, "%s: '%s' is already defined", cmd, name);
    delete def;
    return RC_ERROR;
  }
  if (register_command(interp, name, proc_invoke, def, CMD_PROC) != 0) {
    delete def;
    return RC_ERROR;
  }
  set_result(interp, "");
  return RC_OK;
}
