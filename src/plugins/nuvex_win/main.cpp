// nuvex_win: the graphics plug-in.  Entry points, host binding and the
// helpers every command shares.
#include "plugins/nuvex_win/plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nuvex_win {

// Holds null pointers until _export_common_routines fills it; set_result and nuvex_init test their
// routine before calling it.
HostRoutines g_host{};
long g_checkpoint = 0;

namespace {

bool g_init_done = false;

// This list ends with a null pointer, while kFunctionNames has no end mark and relies on
// kExportCount. The two run in parallel, "win" with "mantuCommandWin", so a new command means
// changing both lists and the count.
const char* const kCommandNames[] = {"win", "get_csidl", "ini", "bellcode", "rgb", nullptr};
const char* const kFunctionNames[] = {"mantuCommandWin", "mantuGetCSIDL", "mantuINI", "mantuCommandBellcode",
                                      "mantuCommandRGB"};
constexpr int kExportCount = 5;

std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  // The measuring pass uses up an argument list, so it gets a copy and `ap` stays fresh for the
  // second pass.
  va_copy(copy, ap);
  int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // Covers both an empty text and a formatting error, which is negative; either gives an empty
  // string.
  if (n <= 0) return std::string();
  // One byte extra for the terminator that vsnprintf writes; the resize below takes it off again.
  std::string s(size_t(n) + 1, '\0');
  vsnprintf(s.data(), s.size(), fmt, ap);
  s.resize(size_t(n));
  return s;
}

bool colour_output() { return isatty(STDOUT_FILENO) && !getenv("NO_COLOR"); }

}  // namespace

std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  return s;
}

void out(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  // Writes by length, so the formatted text is not read as a format a second time.
  fwrite(s.data(), 1, s.size(), stdout);
  fflush(stdout);
}

void set_result(Interp* interp, const std::string& text) {
  // A length of 0 means "up to the terminator", which is right for "".
  if (g_host.set_result) g_host.set_result(interp, text.c_str(), long(text.size()));
}

// Reading stops at the first character that is no digit, so "12px" gives 12. A number too large
// for long comes back as the nearest limit.
long read_long(const char* text) {
  if (!text) return 0;
  return strtol(text, nullptr, 10);
}

// Returns 1 whatever happens. The colour codes are added only on a terminal and without NO_COLOR
// set, so redirected output stays plain text.
int print_diagnostic(const char* text, const char* detail) {
  std::string s;
  if (colour_output()) s += "\x1b[91m";  // bright red
  s += format("\r\nException in [%s] at line %li", text ? text : "", g_checkpoint);
  if (detail) s += format(" (%s)", detail);
  if (colour_output()) s += "\x1b[0m";
  s += "\n";
  // The finished text goes through "%s" because a percent sign in `text` or `detail` would
  // otherwise be taken as a format.
  out("%s", s.c_str());
  return 1;
}

// `win` calls this at the start of each command. Only a full success is remembered, so after a
// failure the next call checks again and prints the diagnostic again.
int nuvex_init(Interp* interp) {
  if (g_init_done) return 0;
  g_checkpoint = 100;
  static const char* const needed[] = {"eval", "vars", "subst", "set", "expr", "run"};
  for (const char* name : needed) {
    // Without the lookup routine nothing can be found.
    Cmd* found = g_host.get_command ? g_host.get_command(interp, name) : nullptr;
    if (!found) {
      std::string text = format("nuvex_init: %s not linked\n", name);
      print_diagnostic(text.c_str(), nullptr);
      return 1;
    }
  }
  g_init_done = true;
  return 0;
}

}  // namespace nuvex_win

using namespace nuvex_win;

NVX_EXPORT int _get_dll_version(void) { return 109; }

NVX_EXPORT const char* _get_dll_date(void) { return "20230512"; }

NVX_EXPORT const char* _get_dll_comment(void) { return "Console Window Graphics Plugin"; }

NVX_EXPORT const char* const* _get_command_list(void) { return kCommandNames; }

NVX_EXPORT const char* const* _get_function_list(void) { return kFunctionNames; }

NVX_EXPORT int _get_export_count(void) { return kExportCount; }

NVX_EXPORT int _export_common_routines(nuvex_get_var_fn get_var, nuvex_set_var_fn set_var,
                                       nuvex_text_append_fn text_append, nuvex_text_free_fn text_free,
                                       nuvex_frame_at_level_fn frame_at_level,
                                       nuvex_find_command_index_fn find_command_index, nuvex_get_command_fn get_command,
                                       nuvex_tokenise_fn tokenise, nuvex_free_argv_fn free_argv,
                                       nuvex_set_result_fn set_result_fn, nuvex_mem_alloc_fn mem_alloc,
                                       nuvex_mem_free_fn mem_free, nuvex_get_array_element_fn get_array_element,
                                       nuvex_set_array_element_fn set_array_element, nuvex_argv_append_fn argv_append,
                                       nuvex_unset_var_fn unset_var, nuvex_set_or_get_var_fn set_or_get_var) {
  // The values are matched to the members by position, so this order must follow the declaration
  // of the structure.
  g_host =
      HostRoutines{get_var,           set_var,           text_append, text_free,     frame_at_level, find_command_index,
                   get_command,       tokenise,          free_argv,   set_result_fn, mem_alloc,      mem_free,
                   get_array_element, set_array_element, argv_append, unset_var,     set_or_get_var};
  const void* slots[] = {
      reinterpret_cast<const void*>(get_var),           reinterpret_cast<const void*>(set_var),
      reinterpret_cast<const void*>(text_append),       reinterpret_cast<const void*>(text_free),
      reinterpret_cast<const void*>(frame_at_level),    reinterpret_cast<const void*>(find_command_index),
      reinterpret_cast<const void*>(get_command),       reinterpret_cast<const void*>(tokenise),
      reinterpret_cast<const void*>(free_argv),         reinterpret_cast<const void*>(set_result_fn),
      reinterpret_cast<const void*>(mem_alloc),         reinterpret_cast<const void*>(mem_free),
      reinterpret_cast<const void*>(get_array_element), reinterpret_cast<const void*>(set_array_element),
      reinterpret_cast<const void*>(argv_append),       reinterpret_cast<const void*>(unset_var),
      reinterpret_cast<const void*>(set_or_get_var)};
  // The return value is the number of routines that are not null: 17 when the host supplies the
  // full set, less when some are absent.
  int count = 0;
  for (const void* p : slots)
    if (p) ++count;
  return count;
}

// Reports busy from a successful `win create` until `win close`. A window the user has dismissed
// still counts, since dismissing leaves window_exists set.
NVX_EXPORT int _lib_cleanup(int) { return g_win.window_exists ? NUVEX_LIB_BUSY : 0; }

// cairo and pixman under it build tables when they are loaded and never free
// them: unloading them with the plug-in would lose those blocks at every
// unload.  Kept resident, they serve every later load.
__attribute__((constructor)) static void nuvex_win_load() {
  // RTLD_NOLOAD loads nothing new; it only finds the copy already in memory, and RTLD_NODELETE
  // then marks that copy to stay.
  dlopen("libcairo.so.2", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// The library is going away: nothing of it may stay registered in the window
// layer, which outlives it.
__attribute__((destructor)) static void nuvex_win_unload() {
  window_unload();
  draw_unload();
}
