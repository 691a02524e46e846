// The graphics plug-in nuvex_win, loaded as the host loads it (dlopen) and
// driven through a fake host that provides the 17 routines.  Windows are
// headless unless a test says otherwise; the pixels are read back through
// the window layer, which the test shares with the plug-in.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window/window.h"
#include "plugin_host/plugin_abi.h"

// Font lookups inside cairo leave a few hundred bytes of fontconfig's own
// data behind for the life of the process; that is not the plug-in's to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// ---- fake host ---------------------------------------------------------------
struct FakeHost {
  // Holds the text last handed to host_set_result. call() resets it to kUnset before each command,
  // so a test can tell "set to empty" from "not set at all".
  std::string result;
  // Names that host_get_command resolves. Tests erase one to play a host that lacks a command, and
  // fresh() puts the whole set back.
  std::set<std::string> commands;
};
// One instance serves the whole process. Its address also stands in for the opaque Interp and Cmd
// handles, which the fake routines ignore, so no real structure lies behind them.
FakeHost g_host;
Interp* const kInterp = reinterpret_cast<Interp*>(&g_host);

Var* host_get_var(Interp*, const char*, int) { return nullptr; }
int host_set_var(Interp*, const char*, const char*, int) { return 1; }
// Rebuilds the buffer in a std::string, frees the old heap block and stores a new one, so any
// pointer the caller kept to the old text is stale afterwards. A null *text counts as empty. A
// maxlen of 0 or less takes all of add; a maxlen of 3 with "hello" appends "hel".
char* host_text_append(char** text, const char* add, long maxlen) {
  std::string s = *text ? *text : "";
  s.append(add, maxlen > 0 ? std::min<size_t>(size_t(maxlen), strlen(add)) : strlen(add));
  free(*text);
  *text = strdup(s.c_str());
  return *text;
}
// Clearing the pointer lets a second free, or a later append, start from nothing.
void host_text_free(char** text) {
  free(*text);
  *text = nullptr;
}
CallFrame* host_frame_at_level(Interp*, int) { return nullptr; }
int host_find_command_index(Cmd*, int, const char*) { return 0; }
// The returned pointer only has to be non-null to mean "found"; it does not point at a real
// command.
Cmd* host_get_command(Interp*, const char* name) {
  return g_host.commands.count(name) ? reinterpret_cast<Cmd*>(&g_host) : nullptr;
}
// Reports zero words and no array, so there is nothing for host_free_argv to release.
int host_tokenise(const char*, char*** words, int) {
  *words = nullptr;
  return 0;
}
void host_free_argv(char*** words, int) { *words = nullptr; }
// A positive length copies exactly that many bytes. Zero or a negative length means the text ends
// at its NUL, and a null text stores an empty result.
int host_set_result(Interp*, const char* text, long length) {
  g_host.result = !text ? "" : length > 0 ? std::string(text, size_t(length)) : std::string(text);
  return 0;
}
// The two memory routines are a matching malloc and free pair, in step with host_text_append and
// host_text_free, which also work on the C heap.
void* host_mem_alloc(size_t n) { return malloc(n); }
void host_mem_free(void* p) { free(p); }
int host_get_array_element(Interp*, const char*, const char*, char** value, int) {
  *value = nullptr;
  return 0;
}
int host_set_array_element(Interp*, const char*, const char*, const char*, int, int, int) { return 1; }
// Hands the count back unchanged, which tells the caller that no word was appended.
int host_argv_append(char***, int count, char**, int, int) { return count; }
int host_unset_var(Interp*, const char*) { return 0; }
int host_set_or_get_var(Interp*, const char*, const char*, int) { return NUVEX_ERROR; }

// The leading control byte keeps this marker apart from anything a command is expected to answer.
// Tests compare with it to prove that a command left the result alone.
const char* const kUnset = "\x01unset";

// Picks the library to test: the environment variable wins unchecked, then the path compiled in if
// it is readable, then places relative to the running executable.
std::string plugin_path() {
  if (const char* e = getenv("NUVEX_WIN_SO")) return e;
#ifdef NUVEX_WIN_SO_PATH
  if (access(NUVEX_WIN_SO_PATH, R_OK) == 0) return NUVEX_WIN_SO_PATH;
#endif
  char buf[4096];
  // readlink does not add a NUL, so the length n bounds the string and one byte of the buffer
  // stays spare.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string dir = n > 0 ? std::string(buf, size_t(n)) : std::string(".");
  // Cuts the file name off: "/b/tests/t" becomes "/b/tests". The fallback "." has no slash, so
  // rfind gives npos and the string stays whole.
  dir = dir.substr(0, dir.rfind('/'));
  for (const char* rel : {"/../bin/nuvex_win.so", "/nuvex_win.so", "/bin/nuvex_win.so"})
    if (access((dir + rel).c_str(), R_OK) == 0) return dir + rel;
  // With no candidate readable, a path is still returned, so that the load fails later with a
  // message naming where the library was expected.
  return dir + "/../bin/nuvex_win.so";
}

// The window layer, shared with the plug-in: the copy the plug-in loads, kept
// resident so its state (queue, cursor counter) lives across the plug-in's
// loads.
struct WindowLayer {
  // Each pointer takes its type from the header's declaration, so a changed signature there
  // carries over here. The leading :: is needed because the member has the same name as the
  // function.
  decltype(&::nvxw_backend_name) nvxw_backend_name = nullptr;
  decltype(&::nvxw_create_window) nvxw_create_window = nullptr;
  decltype(&::nvxw_def_window_proc) nvxw_def_window_proc = nullptr;
  decltype(&::nvxw_destroy_window) nvxw_destroy_window = nullptr;
  decltype(&::nvxw_get_canvas) nvxw_get_canvas = nullptr;
  decltype(&::nvxw_get_cursor_count) nvxw_get_cursor_count = nullptr;
  decltype(&::nvxw_get_screen_rect) nvxw_get_screen_rect = nullptr;
  decltype(&::nvxw_get_window_rect) nvxw_get_window_rect = nullptr;
  decltype(&::nvxw_is_window) nvxw_is_window = nullptr;
  decltype(&::nvxw_peek_message) nvxw_peek_message = nullptr;
  decltype(&::nvxw_post_message) nvxw_post_message = nullptr;
  decltype(&::nvxw_post_quit_message) nvxw_post_quit_message = nullptr;
  decltype(&::nvxw_pump_messages) nvxw_pump_messages = nullptr;
  decltype(&::nvxw_register_class) nvxw_register_class = nullptr;
  decltype(&::nvxw_unregister_class) nvxw_unregister_class = nullptr;
  decltype(&::nvxw_console_read_key) nvxw_console_read_key = nullptr;
};
// Filled once per suite by load_layer and used by every test; the pointers stay valid because the
// library is not unloaded.
WindowLayer L;

// Looks up every entry of the table by name and succeeds only if all were found, so no test has to
// check a pointer before calling it. The dlopen handle is not kept: RTLD_NODELETE holds the
// library in memory without it.
bool load_layer(const std::string& dir) {
  void* so = dlopen((dir + "/libnuvex_window.so").c_str(), RTLD_NOW | RTLD_NODELETE);
  if (!so) return false;
  L.nvxw_backend_name = reinterpret_cast<decltype(L.nvxw_backend_name)>(dlsym(so, "nvxw_backend_name"));
  L.nvxw_create_window = reinterpret_cast<decltype(L.nvxw_create_window)>(dlsym(so, "nvxw_create_window"));
  L.nvxw_def_window_proc = reinterpret_cast<decltype(L.nvxw_def_window_proc)>(dlsym(so, "nvxw_def_window_proc"));
  L.nvxw_destroy_window = reinterpret_cast<decltype(L.nvxw_destroy_window)>(dlsym(so, "nvxw_destroy_window"));
  L.nvxw_get_canvas = reinterpret_cast<decltype(L.nvxw_get_canvas)>(dlsym(so, "nvxw_get_canvas"));
  L.nvxw_get_cursor_count = reinterpret_cast<decltype(L.nvxw_get_cursor_count)>(dlsym(so, "nvxw_get_cursor_count"));
  L.nvxw_get_screen_rect = reinterpret_cast<decltype(L.nvxw_get_screen_rect)>(dlsym(so, "nvxw_get_screen_rect"));
  L.nvxw_get_window_rect = reinterpret_cast<decltype(L.nvxw_get_window_rect)>(dlsym(so, "nvxw_get_window_rect"));
  L.nvxw_is_window = reinterpret_cast<decltype(L.nvxw_is_window)>(dlsym(so, "nvxw_is_window"));
  L.nvxw_peek_message = reinterpret_cast<decltype(L.nvxw_peek_message)>(dlsym(so, "nvxw_peek_message"));
  L.nvxw_post_message = reinterpret_cast<decltype(L.nvxw_post_message)>(dlsym(so, "nvxw_post_message"));
  L.nvxw_post_quit_message = reinterpret_cast<decltype(L.nvxw_post_quit_message)>(dlsym(so, "nvxw_post_quit_message"));
  L.nvxw_pump_messages = reinterpret_cast<decltype(L.nvxw_pump_messages)>(dlsym(so, "nvxw_pump_messages"));
  L.nvxw_register_class = reinterpret_cast<decltype(L.nvxw_register_class)>(dlsym(so, "nvxw_register_class"));
  L.nvxw_unregister_class = reinterpret_cast<decltype(L.nvxw_unregister_class)>(dlsym(so, "nvxw_unregister_class"));
  L.nvxw_console_read_key = reinterpret_cast<decltype(L.nvxw_console_read_key)>(dlsym(so, "nvxw_console_read_key"));
  return L.nvxw_console_read_key && L.nvxw_backend_name && L.nvxw_create_window && L.nvxw_def_window_proc &&
         L.nvxw_destroy_window && L.nvxw_get_canvas && L.nvxw_get_cursor_count && L.nvxw_get_screen_rect &&
         L.nvxw_get_window_rect && L.nvxw_is_window && L.nvxw_peek_message && L.nvxw_post_message &&
         L.nvxw_post_quit_message && L.nvxw_pump_messages && L.nvxw_register_class && L.nvxw_unregister_class;
}

// One load of the plug-in. The function pointers are usable only between load() and unload();
// unload() clears so but leaves them with their old addresses, which is why drop() tests so before
// calling cleanup.
struct Plugin {
  void* so = nullptr;
  nuvex_cmd_proc win = nullptr, get_csidl = nullptr, ini = nullptr, bellcode = nullptr, rgb = nullptr;
  // Answers NUVEX_LIB_BUSY while a window still has to be closed and 0 when the library may go.
  nuvex_lib_cleanup_fn cleanup = nullptr;
  nuvex_export_common_routines_fn export_routines = nullptr;

  // Gives null for a name the library does not export. load() treats that as a failure, while
  // ExportTable uses it to check the optional entries.
  template <class F>
  F sym(const char* name) {
    return reinterpret_cast<F>(dlsym(so, name));
  }
  // Returns false if the library cannot be opened or any required entry is absent. In the second
  // case so stays set, and a later unload() closes it. The command names looked up here are the
  // same ones ExportTable expects in the function list.
  bool load() {
    // RTLD_LOCAL keeps the plug-in's symbols out of the global scope, so they are reached only
    // through this handle.
    so = dlopen(plugin_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!so) return false;
    win = sym<nuvex_cmd_proc>("mantuCommandWin");
    get_csidl = sym<nuvex_cmd_proc>("mantuGetCSIDL");
    ini = sym<nuvex_cmd_proc>("mantuINI");
    bellcode = sym<nuvex_cmd_proc>("mantuCommandBellcode");
    rgb = sym<nuvex_cmd_proc>("mantuCommandRGB");
    cleanup = sym<nuvex_lib_cleanup_fn>(NUVEX_EXPORT_LIB_CLEANUP);
    export_routines = sym<nuvex_export_common_routines_fn>(NUVEX_EXPORT_COMMON_ROUTINES);
    return win && get_csidl && ini && bellcode && rgb && cleanup && export_routines;
  }
  // Hands over the host routines by position, in the order the ABI declares them, and returns how
  // many the plug-in accepted: 17 for the full set, 16 when drop_one replaces host_mem_free with
  // null.
  int bind(bool drop_one = false) {
    return export_routines(host_get_var, host_set_var, host_text_append, host_text_free, host_frame_at_level,
                           host_find_command_index, host_get_command, host_tokenise, host_free_argv, host_set_result,
                           host_mem_alloc, drop_one ? nullptr : host_mem_free, host_get_array_element,
                           host_set_array_element, host_argv_append, host_unset_var, host_set_or_get_var);
  }
  // May be called twice, or before any load, because so is cleared. The caller must have dealt
  // with cleanup first, as drop() does.
  void unload() {
    if (so) dlclose(so);
    so = nullptr;
  }
};

// What one command left behind: its return code, the host result (kUnset if it stored none) and
// everything it wrote to standard output.
struct Outcome {
  int code;
  std::string result;
  std::string output;
};

// Runs one command as the host would and gathers its three effects. Output capture cannot be
// nested, so a call must not be made while another capture is running.
Outcome call(nuvex_cmd_proc proc, const std::vector<std::string>& words) {
  // The commands take writable char pointers, so the words are copied. The copy is not resized
  // after its pointers are taken, which keeps them valid for the call.
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (std::string& w : copy) argv.push_back(w.data());
  // The list ends with a null that argc does not count: "win columns" gives argc 2 and three
  // pointers.
  argv.push_back(nullptr);
  g_host.result = kUnset;
  testing::internal::CaptureStdout();
  int code = proc(kInterp, int(words.size()), argv.data(), nullptr);
  std::string output = testing::internal::GetCapturedStdout();
  return Outcome{code, g_host.result, output};
}

// Splits on white space only and knows no quotes, so an empty word or one with a blank cannot be
// written this way. Tests that need such words pass a list to call().
std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  std::string s;
  while (in >> s) w.push_back(s);
  return w;
}

// Reads one pixel as 0xRRGGBB. With no canvas, or outside it, the answer is 0xDEADBEEF; its top
// byte is not zero, so it cannot equal a real pixel, whose top byte is masked off.
uint32_t pixel(nvxw_hwnd h, int x, int y) {
  const nvxw_canvas* c = L.nvxw_get_canvas(h);
  if (!c || x < 0 || y < 0 || x >= c->width || y >= c->height) return 0xDEADBEEF;
  // The stride is counted in bytes, so the row offset is added to a char pointer before the row is
  // read as 32-bit pixels.
  const uint32_t* row =
      reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(c->pixels) + size_t(y) * size_t(c->stride));
  return row[x] & 0xFFFFFF;
}

// Number of pixels of a colour in a rectangle (x1, y1 exclusive).
int count_colour(nvxw_hwnd h, int x0, int y0, int x1, int y1, uint32_t rgb) {
  // Positions outside the canvas match no colour and add nothing, so a rectangle may reach over
  // the edge.
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += pixel(h, x, y) == rgb;
  return n;
}

// Runs of a colour along one pixel row.
int runs(nvxw_hwnd h, int x0, int x1, int y, uint32_t rgb) {
  // Counts changes from "off" to "on", so the width of a run does not matter: on, on, off, on
  // gives 2. A run already under way at x0, or cut at x1, counts as one.
  int n = 0;
  bool in = false;
  for (int x = x0; x < x1; ++x) {
    bool on = pixel(h, x, y) == rgb;
    if (on && !in) ++n;
    in = on;
  }
  return n;
}

// A private folder for one test, removed with everything in it when the object goes out of scope.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array and not a literal pointer.
    char t[] = "/tmp/nuvex_win_test.XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// Returns the exact bytes, so carriage returns take part in comparisons. A file that cannot be
// opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Replaces any earlier content. The stream closes on return, so the data is in the file before the
// plug-in opens it.
void write_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

// Changes one environment variable for the length of a scope; a null value removes it. The plug-in
// runs in this process and sees the change, and the destructor puts the old state back for later
// tests.
struct EnvGuard {
  std::string name;
  // Tells a variable that was not set from one that was set to an empty string, so the destructor
  // restores the right one.
  bool had;
  std::string old;
  EnvGuard(const char* n, const char* value) : name(n) {
    const char* o = getenv(n);
    had = o != nullptr;
    // The old value is copied before the change, since setenv and unsetenv may invalidate the
    // pointer that getenv returned.
    if (o) old = o;
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~EnvGuard() {
    if (had)
      setenv(name.c_str(), old.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

// Every test starts with a newly loaded and bound plug-in and ends with it unloaded. The window
// layer is loaded once for the suite, so its message queue and cursor counter carry over from one
// test to the next.
class NuvexWin : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Keep cairo and fontconfig loaded between the plug-in's loads.
    dlopen("libcairo.so.2", RTLD_NOW | RTLD_NODELETE);
    std::string so = plugin_path();
    // The layer is looked for in the plug-in's own folder, where "/b/bin/nuvex_win.so" leads to
    // "/b/bin/libnuvex_window.so".
    layer_ok = load_layer(so.substr(0, so.rfind('/')));
  }
  void SetUp() override {
    ASSERT_TRUE(layer_ok) << "no window layer beside " << plugin_path();
    // Set again for each test and before any window is made. Tests for another presenter override
    // it with an EnvGuard inside their own body.
    setenv("NUVEX_WIN_BACKEND", "headless", 1);
    fresh();
  }
  static inline bool layer_ok = false;
  void TearDown() override { drop(); }

  // A busy plug-in is told to close its window before it is unloaded, so a test may end with its
  // window still open. On the first use so is null and cleanup is not called.
  void drop() {
    if (p.so && p.cleanup(0) == NUVEX_LIB_BUSY) call(p.win, {"win", "close"});
    p.unload();
  }
  // A new load of the plug-in with a complete host.
  void fresh() {
    drop();
    // Restores the full list, which undoes an erase made by an earlier pass or test.
    g_host.commands = {"eval", "vars", "subst", "set", "expr", "run"};
    // A failed ASSERT leaves only this function. The calling test goes on, but the failure is
    // already recorded against it.
    ASSERT_TRUE(p.load()) << dlerror() << " loading " << plugin_path();
    ASSERT_EQ(p.bind(), NUVEX_HOST_ROUTINE_COUNT);
  }
  // Shorthand for a "win" command written as one line; an empty line sends just the word "win".
  Outcome win(const std::string& line) { return call(p.win, words_of("win " + line)); }
  // The command answers with the window handle in decimal. A failure is recorded without stopping
  // the test, and text that holds no number gives handle 0, which callers check where it matters.
  nvxw_hwnd create(const std::string& options = "") {
    Outcome r = win("create " + options);
    EXPECT_EQ(r.code, NUVEX_OK) << r.output;
    return strtoul(r.result.c_str(), nullptr, 10);
  }
  Plugin p;
};

// ---- entry points --------------------------------------------------------------
TEST_F(NuvexWin, ExportTable) {
  // These entries only describe the plug-in and load() does not require them, so they are fetched
  // here and checked for null before use.
  auto version = p.sym<nuvex_get_dll_version_fn>(NUVEX_EXPORT_GET_DLL_VERSION);
  auto date = p.sym<nuvex_get_dll_date_fn>(NUVEX_EXPORT_GET_DLL_DATE);
  auto comment = p.sym<nuvex_get_dll_comment_fn>(NUVEX_EXPORT_GET_DLL_COMMENT);
  auto commands = p.sym<nuvex_get_command_list_fn>(NUVEX_EXPORT_GET_COMMAND_LIST);
  auto functions = p.sym<nuvex_get_function_list_fn>(NUVEX_EXPORT_GET_FUNCTION_LIST);
  auto count = p.sym<nuvex_get_export_count_fn>(NUVEX_EXPORT_GET_EXPORT_COUNT);
  ASSERT_TRUE(version && date && comment && commands && functions && count);
  EXPECT_EQ(version(), 109);
  EXPECT_STREQ(date(), "20230512");
  EXPECT_STREQ(comment(), "Console Window Graphics Plugin");
  ASSERT_EQ(count(), 5);

  const std::vector<std::pair<std::string, std::string>> expected = {{"win", "mantuCommandWin"},
                                                                     {"get_csidl", "mantuGetCSIDL"},
                                                                     {"ini", "mantuINI"},
                                                                     {"bellcode", "mantuCommandBellcode"},
                                                                     {"rgb", "mantuCommandRGB"}};
  const char* const* names = commands();
  std::vector<std::string> listed;
  // The list of commands ends with a null pointer, and its order is part of what is tested: entry
  // i of the function list has to belong to entry i of this one.
  for (int i = 0; names[i]; ++i) listed.push_back(names[i]);
  // An ASSERT, because the loop below indexes both lists by the expected size.
  ASSERT_EQ(listed.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(listed[i], expected[i].first);
    EXPECT_STREQ(functions()[i], expected[i].second.c_str());
    EXPECT_NE(dlsym(p.so, functions()[i]), nullptr) << functions()[i];
  }
  // Nothing else is exported under the names a host looks for.
  EXPECT_EQ(dlsym(p.so, NUVEX_EXPORT_LIB_INIT), nullptr);
  EXPECT_EQ(dlsym(p.so, "nuvex_init"), nullptr);

  EXPECT_EQ(p.bind(true), 16);
  // Binding again with the full set restores the routine just left out, before TearDown calls into
  // the plug-in.
  EXPECT_EQ(p.bind(), 17);
}

TEST_F(NuvexWin, UnloadReleasesTheLibrary) {
  std::string path = plugin_path();
  p.unload();
  // RTLD_NOLOAD opens nothing new: it gives a handle only if the library is still in memory, so
  // null proves that the last reference went with unload().
  EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  fresh();
}

TEST_F(NuvexWin, MissingHostCommandFailsEveryCommandButRgb) {
  for (const char* missing : {"eval", "vars", "subst", "set", "expr", "run"}) {
    SCOPED_TRACE(missing);
    fresh();
    g_host.commands.erase(missing);
    // For "eval" the text begins "Exception in [nuvex_init: eval not linked". Only this part is
    // compared, since a line number follows it.
    std::string frame = std::string("Exception in [nuvex_init: ") + missing + " not linked\n] at line";
    for (nuvex_cmd_proc proc : {p.win, p.get_csidl, p.ini, p.bellcode}) {
      // The first word is arbitrary here: the link failure is reported whatever the command is
      // called.
      Outcome r = call(proc, {"x", "cls"});
      EXPECT_EQ(r.code, NUVEX_ERROR);
      // The failure goes to standard output only and the host result stays untouched.
      EXPECT_EQ(r.result, kUnset);
      EXPECT_NE(r.output.find(frame), std::string::npos) << r.output;
    }
    Outcome r = call(p.rgb, {"rgb", "1", "2", "3"});
    EXPECT_EQ(r.code, NUVEX_OK);
    EXPECT_EQ(r.result, "010203");
    // A later call tries again.
    g_host.commands.insert(missing);
    // The same load works as soon as the name is back, so the failed attempt is not remembered.
    EXPECT_EQ(win("columns").code, NUVEX_OK);
  }
}

// ---- window lifecycle --------------------------------------------------------------
TEST_F(NuvexWin, CleanupRefusesWhileTheWindowExists) {
  EXPECT_EQ(p.cleanup(0), 0);
  nvxw_hwnd h = create();
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(L.nvxw_is_window(h));
  EXPECT_EQ(p.cleanup(0), NUVEX_LIB_BUSY);

  Outcome again = win("create");
  EXPECT_EQ(again.code, NUVEX_ERROR);
  // The refused create stores an empty result; kUnset here would mean that it had stored nothing.
  EXPECT_EQ(again.result, "");
  EXPECT_EQ(again.output, "win create: A window is already open\r\n");

  // Dismissed but not closed: still busy.
  L.nvxw_post_message(h, NVXW_WM_KEYDOWN, NVXW_VK_ESCAPE, 0);
  // "active" dispatches the queued messages, so the posted Escape takes effect during this call.
  win("active");
  EXPECT_FALSE(L.nvxw_is_window(h));
  EXPECT_EQ(p.cleanup(0), NUVEX_LIB_BUSY);

  // Dismissal destroys the window, but only "close" ends the busy state; after it, cleanup agrees
  // and create works again.
  EXPECT_EQ(win("close").code, NUVEX_OK);
  EXPECT_EQ(p.cleanup(0), 0);
  EXPECT_NE(create(), 0u);  // a window can be made again
}

TEST_F(NuvexWin, CreateFailsWithoutItsPresenter) {
  // A display connection, once open, stays for the process.
  if (getenv("DISPLAY") && *getenv("DISPLAY")) GTEST_SKIP() << "a display may be connected";
  EnvGuard backend("NUVEX_WIN_BACKEND", "x11");
  Outcome r = win("create");
  EXPECT_EQ(r.code, NUVEX_ERROR);
  // A failed create still answers with a handle, the number 0, besides the error code.
  EXPECT_EQ(r.result, "0");
  // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
  EXPECT_EQ(r.output.rfind("CreateWindowEx@", 0), 0u) << r.output;
  EXPECT_NE(r.output.find(" FAILED\r\nwin create: Failed to create a window\r\n"), std::string::npos) << r.output;
  EXPECT_EQ(p.cleanup(0), 0);
}

TEST_F(NuvexWin, InstancesCountsEveryCall) {
  EXPECT_EQ(win("instances").result, "1");
  win("");
  win("bogus");
  // The query counts itself and failed calls count too: the first "instances", the bare "win",
  // "bogus" and this call make 4.
  EXPECT_EQ(win("instances").result, "4");
}

TEST_F(NuvexWin, CursorCounter) {
  // The counter belongs to the process and outlives each load of the plug-in, so every check is
  // relative to this starting value.
  int c0 = L.nvxw_get_cursor_count();
  create();
  win("cursor hide");
  // Two steps down: one taken by create and one by "hide". "show" gives one back and "close" the
  // other.
  EXPECT_EQ(L.nvxw_get_cursor_count(), c0 - 2);
  win("cursor show");
  EXPECT_EQ(L.nvxw_get_cursor_count(), c0 - 1);
  win("cursor sideways");
  EXPECT_EQ(L.nvxw_get_cursor_count(), c0 - 1);
  win("close");
  EXPECT_EQ(L.nvxw_get_cursor_count(), c0);
}

TEST_F(NuvexWin, FullScreenCoversTheScreen) {
  nvxw_hwnd h = create("-fullscreen");
  nvxw_rect scr{};
  L.nvxw_get_screen_rect(&scr);
  const nvxw_canvas* c = L.nvxw_get_canvas(h);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->width, scr.right - scr.left);
  EXPECT_EQ(c->height, scr.bottom - scr.top);
  EXPECT_EQ(win("width").result, std::to_string(scr.right - scr.left));
  EXPECT_EQ(win("height").result, std::to_string(scr.bottom - scr.top));
}

TEST_F(NuvexWin, CreateOptionsSetGeometryAndGrid) {
  nvxw_hwnd h = create("-x 5 -y 7 -w 321 -h 123 -smallfont");
  nvxw_rect r{};
  ASSERT_TRUE(L.nvxw_get_window_rect(h, &r));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 7);
  EXPECT_EQ(win("width").result, "321");
  EXPECT_EQ(win("height").result, "123");
  // Small cells are 8 by 12 pixels, and one is added to the size before dividing: 322 / 8 is 40,
  // plus 1 gives 41 columns; 124 / 12 is 10, plus 1 gives 11 rows.
  EXPECT_EQ(win("columns").result, std::to_string(322 / 8 + 1));
  EXPECT_EQ(win("rows").result, std::to_string(124 / 12 + 1));
  win("close");
  h = create("-center -largefont");  // size kept from the last create
  nvxw_rect scr{};
  L.nvxw_get_screen_rect(&scr);
  ASSERT_TRUE(L.nvxw_get_window_rect(h, &r));
  // Each half is rounded down by itself: 321 / 2 is 160 and 123 / 2 is 61, so the order of the
  // divisions matters for odd sizes.
  EXPECT_EQ(r.left, (scr.right - scr.left) / 2 - 321 / 2);
  EXPECT_EQ(r.top, (scr.bottom - scr.top) / 2 - 123 / 2);
  // With the large font no extra cell is added: 322 / 58 gives 5 columns and 124 / 88 gives 1 row.
  EXPECT_EQ(win("columns").result, std::to_string(322 / 58));
  EXPECT_EQ(win("rows").result, std::to_string(124 / 88));
}

// ---- the window procedure's dismissal rules ------------------------------------
struct Msg {
  unsigned int message;
  nvxw_wparam wparam;
  // Pointer position, packed into the message's lparam before posting; rows that are not about the
  // mouse leave it at 0.
  int x, y;
};

// One row of the dismissal table: how the window is made, what is posted to it and what should be
// left. The cursor change is listed apart from the dismissal because some rows expect the cursor
// back while the window stays.
struct DismissCase {
  const char* name;
  const char* options;
  bool preview;
  std::vector<Msg> msgs;
  bool dismissed;
  int cursor_delta;
};

TEST_F(NuvexWin, DismissalRules) {
  const unsigned int K = NVXW_WM_KEYDOWN, M = NVXW_WM_MOUSEMOVE, F = NVXW_WM_KILLFOCUS;
  // A move counts from 20 pixels on either axis: 100 to 119 is 19 and changes nothing, while 100
  // to 120 brings the cursor back and, with -movequit, also dismisses. In preview the window
  // stays, though the cursor can still come back.
  const std::vector<DismissCase> cases = {
      {"escape", "", false, {{K, NVXW_VK_ESCAPE, 0, 0}}, true, 1},
      {"space", "", false, {{K, NVXW_VK_SPACE, 0, 0}}, true, 1},
      {"other key", "", false, {{K, 'A', 0, 0}}, false, 0},
      {"close request", "", false, {{NVXW_WM_CLOSE, 0, 0, 0}}, true, 1},
      {"left button held", "", false, {{M, NVXW_MK_LBUTTON, 50, 50}}, true, 1},
      {"right button held", "", false, {{M, NVXW_MK_RBUTTON, 50, 50}}, true, 1},
      {"moves under 20", "", false, {{M, 0, 100, 100}, {M, 0, 119, 119}, {M, 0, 100, 100}}, false, 0},
      {"move of 20", "", false, {{M, 0, 100, 100}, {M, 0, 120, 100}}, false, 1},
      {"move of 20 with -movequit", "-movequit", false, {{M, 0, 100, 100}, {M, 0, 100, 120}}, true, 1},
      {"negative coordinates", "-movequit", false, {{M, 0, -5, -5}, {M, 0, -30, -5}}, true, 1},
      {"preview ignores buttons", "", true, {{M, NVXW_MK_LBUTTON, 50, 50}}, false, 0},
      {"preview ignores -movequit", "-movequit", true, {{M, 0, 100, 100}, {M, 0, 200, 100}}, false, 1},
      {"focus lost with -closeonlostfocus", "-closeonlostfocus", false, {{F, 0, 0, 0}}, true, 1},
      {"focus lost without the option", "", false, {{F, 0, 0, 0}}, false, 0},
      {"focus lost in preview", "-closeonlostfocus", true, {{F, 0, 0, 0}}, false, 1},
  };
  for (const DismissCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new load, so a pointer position or option from the row before cannot
    // influence it.
    fresh();
    nvxw_hwnd h = create(c.options);
    ASSERT_NE(h, 0u);
    if (c.preview) win("preview 0");
    win("active");  // what creation queued
    // Read after create has already lowered the counter, so the difference below comes from the
    // posted messages alone.
    int c0 = L.nvxw_get_cursor_count();
    for (const Msg& m : c.msgs) {
      // x goes into the low 16 bits and y into the high 16. The casts to uint16_t stop a negative
      // x from spreading ones over y: (-30, -5) becomes 0xFFFBFFE2.
      nvxw_lparam lp = nvxw_lparam((uint32_t(uint16_t(m.y)) << 16) | uint16_t(m.x));
      ASSERT_TRUE(L.nvxw_post_message(h, m.message, m.wparam, lp));
    }
    // The answer reflects the state before this call's messages.
    EXPECT_EQ(win("active").result, "1");
    // The second call sees what the first one dispatched, so this is where a dismissal shows.
    EXPECT_EQ(win("active").result, c.dismissed ? "0" : "1");
    EXPECT_EQ(bool(L.nvxw_is_window(h)), !c.dismissed);
    EXPECT_EQ(L.nvxw_get_cursor_count() - c0, c.cursor_delta);
  }
}

TEST_F(NuvexWin, PaintCountsRepaintRequests) {
  nvxw_hwnd h = create();
  // The query does not dispatch messages itself: the paint queued by create is counted only after
  // "active" has run.
  EXPECT_EQ(win("paint").result, "0");
  win("active");  // dispatches the first WM_PAINT
  EXPECT_EQ(win("paint").result, "1");
  // The call before used up the request. With -poll the same question is asked without using
  // anything up.
  EXPECT_EQ(win("paint").result, "0");
  EXPECT_EQ(win("paint -poll").result, "0");
  L.nvxw_post_message(h, NVXW_WM_PAINT, 0, 0);
  L.nvxw_post_message(h, NVXW_WM_PAINT, 0, 0);
  win("active");
  // The answer is a yes or no and not a count: two requests are pending and it is still "1".
  EXPECT_EQ(win("paint -poll").result, "1");
  // A number asks for at least that many. With two pending, 3 is refused and takes nothing, so the
  // following "paint 2" still succeeds and empties the count.
  EXPECT_EQ(win("paint 3").result, "0");
  EXPECT_EQ(win("paint 2").result, "1");
  EXPECT_EQ(win("paint").result, "0");
}

TEST_F(NuvexWin, SnoozeWaitsAndNoticesDismissal) {
  nvxw_hwnd h = create();
  auto t0 = std::chrono::steady_clock::now();
  Outcome r = win("snooze 50");
  long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
  EXPECT_EQ(r.result, "0");
  // The argument 50 is not the whole wait in milliseconds, hence the lower bound of 95. The upper
  // bound is loose to allow for a busy machine.
  EXPECT_GE(ms, 95);
  EXPECT_LT(ms, 400);

  L.nvxw_post_message(h, NVXW_WM_KEYDOWN, NVXW_VK_ESCAPE, 0);
  t0 = std::chrono::steady_clock::now();
  r = win("snooze 1000");
  ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
  EXPECT_EQ(r.result, "1");
  EXPECT_GE(ms, 450);  // the first pass pumps for 500 ms
  // Staying under 900 ms shows that the queued Escape cut the wait short, as a full "snooze 1000"
  // would take longer.
  EXPECT_LT(ms, 900);
}

TEST_F(NuvexWin, PumpOfTheHostDispatchesThePluginsMessages) {
  nvxw_hwnd h = create();
  // Clears what creation queued, so that the next pump has exactly one message to count.
  L.nvxw_pump_messages();
  L.nvxw_post_message(h, NVXW_WM_KEYDOWN, NVXW_VK_SPACE, 0);
  EXPECT_EQ(L.nvxw_pump_messages(), 1);
  EXPECT_FALSE(L.nvxw_is_window(h));
  EXPECT_EQ(win("active").result, "0");
  L.nvxw_post_quit_message(3);
  // A quit message makes the pump answer -1 in place of a count; its exit code, 3, comes back in
  // wparam below.
  EXPECT_EQ(L.nvxw_pump_messages(), -1);
  nvxw_msg m{};
  ASSERT_TRUE(L.nvxw_peek_message(&m, 1));  // put back for the next pump
  EXPECT_EQ(m.message, unsigned(NVXW_WM_QUIT));
  EXPECT_EQ(m.wparam, 3u);
}

// ---- drawing ---------------------------------------------------------------------
struct Probe {
  int x, y;
  uint32_t rgb;
};
struct PixelCase {
  const char* name;
  // Commands run in order on a new window; the probes are read only after the last one.
  std::vector<const char*> lines;
  std::vector<Probe> probes;
};

TEST_F(NuvexWin, DrawingPixels) {
  // Short names for the colours in the table. K is black here, while in DismissalRules it is a
  // message.
  const uint32_t W = 0xFFFFFF, K = 0x000000, R = 0xFF0000, B = 0x0000FF, G = 0x00FF00;
  // The probes sit on edges, where an error of one pixel shows. A pen of 5 at y 50 covers rows 48
  // to 52. A circle's last number is its diameter, so 20 around 100 reaches 90. A filled rectangle
  // of 50 by 20 at 10,10 ends at 59,29, but its plain outline runs along x 60 and y 30.
  const std::vector<PixelCase> cases = {
      {"cls hex", {"cls #ff8000"}, {{0, 0, 0xFF8000}, {799, 599, 0xFF8000}}},
      {"cls number", {"cls 12"}, {{400, 300, R}}},
      {"cls name", {"cls red"}, {{400, 300, R}}},
      {"cls name any case", {"cls dArKbLuE"}, {{1, 1, 0x00008B}}},
      {"cls darkmagenta", {"cls darkmagenta"}, {{1, 1, 0x808080}}},
      {"cls beyond the table", {"cls 300"}, {{1, 1, 0x808080}}},
      {"cls nonsense", {"cls nonsense"}, {{1, 1, 0xA9A9A9}}},
      {"cls option", {"cls red", "cls -x"}, {{1, 1, K}}},
      {"cls hex prefixes", {"cls #0x00ff00"}, {{1, 1, G}}},
      {"pset", {"cls white", "pset 5 5 #00ff00"}, {{5, 5, G}, {6, 5, W}}},
      {"pset clamps to 1", {"cls white", "pset 0 -3 red"}, {{1, 1, R}, {0, 0, W}}},
      {"pset text colour", {"cls white", "textcolor darkmagenta", "pset 3 3"}, {{3, 3, 0x808080}}},
      {"line leaves out its end", {"cls white", "line 10 10 20 10 #0000ff"}, {{10, 10, B}, {19, 10, B}, {20, 10, W}}},
      {"line backwards", {"cls white", "line 20 12 10 12 #0000ff"}, {{20, 12, B}, {11, 12, B}, {10, 12, W}}},
      {"wide line",
       {"cls white", "line 50 50 80 50 red 5"},
       {{65, 48, R}, {65, 52, R}, {65, 53, W}, {65, 47, W}, {81, 50, R}, {84, 50, W}}},
      {"dashed line", {"cls white", "line 0 100 60 100 black 0 -dash"}, {{5, 100, K}, {20, 100, W}, {30, 100, K}}},
      {"dotted line", {"cls white", "line 0 100 60 100 black 0 -dot"}, {{1, 100, K}, {4, 100, W}, {7, 100, K}}},
      {"lineto from the position",
       {"cls white", "moveto 10 300", "lineto 30 300 red"},
       {{10, 300, R}, {29, 300, R}, {30, 300, W}}},
      {"circle filled with its colour is a disc",
       {"cls white", "circle 100 100 red 20 -fill"},
       {{100, 100, R}, {100, 92, R}, {91, 100, R}, {100, 112, W}, {89, 100, W}}},
      {"circle outline and fill",
       {"cls white", "circle 100 100 red 20 -fill blue"},
       {{100, 100, B}, {100, 95, B}, {100, 90, R}, {100, 89, W}}},
      {"circle outline only", {"cls white", "circle 100 100 red 20"}, {{100, 100, W}, {100, 90, R}, {90, 100, R}}},
      {"ellipse filled blue", {"cls white", "ellipse 10 10 40 20"}, {{30, 20, B}, {10, 20, B}, {60, 20, W}, {5, 5, W}}},
      {"rect -fill",
       {"cls white", "rect 10 10 50 20 -fill"},
       {{10, 10, K}, {59, 29, K}, {60, 30, W}, {9, 10, W}, {60, 20, W}}},
      {"rect -fill colour", {"cls white", "rect 10 10 50 20 red 0 -fill #00ff00"}, {{30, 20, G}, {10, 10, G}}},
      {"rect -round",
       {"cls red", "rect 10 10 50 20 white 1 -round"},
       {{35, 10, W}, {35, 20, K}, {10, 10, R}, {59, 20, W}, {60, 20, R}, {35, 29, W}, {35, 30, R}}},
      {"rect outline",
       {"cls white", "rect 10 10 50 20 #00ff00"},
       {{30, 10, G}, {10, 20, G}, {30, 30, G}, {60, 20, G}, {60, 30, W}, {30, 20, W}}},
      {"para square hangs down-left",
       {"cls white", "para 100 100 50 50"},
       {{100, 125, K}, {75, 150, K}, {50, 125, K}, {75, 100, K}, {75, 125, W}, {101, 125, W}}},
      {"para angles",
       {"cls white", "para 100 100 40 40 0 90 red"},
       {{120, 100, R}, {140, 120, R}, {120, 140, R}, {100, 120, R}, {120, 120, W}}},
      // Corners (135,135), (100,170), (65,135): each is rounded before the
      // next is measured from it (unrounded, the third would be (100,171)).
      {"para rounds each corner",
       {"cls white", "para 100 100 50 50 45 90 red"},
       {{100, 100, R}, {135, 135, R}, {100, 170, R}, {100, 171, W}, {65, 135, R}}},
      {"cls a bare sign is the number 0", {"cls red", "cls +"}, {{1, 1, K}}},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new load per case drops the text colour and drawing position that an earlier case set.
    fresh();
    nvxw_hwnd h = create();
    // Only NUVEX_ERROR counts as a failure, and the other commands still run after one, so the
    // message names the line at fault.
    for (const char* line : c.lines) EXPECT_NE(win(line).code, NUVEX_ERROR) << line;
    for (const Probe& pr : c.probes) EXPECT_EQ(pixel(h, pr.x, pr.y), pr.rgb) << "at " << pr.x << "," << pr.y;
  }
}

TEST_F(NuvexWin, TextSitsOnTheCellGrid) {
  nvxw_hwnd h = create();
  const uint32_t W = 0xFFFFFF, B = 0x0000FF;
  EXPECT_EQ(win("textcolor white blue").result, "1");
  // Columns and rows start at 1 and a cell is 10 by 18 pixels, so 3,2 begins at (3-1)*10 = 20 and
  // (2-1)*18 = 18.
  win("gotoxy 3 2");
  win("puts A");
  // The cell (20,18)-(29,35) holds the glyph on its background, nothing
  // around it is touched.
  int cell = 10 * 18;
  // The two colours together fill all 180 pixels of the cell, so no blended shade may appear at
  // the glyph's edges.
  EXPECT_EQ(count_colour(h, 20, 18, 30, 36, W) + count_colour(h, 20, 18, 30, 36, B), cell);
  EXPECT_GT(count_colour(h, 20, 18, 30, 36, W), 5);
  EXPECT_GT(count_colour(h, 20, 18, 30, 36, B), 5);
  for (Probe pr : std::vector<Probe>{{19, 18, 0}, {30, 18, 0}, {20, 17, 0}, {20, 36, 0}})
    EXPECT_EQ(pixel(h, pr.x, pr.y), pr.rgb);
  EXPECT_EQ(win("wherex").result, "2");  // the position does not advance

  // With -size the position is taken in pixels.
  win("cls");
  // The stored position is still 2,1 from the gotoxy above. Read as pixels it puts the text near
  // the top left corner, so the cell at 20,18 stays free of it.
  win("puts AB -size 20");
  EXPECT_GT(count_colour(h, 2, 1, 22, 19, B), 0);
  EXPECT_EQ(count_colour(h, 20, 19, 40, 36, B), 0);

  // setpos works in pixels (one-based).
  win("cls");
  // One-based pixels: 101,51 is pixel 100,50, the corner of the region counted below.
  win("setpos 101 51");
  win("puts X");
  EXPECT_GT(count_colour(h, 100, 50, 110, 68, B), 0);
  EXPECT_EQ(count_colour(h, 0, 0, 100, 50, B), 0);

  // Rotated by 90 degrees the text runs upwards from the position.
  win("cls");
  win("setpos 201 301");
  // The angle is given in tenths of a degree, so 900 is a quarter turn.
  win("puts HELLO -rot 900");
  EXPECT_GT(count_colour(h, 195, 240, 230, 301, W), 0);
  EXPECT_EQ(count_colour(h, 205, 305, 300, 330, W), 0);
}

TEST_F(NuvexWin, BoxDrawsLineCharactersCutAtTheGrid) {
  const uint32_t Gr = 0xA9A9A9;
  nvxw_hwnd h = create();
  // A vertical run: single lines have one stroke per cell, double two.
  EXPECT_EQ(win("box 1 1 1 3 -single").result, "1");
  // Samples the middle scan line of each cell, y 9, 27 and 45, where a vertical stroke crosses.
  // The check after the loop shows that the fourth row was not drawn on.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(runs(h, 0, 10, r * 18 + 9, Gr), 1) << "row " << r;
  EXPECT_EQ(count_colour(h, 0, 54, 10, 72, Gr), 0);
  win("cls");
  win("box 1 1 1 3");
  for (int r = 0; r < 3; ++r) EXPECT_EQ(runs(h, 0, 10, r * 18 + 9, Gr), 2) << "row " << r;

  // A filled double box: black inside, two strokes on the sides.
  win("cls white");
  win("box 2 2 10 4 grey black");
  // A patch of 10 by 10 well inside the box, so all 100 pixels have to be the fill colour.
  EXPECT_EQ(count_colour(h, 50, 40, 60, 50, 0x000000), 100);
  // The box starts in column 2 and is 10 wide, so its right side is the cell from x 100 to 109,
  // sampled in the third grid row.
  EXPECT_EQ(runs(h, 100, 110, 18 * 2 + 9, Gr), 2);
  EXPECT_EQ(pixel(h, 5, 5), 0xFFFFFFu);
  // -nofill leaves the inside alone.
  win("cls white");
  win("box 2 2 10 4 -nofill");
  EXPECT_EQ(count_colour(h, 50, 40, 60, 50, 0xFFFFFF), 100);

  // -solid: full blocks.
  win("cls");
  win("box 1 1 3 1 red black -solid");
  EXPECT_EQ(count_colour(h, 0, 0, 30, 18, 0xFF0000), 30 * 18);

  // Two cells wide, the rows are still line characters, whatever their
  // bytes would spell as UTF-8 (201 187 and 200 188 would).
  for (const char* style : {"", " -single"}) {
    SCOPED_TRACE(style);
    // Copies the 180 pixels of one cell, addressed from 0, so that whole glyphs can be compared
    // whatever they look like.
    auto cell = [&](int cx, int cy) {
      std::vector<uint32_t> px;
      for (int y = cy * 18; y < cy * 18 + 18; ++y)
        for (int x = cx * 10; x < cx * 10 + 10; ++x) px.push_back(pixel(h, x, y));
      return px;
    };
    win("cls");
    win(std::string("box 1 1 3 3") + style);
    // A box three cells wide supplies the reference corners. The box two cells wide must show the
    // same four, with its right corners one column further left.
    auto tl = cell(0, 0), tr = cell(2, 0), bl = cell(0, 2), br = cell(2, 2);
    win("cls");
    win(std::string("box 1 1 2 3") + style);
    EXPECT_EQ(cell(0, 0), tl);
    EXPECT_EQ(cell(1, 0), tr);
    EXPECT_EQ(cell(0, 2), bl);
    EXPECT_EQ(cell(1, 2), br);
  }

  // A box wider than the grid (and than any row buffer) stops at the
  // grid's edge.
  win("cls");
  EXPECT_EQ(win("box 1 1 100000 3").result, "1");
  // The last column, x 790 to 799, has strokes, so the top edge runs up to the border of the
  // canvas.
  EXPECT_GT(count_colour(h, 790, 0, 800, 18, Gr), 0);
  win("cls");
  // Column 90 lies beyond the grid: the command still answers "1" but no pixel is drawn.
  EXPECT_EQ(win("box 90 1 5 3").result, "1");
  EXPECT_EQ(count_colour(h, 0, 0, 800, 600, Gr), 0);
}

TEST_F(NuvexWin, PositionsAndGrid) {
  create();
  struct Case {
    const char* line;
    const char* query;
    const char* expected;
  };
  // All rows share one window, so their order matters: the size 30 font stays in force until the
  // next row sets 20. The default window of 800 by 600 gives 801 / 10 + 1 = 81 columns and 601 /
  // 18 + 1 = 34 rows. gotoxy and setpos count from 1, moveto from 0, and positions that would fall
  // below 0 stop at 0.
  const std::vector<Case> cases = {
      {"gotoxy 3 2 -t", "wherex", "20"},
      {"gotoxy 3 2 -t", "wherey", "18"},
      {"gotoxy 0 0", "wherex", "0"},
      {"gotoxy 4 5", "wherey", "4"},
      {"setpos 5 7", "wherex", "4"},
      {"setpos 0 7", "wherex", "0"},
      {"moveto -5 9", "wherex", "0"},
      {"moveto -5 9", "wherey", "9"},
      {"columns", "columns", "81"},
      {"rows", "rows", "34"},
      {"xpos 0", "xpos 0", "10"},
      {"ypos 2", "ypos 2", "36"},
      {"font -size 30", "xpos 3", "0"},
      {"font -size 20", "xpos 3", "30"},
      {"rndcolor 5 5", "rndcolor 5 5", "#000005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    win(c.line);
    Outcome r = win(c.query);
    EXPECT_EQ(r.code, NUVEX_OK);
    EXPECT_EQ(r.result, c.expected);
  }
  for (int i = 0; i < 20; ++i) {
    std::string v = win("rndcolor 7 3").result;
    ASSERT_EQ(v.size(), 7u);
    // Skips the "#" and reads six hex digits. The limits are given as 7 and 3, larger first, and
    // both ends are allowed.
    long n = strtol(v.c_str() + 1, nullptr, 16);
    EXPECT_TRUE(n >= 3 && n <= 7) << v;
  }
}

TEST_F(NuvexWin, SyntaxErrors) {
  struct Case {
    std::vector<std::string> words;
    int code;
    const char* output;
    const char* result;
  };
  // No window is created in this test. argc includes the word "win", so "win bogus x" reports 3.
  // The last column keeps three outcomes apart: an empty result, the text "0", and kUnset where
  // the command stored nothing.
  const std::vector<Case> cases = {
      {{"win"}, NUVEX_ERROR, "win : Syntax is: win \n", ""},
      {{"win", "bogus", "x"}, NUVEX_ERROR, "win: Syntax error 'bogus' (argc:3)\r\n", kUnset},
      {{"win", "line", "1", "2", "3"}, NUVEX_ERROR, "win line: Syntax error (argc:5)\r\n", "0"},
      {{"win", "box", "1"}, NUVEX_ERROR, "win box: Syntax error (argc:3)\r\n", "0"},
      {{"win", "moveto", "1"}, NUVEX_ERROR, "win moveto: Syntax error (argc:3)\r\n", "0"},
      {{"win", "lineto"}, NUVEX_ERROR, "win lineto: Syntax error (argc:2)\r\n", "0"},
      {{"win", "circle", "1"}, NUVEX_ERROR, "win circle: Syntax error (argc:3)\r\n", "0"},
      {{"win", "gotoxy", "1"}, NUVEX_ERROR, "win gotoxy: Syntax error (argc:3)\r\n", ""},
      {{"win", "rect", "1", "2"}, NUVEX_ERROR, "win rect: Syntax error (argc:4)\r\n", ""},
      {{"win", "setpos", "1"}, NUVEX_ERROR, "win: Syntax error 'setpos' (argc=3)\r\n", kUnset},
      {{"win", "para", "1"}, NUVEX_ERROR, "win: Syntax error 'para' (argc:3)\r\n", kUnset},
      {{"win", "pset", "1"}, NUVEX_ERROR, "win: Syntax error 'pset' (argc:3)\r\n", kUnset},
      {{"win", "xpos"}, NUVEX_ERROR, "", "nuvex_win: Unknown error"},
      {{"win", "ellipse", "1"}, NUVEX_ERROR, "", "nuvex_win: Unknown error"},
      {{"win", "preview"}, NUVEX_ERROR, "", "nuvex_win: Unknown error"},
      {{"win", "puts"}, NUVEX_OK, "win puts: Syntax error (argc:2)\r\n", ""},
      // Without a window, drawing fails quietly.
      {{"win", "cls", "red"}, NUVEX_OK, "", kUnset},
      {{"win", "box", "1", "1", "5", "5"}, NUVEX_OK, "", "1"},
      {{"win", "close"}, NUVEX_OK, "", kUnset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : "(none)");
    Outcome r = call(p.win, c.words);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.result, c.result);
  }
}

TEST_F(NuvexWin, TerminalPresenterWritesOnlyChangedCells) {
  EnvGuard backend("NUVEX_WIN_BACKEND", "terminal");
  // Uses win() and not create(), because the escape sequences written by the command are needed.
  Outcome r = win("create -fullscreen");
  ASSERT_EQ(r.code, NUVEX_OK);
  EXPECT_NE(r.output.find("\x1b[?1049h"), std::string::npos);
  r = win("cls red");
  // A 24-bit background colour in decimal: 255;0;0 is red.
  EXPECT_NE(r.output.find("\x1b[48;2;255;0;0m"), std::string::npos);
  EXPECT_EQ(win("cls red").output, "");         // nothing changed
  r = win("rect 1 1 7 7 red 0 -fill #0000ff");  // the upper half of one cell
  // The cell now needs two colours, so blue is sent as the foreground for its upper half; the
  // sequence checked next moves the cursor to row 1, column 1.
  EXPECT_NE(r.output.find("\x1b[38;2;0;0;255m"), std::string::npos);
  EXPECT_NE(r.output.find("\x1b[1;1H"), std::string::npos);
  // A full repaint would be far longer, so this limit shows that only the touched part was sent.
  EXPECT_LT(r.output.size(), 80u);
  r = win("close");
  // Leaves the alternate screen that create switched to, which brings the user's earlier screen
  // back.
  EXPECT_NE(r.output.find("\x1b[?1049l"), std::string::npos);
}

// ---- console keys (what `snooze` reads) ---------------------------------------------
TEST_F(NuvexWin, ConsoleKeysAreReadOneAtATime) {
  // Two pipes link the processes: over ready the child says that its terminal is set up, over
  // report it sends the key codes back.
  int ready[2], report[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(report), 0);
  int master = -1;
  // The child's standard input becomes a new terminal and the parent holds the other end, so bytes
  // written to master arrive as if typed.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The terminal in character mode, so the keys are there at once.
    struct termios t;
    tcgetattr(0, &t);
    t.c_lflag &= ~tcflag_t(ICANON | ECHO);
    tcsetattr(0, TCSANOW, &t);
    char c = 'r';
    // Sent only after the mode change, so that nothing is typed while the terminal still collects
    // whole lines.
    if (write(ready[1], &c, 1) != 1) _exit(2);
    struct pollfd p {
      0, POLLIN, 0
    };
    poll(&p, 1, 5000);
    usleep(200000);  // let every byte arrive
    std::string keys;
    // Eight reads for seven keys: the last one must find nothing and return -1.
    for (int i = 0; i < 8; ++i) keys += std::to_string(L.nvxw_console_read_key()) + " ";
    if (write(report[1], keys.data(), keys.size()) != ssize_t(keys.size())) _exit(2);
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // program.
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const char typed[] = "ab\x1b[A\x1b[15~\xc3\xa9 \x1b";
  ASSERT_EQ(write(master, typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
  // The child holds the other copy of this end. With the parent's copy closed, the read loop below
  // ends as soon as the child exits.
  close(report[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = read(report[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  close(ready[0]);
  close(ready[1]);
  close(report[0]);
  // A, B, the up arrow, a function key (no code of its own, not Escape), the
  // lead byte of a two-byte character (its second byte goes with it), Space,
  // a lone Escape, then nothing.
  EXPECT_EQ(got, "65 66 38 0 195 32 27 -1 ");
}

// ---- rgb, ini, get_csidl, bellcode -------------------------------------------------
TEST_F(NuvexWin, Rgb) {
  struct Case {
    std::vector<std::string> words;
    const char* expected;
  };
  // Each number is written as at least two hex digits and the joined text is cut to six
  // characters. 300 gives "12c", so "00", "12c" and "01" make "0012c01", cut to "0012c0". A
  // negative number, a word or a missing one counts as 0.
  const std::vector<Case> cases = {
      {{"rgb", "255", "128", "0"}, "ff8000"}, {{"rgb"}, "000000"},
      {{"rgb", "-5", "300", "1"}, "0012c0"},  {{"rgb", "256", "0", "0"}, "100000"},
      {{"rgb", "x", "16"}, "001000"},
  };
  for (const Case& c : cases) {
    Outcome r = call(p.rgb, c.words);
    EXPECT_EQ(r.code, NUVEX_OK);
    EXPECT_EQ(r.result, c.expected);
  }
}

TEST_F(NuvexWin, IniReadRules) {
  TempDir d;
  std::string f = d.path + "/a.ini";
  // Long enough to show that a value is not cut at a small fixed line length.
  std::string long_value(5000, 'v');
  write_file(f,
             "top=1\r\n[Main]\r\nname = x\r\n  size=10 ; comment\r\nflag=Yes\r\noff=No\r\nodd=maybe\r\n"
             "long=" +
                 long_value + "\r\n[ Other ]\n\tsize=20\nlf=ok   \n");
  struct Case {
    std::vector<std::string> words;
    // Null stands for long_value, which is too long to write into the table.
    const char* expected;
  };
  // Section names match in any case and without the blanks inside the brackets. A comment after
  // ";" and trailing blanks are dropped from the value. The bool form turns Yes and No into 1 and
  // 0, stores nothing for other words and an empty text for a missing key.
  const std::vector<Case> cases = {
      {{"ini", "read", f, "main", "size"}, "10"},
      {{"ini", "read", f, "main", "name"}, ""},  // a space before "=" does not match
      {{"ini", "read", f, "main", "top"}, ""},   // keys before the first section are not in it
      {{"ini", "read", f, "main", "lf"}, ""},    // the next section ends the search
      {{"ini", "read", f, "other", "lf"}, "ok"},
      {{"ini", "read", f, "other", "size"}, ""},  // a tab is not skipped before the key
      {{"ini", "read", f, "main", "long"}, nullptr},
      {{"ini", "read", "bool", f, "main", "flag"}, "1"},
      {{"ini", "read", "BOOL", f, "main", "off"}, "0"},
      {{"ini", "read", "bool", f, "main", "odd"}, kUnset},
      {{"ini", "read", "bool", f, "main", "missing"}, ""},
      {{"ini", "read", d.path + "/none.ini", "main", "size"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    Outcome r = call(p.ini, c.words);
    EXPECT_EQ(r.code, NUVEX_OK);
    EXPECT_EQ(r.result, c.expected ? c.expected : long_value.c_str());
  }
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"ini"},
                                              {"ini", "read", f, "main"},
                                              {"ini", "write", f, "main", "k"},
                                              {"ini", "bogus", f, "a", "b", "c"}}) {
    Outcome r = call(p.ini, bad);
    EXPECT_EQ(r.code, NUVEX_ERROR);
    EXPECT_EQ(r.result, "0");
    EXPECT_EQ(r.output, "INI: Invalid command (Check syntax)\r\n");
  }
}

TEST_F(NuvexWin, IniWriteRoundTrip) {
  TempDir d;
  std::string f = d.path + "/w.ini";
  auto ini = [&](std::vector<std::string> w) { return call(p.ini, w).result; };
  EXPECT_EQ(ini({"ini", "write", f, "main", "key", "v1"}), "1");
  EXPECT_EQ(read_file(f), "[main]\r\nkey=v1\r\n");
  // The line is replaced where it stands and takes the new spelling of the key, while the section
  // header keeps its first spelling.
  EXPECT_EQ(ini({"ini", "write", f, "Main", "KEY", "v2"}), "1");  // same key, any case
  EXPECT_EQ(ini({"ini", "write", f, "main", "other", "o"}), "1");
  EXPECT_EQ(ini({"ini", "write", f, "second", "k", "s"}), "1");
  EXPECT_EQ(ini({"ini", "read", f, "main", "key"}), "v2");
  EXPECT_EQ(read_file(f), "[main]\r\nKEY=v2\r\nother=o\r\n[second]\r\nk=s\r\n");
  EXPECT_EQ(ini({"ini", "write", f, "main", "key", ""}), "1");  // deletes the key
  EXPECT_EQ(ini({"ini", "read", f, "main", "key"}), "");
  EXPECT_EQ(ini({"ini", "read", f, "main", "other"}), "o");
  EXPECT_EQ(ini({"ini", "write", f, "main", "", ""}), "1");  // deletes the section
  EXPECT_EQ(read_file(f), "[second]\r\nk=s\r\n");
  // The three refusals: an "=" inside the key, an empty section name and an empty file name.
  EXPECT_EQ(ini({"ini", "write", f, "main", "a=b", "v"}), "0");
  EXPECT_EQ(ini({"ini", "write", f, "", "k", "v"}), "0");
  EXPECT_EQ(ini({"ini", "write", "", "main", "k", "v"}), "0");

  // A file with bare line feeds keeps them.
  std::string g = d.path + "/lf.ini";
  write_file(g, "[a]\nx=1\n");
  EXPECT_EQ(ini({"ini", "write", g, "a", "y", "2"}), "1");
  EXPECT_EQ(read_file(g), "[a]\nx=1\ny=2\n");

  // Relative names are taken from the current folder.
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(d.path.c_str()), 0);
  // The folder "sub" does not exist, so the ".." has to be resolved in the text of the path before
  // the file is opened.
  EXPECT_EQ(ini({"ini", "write", "sub/../rel.ini", "s", "k", "v"}), "1");
  EXPECT_EQ(ini({"ini", "read", "rel.ini", "s", "k"}), "v");
  // The current folder belongs to the whole process, so it is put back before the temporary one is
  // removed.
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(read_file(d.path + "/rel.ini"), "[s]\r\nk=v\r\n");

  // Written by rename: no temporary file stays behind.
  int files = 0;
  if (DIR* dir = opendir(d.path.c_str())) {
    while (dirent* e = readdir(dir)) files += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
    closedir(dir);
  }
  // Exactly w.ini, lf.ini and rel.ini.
  EXPECT_EQ(files, 3);
}

TEST_F(NuvexWin, GetCsidl) {
  TempDir d;
  std::string home = d.path + "/home";
  mkdir(home.c_str(), 0700);
  mkdir((home + "/Documents").c_str(), 0700);
  // Home, data and config folders all point into the temporary one, so the answers do not depend
  // on the account that runs the test.
  EnvGuard h("HOME", home.c_str());
  EnvGuard data("XDG_DATA_HOME", (d.path + "/data").c_str());
  EnvGuard config("XDG_CONFIG_HOME", (d.path + "/config").c_str());
  auto csidl = [&](const char* n) { return call(p.get_csidl, {"get_csidl", n}).result; };
  EXPECT_EQ(csidl("5"), home + "/Documents");
  EXPECT_EQ(csidl("40"), home);
  EXPECT_EQ(csidl("28"), "");                   // does not exist yet
  // 32796 is 28 plus the flag 0x8000. The next line asks for plain 28 again and now finds the
  // folder.
  EXPECT_EQ(csidl("32796"), d.path + "/data");  // 0x801c: created on request
  EXPECT_EQ(csidl("28"), d.path + "/data");
  EXPECT_EQ(csidl("999"), "");  // no such folder
  // The user's own folder names.
  mkdir((d.path + "/config").c_str(), 0700);
  mkdir((home + "/Docs").c_str(), 0700);
  write_file(d.path + "/config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  // The same load answered with "Documents" above, so the names file is looked up again and not
  // remembered from the first call.
  EXPECT_EQ(csidl("5"), home + "/Docs");
  Outcome r = call(p.get_csidl, {"get_csidl"});
  EXPECT_EQ(r.code, NUVEX_ERROR);
  EXPECT_EQ(r.output, "get_csidl : Syntax is: get_csidl \n");
}

TEST_F(NuvexWin, Bellcode) {
  TempDir d;
  std::string wav = d.path + "/ding.wav";
  write_file(wav, "RIFF");
  Outcome r = call(p.bellcode, {"bellcode"});
  EXPECT_EQ(r.code, NUVEX_ERROR);
  EXPECT_EQ(r.output, "bellcode : Syntax is: bellcode \n");
  // With -nocomplain a missing file gives the result "0" and no error; without it the same call
  // fails and repeats its message on standard output.
  r = call(p.bellcode, {"bellcode", "1", d.path + "/missing.wav", "-nocomplain"});
  EXPECT_EQ(r.code, NUVEX_OK);
  EXPECT_EQ(r.result, "0");
  r = call(p.bellcode, {"bellcode", "1", d.path + "/missing.wav"});
  EXPECT_EQ(r.code, NUVEX_ERROR);
  std::string msg = "bellcode: File '" + d.path + "/missing.wav' not found";
  EXPECT_EQ(r.result, msg);
  EXPECT_EQ(r.output, msg + "\r\n");
  {
    // Nothing to play with: "0", at once.
    EnvGuard path("PATH", d.path.c_str());
    auto t0 = std::chrono::steady_clock::now();
    r = call(p.bellcode, {"bellcode", "2-1", wav});
    EXPECT_EQ(r.code, NUVEX_OK);
    EXPECT_EQ(r.result, "0");
    // Without a player the pauses are left out as well, which the short limit proves.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  }
  {
    // A player that works: one ring, then the pauses.
    std::string bin = d.path + "/bin";
    mkdir(bin.c_str(), 0700);
    write_file(bin + "/aplay", "#!/bin/sh\necho \"$@\" >> " + d.path + "/played\n");
    // write_file does not make the script executable, and it could not be started without this.
    chmod((bin + "/aplay").c_str(), 0700);
    // The folder with the script comes first, so it is found before any real aplay on the machine.
    EnvGuard path("PATH", (bin + ":/usr/bin:/bin").c_str());
    auto t0 = std::chrono::steady_clock::now();
    r = call(p.bellcode, {"bellcode", "1", wav});
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.result, "1");
    // The pauses add up to 4200 ms; the bound leaves some room for timer rounding.
    EXPECT_GE(ms, 4000);  // 400 + 300 + 3500
    // A single line shows that the player ran once, with -q ahead of the file name.
    EXPECT_EQ(read_file(d.path + "/played"), "-q " + wav + "\n");
  }
}

// ---- a real X window (needs a display, e.g. Xvfb) ---------------------------------
TEST_F(NuvexWin, X11Window) {
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
  EnvGuard backend("NUVEX_WIN_BACKEND", "x11");
  // DISPLAY may be set while no server answers, so the layer itself is asked which backend it
  // would use.
  if (strcmp(L.nvxw_backend_name(0), "x11") != 0) GTEST_SKIP() << "display not reachable";
  nvxw_hwnd h = create("-w 200 -h 120");
  ASSERT_NE(h, 0u);
  EXPECT_STREQ(L.nvxw_backend_name(h), "x11");
  win("cls red");
  // The last pixel of a canvas of 200 by 120, which shows that the fill reaches the far corner.
  EXPECT_EQ(pixel(h, 199, 119), 0xFF0000u);
  EXPECT_GE(atoi(win("width").result.c_str()), 200);
  // The server announces the window with an Expose: a WM_PAINT follows.
  bool painted = false;
  // The server answers in its own time, so this tries up to 100 times with 20 ms between, about
  // two seconds. "active" fetches the messages and -poll looks without using up the request.
  for (int i = 0; i < 100 && !painted; ++i) {
    win("active");
    painted = win("paint -poll").result == "1";
    if (!painted) usleep(20000);
  }
  EXPECT_TRUE(painted);

  // Preview: the window becomes a child of another and takes its size.
  ASSERT_TRUE(L.nvxw_register_class("NuvexWinTestParent", L.nvxw_def_window_proc));
  // The test owns this window and handles it with the layer's default procedure. Its size of 152
  // by 114 differs from the plug-in's window, so the change of size below cannot pass by chance.
  nvxw_hwnd parent = L.nvxw_create_window("NuvexWinTestParent", "parent", NVXW_WS_VISIBLE, 0, 0, 152, 114, 0);
  ASSERT_NE(parent, 0u);
  char id[32];
  // The handle is passed as hexadecimal text, so this also checks that "preview" accepts the 0x
  // form.
  snprintf(id, sizeof id, "0x%lx", parent);
  EXPECT_EQ(win(std::string("preview ") + id).result, "");
  // Fetched only after the preview call, since the canvas has changed size.
  const nvxw_canvas* c = L.nvxw_get_canvas(h);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->width, 152);
  EXPECT_EQ(c->height, 114);

  // A key from the server dismisses it (xdotool sends one when present).
  if (system("command -v xdotool >/dev/null 2>&1") == 0) {
    // The window is in preview mode by now, so a new ordinary one is made for the key test.
    win("close");
    h = create("-w 200 -h 120");
    win("active");
    // With this backend the handle is also the X window's id, so it can be given to xdotool
    // directly.
    std::string cmd = "xdotool key --window " + std::to_string(h) + " Escape 2>/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    bool gone = false;
    for (int i = 0; i < 150 && !gone; ++i) {
      gone = win("active").result == "0";
      if (!gone) usleep(20000);
    }
    EXPECT_TRUE(gone);
  }
  // Needed even after a dismissal, because the plug-in stays busy until "close". The parent goes
  // next and its class last, when no window uses it; the layer outlives this test and would
  // otherwise keep the class.
  win("close");
  L.nvxw_destroy_window(parent);
  L.nvxw_unregister_class("NuvexWinTestParent");
}

}  // namespace
