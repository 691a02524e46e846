// register-all: merges every command family into the command table. Only
// names of the built-in list are registered; a name whose handler is not
// built is simply absent.
#include "session/register_all.h"

#include <algorithm>

#include "commands/commands.h"
#include "expr/expr.h"
#include "expr/functions.h"
#include "interp/builtin_names.h"
#include "plugin_host/lib.h"
#include "preprocess/loading.h"

namespace {

const CommandFamily* const kFamilies[] = {
    &kFamilyVariables,
    &kFamilyInterpCmds,
    &kFamilyDebug,
    &kFamilyOutput,
    &kFamilyExec,
    &kFamilyProcs,
    &kFamilyOperators,
    &kFamilyLists,
    &kFamilyControl,
    &kFamilyExpr,
    &kFamilyLoading,
    &kFamilyErrorCmds,
    &kFamilyArrays,
    &kFamilyFormat,
    &kFamilyTime,
    &kFamilyConsole,
    &kFamilyPlugins,
    &kFamilyStrings,
    &kFamilyValues,
    &kFamilyIntrospect,
    &kFamilyChars,
    &kFamilyDates,
    &kFamilyChannels,
    &kFamilyFiles,
    &kFamilyFunctions,
    &kFamilyNumeric,
    &kFamilyConvert,
    &kFamilyDict,
    &kFamilyStructs,
    &kFamilyStacks,
    &kFamilyStore,
    &kFamilyDirs,
    &kFamilyProcesses,
    &kFamilyDesktop,
    // Last: the names this version does not provide, for those no family
    // above registered (the first registration of a name stands).
    &kFamilyUnavailable,
};

bool is_builtin_name(std::string_view name) {
  const auto& names = builtin_command_names();
  return std::binary_search(names.begin(), names.end(), name);
}

void register_row(Interp* interp, const CommandDef& d) {
  register_command(interp, d.name, d.handler, nullptr, 0, d.min_words, d.max_words, d.usage);
}

}  // namespace

std::span<const CommandFamily* const> builtin_families() { return kFamilies; }

void register_all(Interp* interp) {
  interp->hooks.register_builtins = register_all;
  const CommandDef* exit_def = nullptr;
  for (const CommandFamily* fam : kFamilies) {
    for (size_t i = 0; i < fam->count; i++) {
      const CommandDef& d = fam->defs[i];
      if (!is_builtin_name(d.name)) continue;
      if (std::string_view(d.name) == "exit") {
        exit_def = &d;
        continue;
      }
      register_row(interp, d);
    }
    if (fam->install) fam->install(interp);
  }
  if (exit_def) register_row(interp, *exit_def);
}
