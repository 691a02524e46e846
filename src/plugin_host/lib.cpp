// The plug-in host: `lib` loads shared libraries that add commands, and the
// table of loaded modules.
#include <dlfcn.h>
#include <limits.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "interp/errors.h"
#include "interp/subcommands.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "plugin_host/host_routines.h"
#include "plugin_host/lib.h"
#include "plugin_host/plugin_abi.h"

namespace {

// Resolves the library name given to `lib` into a file and a key, then queries, loads,
// re-registers or unloads that library through its exported entry points. The loaded libraries are
// kept per interpreter as key and handle pairs, and find_module is the one lookup into that list.
// A plug-in handler is not registered directly: run_plugin_command is registered with the handler
// as private data, and removal recognises a plug-in's commands by that pair. Commands must be gone
// from the interpreter before their library is closed, since they hold pointers into it.
struct LoadedModule {
  // Base name of the file without folder or last extension, as cmd_lib derives it. Two files with
  // the same base name in different folders therefore count as one module.
  std::string key;
  // The dlopen handle. The entry owns it: the paths that close it also erase the entry.
  void* handle;
};

// The plug-ins `lib` loaded into an interpreter.
struct LoadedModules : LayerState {
  std::vector<LoadedModule> list;
};

// Gives a reference to the interpreter's own list, so changes through it persist. Adding can move
// the elements and erasing shifts later ones, so callers hold an index and not a pointer to an
// entry.
std::vector<LoadedModule>& modules(Interp* interp) { return layer_state<LoadedModules>(interp, LS_PLUGINS).list; }

// Compares lengths first, then letters without regard to case, so "Math" finds "math" but not
// "math2". Returns the index, or -1 when nothing matches.
long find_module(Interp* interp, std::string_view key) {
  std::vector<LoadedModule>& mods = modules(interp);
  for (size_t i = 0; i < mods.size(); i++)
    if (mods[i].key.size() == key.size() && strncasecmp(mods[i].key.data(), key.data(), key.size()) == 0)
      return static_cast<long>(i);
  return -1;
}

// Several flags may be set at once; the order of the tests in cmd_lib then decides which one takes
// effect.
struct Options {
  bool list = false, nocomplain = false, verbose = false, unload = false, replace = false, info = false,
       modules = false, commands = false, description = false, loaded = false;
  // Index of the first -loaded word. 0 can stand for "not given" because word 0 is the command
  // name.
  int loaded_at = 0;
};

// Null when the library doesn't export the name, so test the result before calling it. T must
// match the export's real signature; nothing checks it.
template <typename T>
T sym(void* handle, const char* name) {
  return reinterpret_cast<T>(dlsym(handle, name));
}

// Puts single spaces between names and adds no quoting; an empty list gives an empty text.
std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); i++) {
    if (i) out.push_back(' ');
    out += names[i];
  }
  return out;
}

// The path handed to the loader: both separators are accepted, and a name
// with no directory left in it (a drive-style "c:x") stays relative to the
// current folder instead of sending the loader along its search path.
std::string loader_path(std::string file) {
  for (char& c : file)
    if (c == '\\') c = '/';
  // A slash in the name makes dlopen take it as a path: "c:x.so" becomes "./c:x.so".
  if (file.find('/') == std::string::npos) file.insert(0, "./");
  return file;
}

// The host handler of every plug-in command; privdata is the plug-in's
// handler. The plug-in gets its words as terminated texts, as the C
// interface has them (a word holding a NUL byte ends there for it), and
// null private data. The texts are copies made for the call: the type lets
// a plug-in edit its words in place, and that must not reach the caller's
// values or the readings cached with them.
int run_plugin_command(Interp* interp, Words args, void* fn) {
  const size_t count = static_cast<size_t>(args.size());
  size_t bytes = 0;
  // One block holds all the words, each with room for its terminator: "set" and "ab" need 4 + 3 =
  // 7 bytes and start at offsets 0 and 4. It is sized beforehand because argv points into it and
  // growth would move it.
  for (int i = 0; i < args.size(); i++) bytes += args[i].size() + 1;
  std::vector<char> texts(bytes);
  // The extra slot stays null, so argv[argc] is null as in a C main.
  std::vector<char*> argv(count + 1, nullptr);
  size_t at = 0;
  for (size_t i = 0; i < count; i++) {
    std::string_view w = args.view(static_cast<int>(i));
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!w.empty()) memcpy(texts.data() + at, w.data(), w.size());
    texts[at + w.size()] = '\0';
    argv[i] = texts.data() + at;
    at += w.size() + 1;
  }
  // The copies die when this returns, so a plug-in that wants to keep a word has to copy it.
  return reinterpret_cast<nuvex_cmd_proc>(fn)(interp, args.size(), argv.data(), nullptr);
}

// A command registered by `lib` for the plug-in handler `fn` (an alias of
// one copies its handler and private data, so it is one too).
bool runs_plugin_handler(const Cmd* c, void* fn) { return c->handler == run_plugin_command && c->privdata == fn; }

// Remove every command that runs the plug-in handler `fn`; false when a
// removal failed.
bool remove_by_handler(Interp* interp, void* fn) {
  // The scan starts again after each removal, because removing a command changes the collection
  // being walked. A failed removal must end the loop, or the same command would be found forever.
  for (;;) {
    Cmd* found = nullptr;
    for (Cmd* c : interp->commands)
      if (runs_plugin_handler(c, fn)) {
        found = c;
        break;
      }
    if (!found) return true;
    // Copied first, since the removal may destroy the entry that holds the name.
    std::string name = found->name;
    if (!remove_command(interp, name)) return false;
  }
}

// Options are collected from every position first, then the modes are tried in a fixed order:
// -loaded, -modules, the -unload checks, -commands, -info, -description. What gets past them
// loads, re-registers or unloads in the shared part below.
int cmd_lib(Interp* interp, Words args, void*) {
  const int argc = args.size();
  const char* cmd = args.c(0);
  Options o;
  for (int i = 1; i < argc; i++) {
    std::string_view a = args.view(i);
    if (name_is(a, "-list"))
      o.list = true;
    else if (name_is(a, "-nocomplain"))
      o.nocomplain = true;
    else if (name_is(a, "-verbose"))
      o.verbose = true;
    else if (name_is(a, "-unload"))
      o.unload = true;
    else if (name_is(a, "-replace"))
      o.replace = true;
    else if (name_is(a, "-info"))
      o.info = true;
    else if (name_is(a, "-modules"))
      o.modules = true;
    else if (name_is(a, "-commands"))
      o.commands = true;
    else if (name_is(a, "-description"))
      o.description = true;
    else if (name_is(a, "-loaded")) {
      o.loaded = true;
      if (!o.loaded_at) o.loaded_at = i;
    }
  }
  bool talk = o.verbose || interp->sw.debug;
  // Under -nocomplain a failure ends with RC_OK, so scripts see no error.
  auto complain = [&](int code_if_loud) { return o.nocomplain ? RC_OK : code_if_loud; };
  // Reports end with the location; -nocomplain drops them.
  auto report = [&](const char* fmt, auto... values) {
    if (!o.nocomplain) fail(interp, fmt, values...);
  };
  if (o.loaded && argc >= 3) {
    // The name may stand on either side of the option: `lib -loaded foo` takes word 2, `lib foo
    // -loaded` takes word 1.
    std::string_view name = o.loaded_at == 1 ? args.view(2) : args.view(1);
    set_result(interp, find_module(interp, name) >= 0 ? "1" : "0");
    return RC_OK;
  }
  // Answered before word 1 is read as a library name, since here it may be the option itself.
  if (o.modules) {
    std::vector<std::string> keys;
    for (auto& m : modules(interp)) keys.push_back(m.key);
    set_result(interp, join(keys));
    return RC_OK;
  }
  std::string name(args.view(1));
  std::string file;
  // A bare name is looked for in the program's folder; one with a separator or colon is used as a
  // path after unescaping.
  if (name.find_first_of("\\/:") == std::string::npos) {
    std::string dir = paths::program_dir();
    file = dir + "/" + name;
  } else {
    unescape(name);
    file = name;
  }
  size_t last_sep = file.find_last_of("\\/");
  size_t dot = file.rfind('.');
  // A dot counts as an extension only after the last separator: "/opt/p.d/foo" becomes
  // "/opt/p.d/foo.so", while "/opt/foo.so" stays.
  if (dot == std::string::npos || (last_sep != std::string::npos && dot < last_sep)) file += ".so";
  size_t key_start = file.find_last_of("\\/:");
  key_start = key_start == std::string::npos ? 0 : key_start + 1;
  size_t key_end = file.rfind('.');
  // "/opt/math.v2.so" gives "math.v2". When the last dot isn't past the start of the base name,
  // the whole rest is taken: "/x/.so" gives ".so", and "a.b:c" gives "c".
  std::string key = file.substr(key_start, key_end > key_start ? key_end - key_start : std::string::npos);
  // A name holding a NUL byte names no file the loader could open.
  if (file.size() >= PATH_MAX || file.find('\0') != std::string::npos) {
    report("%s: Failed to link to library %s", cmd, file.c_str());
    return complain(RC_ERROR);
  }

  long mi = find_module(interp, key);
  void* handle = mi >= 0 ? modules(interp)[mi].handle : nullptr;
  if (mi >= 0 && talk && !o.unload) con::write("lib: Module " + key + " already loaded\r\n");
  if (o.unload) {
    if (mi < 0) {
      report("%s: Module '%s' is not loaded", cmd, key.c_str());
      return complain(RC_ERROR);
    }
    if (auto cleanup = sym<nuvex_lib_cleanup_fn>(handle, NUVEX_EXPORT_LIB_CLEANUP)) {
      // Asked before anything is changed, so a refusal leaves the commands and the module entry as
      // they were. Under -nocomplain no report follows and "0" remains the result.
      if (cleanup(0) == NUVEX_LIB_BUSY) {
        set_result(interp, "0");
        report("%s: Module %s is busy. Can't be unloaded", cmd, key.c_str());
        return complain(RC_ERROR);
      }
    }
  }
  if (o.commands) {
    if (mi < 0) {
      report("%s: Module '%s' is not loaded", cmd, key.c_str());
      return complain(RC_ERROR);
    }
    auto cl = sym<nuvex_get_command_list_fn>(handle, NUVEX_EXPORT_GET_COMMAND_LIST);
    auto cnt = sym<nuvex_get_export_count_fn>(handle, NUVEX_EXPORT_GET_EXPORT_COUNT);
    const char* const* list = cl ? cl() : nullptr;
    if (!list || !cnt) {
      report("%s: Failed to link to exports in '%s'", cmd, key.c_str());
      return complain(RC_ERROR);
    }
    std::vector<std::string> names;
    int n = cnt();
    // Stops at the export count or at the list's null end, whichever comes first.
    for (int i = 0; i < n && list[i]; i++) names.push_back(list[i]);
    set_result(interp, join(names));
    return RC_OK;
  }
  if (o.info) {
    if (mi < 0) {
      report("%s: Module '%s' is not loaded", cmd, key.c_str());
      return complain(RC_ERROR);
    }
    auto ver = sym<nuvex_get_dll_version_fn>(handle, NUVEX_EXPORT_GET_DLL_VERSION);
    auto date = sym<nuvex_get_dll_date_fn>(handle, NUVEX_EXPORT_GET_DLL_DATE);
    if (!ver || !date) return complain(RC_ERROR);
    char head[64], tail[32];
    // The version is an integer times 100: 123 prints as "1.23 ".
    snprintf(head, sizeof head, "%.2f ", ver() * 0.01);
    snprintf(tail, sizeof tail, " 0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
    const char* d = date();
    set_result(interp, std::string(head) + (d ? d : "") + tail);
    return RC_OK;
  }
  if (!o.unload && !o.replace) {
    // Applies to a module already loaded. One that isn't loaded falls through and is loaded as
    // usual.
    if (mi >= 0 && o.description) {
      auto comment = sym<nuvex_get_dll_comment_fn>(handle, NUVEX_EXPORT_GET_DLL_COMMENT);
      const char* text = comment ? comment() : nullptr;
      set_result(interp, text ? text : "");
      return RC_OK;
    }
    if (mi >= 0) {
      report("%s: Library '%s' already loaded", cmd, key.c_str());
      return complain(RC_ERROR);
    }
  }
  // -replace on a module that isn't loaded is an ordinary load; on a loaded one it reuses the
  // handle and registers the commands again.
  bool fresh_load = !(o.unload || (o.replace && mi >= 0));
  if (fresh_load) {
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a later command;
    // RTLD_LOCAL keeps the plug-in's symbols from resolving references in libraries loaded
    // afterwards.
    handle = dlopen(loader_path(file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      report("%s: Failed to link to library %s", cmd, file.c_str());
      return complain(RC_ERROR);
    }
    modules(interp).push_back({key, handle});
    mi = static_cast<long>(modules(interp).size()) - 1;
  }
  if (reinterpret_cast<uintptr_t>(handle) <= 32) {
    if (o.unload)
      report("%s: Can't find or unload library '%s'", cmd, file.c_str());
    else
      report("%s: Can't load library '%s' (Bad handle 0x%lx)", cmd, file.c_str(),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
    return complain(RC_ERROR);
  }
  auto fl = sym<nuvex_get_function_list_fn>(handle, NUVEX_EXPORT_GET_FUNCTION_LIST);
  auto cl = sym<nuvex_get_command_list_fn>(handle, NUVEX_EXPORT_GET_COMMAND_LIST);
  auto cnt = sym<nuvex_get_export_count_fn>(handle, NUVEX_EXPORT_GET_EXPORT_COUNT);
  auto ver = sym<nuvex_get_dll_version_fn>(handle, NUVEX_EXPORT_GET_DLL_VERSION);
  auto date = sym<nuvex_get_dll_date_fn>(handle, NUVEX_EXPORT_GET_DLL_DATE);
  auto common = sym<nuvex_export_common_routines_fn>(handle, NUVEX_EXPORT_COMMON_ROUTINES);
  if (!o.unload) {
    // Runs before any handler can be called. -replace on a loaded module calls it again.
    if (auto init = sym<nuvex_lib_init_fn>(handle, NUVEX_EXPORT_LIB_INIT)) init();
  }
  long count = 0;
  std::vector<std::string> registered;
  // The command and function lists are parallel arrays bounded by the count, so all three exports
  // are needed. Without them nothing is registered, yet a load still goes on to the routine
  // exchange.
  if (cnt && fl && cl) {
    const char* const* commands = cl();
    const char* const* functions = fl();
    if (!commands || !functions) {
      report("%s: No exported functions found", cmd);
    } else {
      int n = cnt();
      for (int i = 0; i < n; i++) {
        const char* fname = functions[i];
        // A handler that can't be resolved is reported and skipped; the remaining entries are
        // still processed.
        void* fn = fname ? dlsym(handle, fname) : nullptr;
        if (!fn) {
          report("%s: No exported DLL function '%s' in library %s", cmd, fname ? fname : "", file.c_str());
          continue;
        }
        if (o.unload) {
          // Matching by handler and not by name also removes aliases. The count rises once per
          // handler, however many commands ran it.
          if (remove_by_handler(interp, fn)) count++;
          continue;
        }
        const char* cname = commands[i];
        if (!cname) continue;
        // Clears the name first, whoever owns the command, so the registration below doesn't meet
        // it.
        if (o.replace && get_command(interp, cname)) remove_command(interp, cname);
        int rc = register_command(interp, cname, run_plugin_command, fn, 0);
        if (rc == RC_DEFINED) {
          report("lib: Command '%s' already defined", cname);
        } else if (rc != 0) {
          report("%s: Failed to register command '%s' -> '%s'", cmd, cname, fname);
        } else {
          if (talk) con::write(std::string(cmd) + ": Loaded command '" + cname + "'\r\n");
          registered.push_back(cname);
          count++;
        }
      }
    }
  }
  if (o.unload) {
    // Comes after the removal loop, because closing may unmap the handlers' code.
    dlclose(handle);
    modules(interp).erase(modules(interp).begin() + mi);
  }
  // -list returns the names registered by this call; otherwise the result is the number of
  // handlers processed successfully.
  if (o.list && !o.unload) {
    set_result(interp, join(registered));
  } else {
    if (talk) {
      char buf[64];
      if (o.unload) {
        con::write(std::string(cmd) + ": Unloaded '" + file + "'\r\n");
      } else {
        snprintf(buf, sizeof buf, " - %li command(s)'\r\n", count);
        con::write(std::string(cmd) + ": Loaded " + file + buf);
      }
      if (o.info && ver && date) {
        snprintf(buf, sizeof buf, "v%.2f ", ver() / 100.0);
        const char* d = date();
        con::write(std::string(buf) + (d ? d : "") + "\r\n");
      }
    }
    set_result_int(interp, count);
  }
  if (o.unload) return RC_OK;
  // A library without this export is kept as loaded. One that has it must answer 17, or the load
  // is undone.
  if (common) {
    const HostRoutines& r = host_routines();
    int got = common(r.get_var, r.set_var, r.text_append, r.text_free, r.frame_at_level, r.find_command_index,
                     r.get_command, r.tokenise, r.free_argv, r.set_result, r.mem_alloc, r.mem_free, r.get_array_element,
                     r.set_array_element, r.argv_append, r.unset_var, r.set_or_get_var);
    if (got == NUVEX_HOST_ROUTINE_COUNT) return RC_OK;
    // Roll the load back: only commands whose handler lies in this library
    // go, never a host command that happens to share a name.
    if (cnt && fl && cl) {
      // The lists are fetched again because the earlier ones were local to the registration block.
      const char* const* commands = cl();
      const char* const* functions = fl();
      int n = commands && functions ? cnt() : 0;
      for (int i = 0; i < n; i++) {
        void* fn = functions[i] ? dlsym(handle, functions[i]) : nullptr;
        Cmd* c = commands[i] ? get_command(interp, commands[i]) : nullptr;
        if (c && fn && runs_plugin_handler(c, fn)) remove_command(interp, commands[i]);
      }
    }
    // The plug-in's lists and functions must not be used past this point; the report below needs
    // just the key and the number.
    dlclose(handle);
    long idx = find_module(interp, key);
    if (idx >= 0) modules(interp).erase(modules(interp).begin() + idx);
    // This report names the library version instead of the location.
    if (!o.nocomplain)
      report_error(interp, "lib: Error exporting common functions for '%s'. Check library version (%li export(s))\r\n",
                   key.c_str(), static_cast<long>(got));
    return complain(RC_ERROR);
  }
  return RC_OK;
}

// cmd_lib reads word 1 without a count test of its own, so it relies on the word limits given
// here.
const CommandDef kDefs[] = {
    {"lib", cmd_lib, 2, kAnyWords, "lib name ?-unload?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyPlugins, kDefs);
