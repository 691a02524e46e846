// The small commands of the plug-in: rgb, bellcode, get_csidl, and the
// exported entry of ini.
#include "plugins/nuvex_win/plugin.h"
#include "support/subcommand_table.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/program_search.h"

// Turns script words into results for four commands: hex colour text, a bell rung through an
// external player, a folder path looked up by number, and ini, which is handed on to ini_command.
// Apart from the colour command, each exported entry sets g_checkpoint, runs nuvex_init and
// catches every exception, so none crosses into the caller; the report then prints the last
// checkpoint reached. A bell pumps events between its rings, so g_playing turns away a second bell
// that arrives meanwhile.
extern char** environ;

namespace nuvex_win {
namespace {

// ---- bellcode -------------------------------------------------------------------
bool g_playing = false;  // a playback is running (the pump may call us again)

using progsearch::find_program;

// Starts the player with its standard streams on /dev/null and returns its process id, or -1 when
// the spawn fails. The caller owns the child and passes the id to stop_sound, which reaps it.
pid_t start_sound(const std::string& player, const std::string& file) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string quiet = "-q";
  std::vector<char*> args;
  // The argument array needs writable char pointers, so it points into these copies, which must
  // live until posix_spawn returns.
  std::string prog = player, f = file;
  args.push_back(prog.data());
  // The slash in the pattern keeps the option away from paplay: "/usr/bin/paplay" ends in
  // "paplay", not in "/aplay".
  if (player.size() >= 6 && player.compare(player.size() - 6, 6, "/aplay") == 0) args.push_back(quiet.data());
  args.push_back(f.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, player.c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Ends a playback; false when the player had failed on its own.
bool stop_sound(pid_t& pid) {
  if (pid <= 0) return true;
  int status = 0;
  bool ok = true;
  // WNOHANG separates a player that has already ended, whose exit status decides the result, from
  // one still running, which is cut off and still counts as played.
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r == pid) {
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  } else if (r == 0) {
    kill(pid, SIGTERM);
    // Waiting after the signal reaps the child, so no zombie is left; an interrupted wait is
    // simply repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }
  pid = -1;
  return ok;
}

// Rings the groups of a code; true when every ring could be played.
bool play_code(const char* code, const std::string& file) {
  // "3-2" gives the groups 3, 2, 0, 0: three rings, a pause, two rings, a pause. Groups after the
  // fourth are dropped, and a zero or negative group adds neither ring nor pause.
  int16_t groups[4] = {0, 0, 0, 0};
  int n = 0;
  std::string piece;
  for (const char* p = code;; ++p) {
    // The end of the text counts as a separator, so the last piece is stored before the loop
    // stops.
    if (*p == 0 || strchr("- ,./", *p)) {
      if (!piece.empty() && n < 4) groups[n++] = int16_t(read_long(piece.c_str()));
      piece.clear();
      if (*p == 0) break;
    } else {
      piece += *p;
    }
  }
  if (g_playing) return false;
  std::string player = find_program("aplay");
  if (player.empty()) player = find_program("paplay");
  if (player.empty()) return false;
  g_playing = true;
  bool ok = true;
  pid_t pid = -1;
  for (int g = 0; g < 4; ++g) {
    for (int i = 0; i < groups[g]; ++i) {
      // The previous ring is ended before the next one starts, so at most one child exists and pid
      // is the only one to reap.
      if (!stop_sound(pid)) ok = false;
      pid = start_sound(player, file);
      if (pid < 0) ok = false;
      timed_pump(400);
    }
    if (groups[g] > 0) timed_pump(300);
  }
  // The last ring gets a longer time to finish before it is stopped.
  timed_pump(3500);
  if (!stop_sound(pid)) ok = false;
  g_playing = false;
  return ok;
}

// Only bad syntax or a missing file without -nocomplain is an error. A playback that fails, or is
// refused because another one runs, returns NUVEX_OK with the result "0".
int bellcode(Interp* interp, int argc, char** argv) {
  set_result(interp, "");
  if (argc < 2) {
    out("%s %s: Syntax is: %s \n", argv[0], "", argv[0]);
    return NUVEX_ERROR;
  }
  bool nocomplain = false;
  for (int i = 2; i < argc; ++i)
    if (name_is(argv[i], "-nocomplain")) nocomplain = true;
  std::string file = argc > 2 ? argv[2] : "ding.wav";
  struct stat st;
  if (stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    if (nocomplain) {
      set_result(interp, "0");
      return NUVEX_OK;
    }
    std::string msg = format("%s: File '%s' not found", argv[0], file.c_str());
    set_result(interp, msg);
    out("%s\r\n", msg.c_str());
    return NUVEX_ERROR;
  }
  g_checkpoint = 2000;
  set_result(interp, play_code(argv[1], file) ? "1" : "0");
  return NUVEX_OK;
}

// ---- get_csidl -----------------------------------------------------------------
std::string home() {
  const char* h = getenv("HOME");
  if (h && *h) return h;
  struct passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

// A value that is not an absolute path is treated like an unset variable.
std::string xdg(const char* var, const char* fallback) {
  const char* v = getenv(var);
  if (v && v[0] == '/') return v;
  return home() + "/" + fallback;
}

// A folder from user-dirs.dirs (XDG_DOCUMENTS_DIR="$HOME/Documents"), or
// home/fallback.
std::string user_dir(const char* key, const char* fallback) {
  std::string file = xdg("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs";
  if (FILE* f = fopen(file.c_str(), "r")) {
    std::string line, found;
    int c;
    std::string want = std::string(key) + "=";
    while (true) {
      line.clear();
      while ((c = getc(f)) != EOF && c != '\n') line += char(c);
      size_t s = line.find_first_not_of(" \t");
      if (s != std::string::npos && line.compare(s, want.size(), want) == 0) {
        std::string v = line.substr(s + want.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (v.compare(0, 5, "$HOME") == 0) v = home() + v.substr(5);
        // The search goes on after a match, so the last usable line for the key wins; relative
        // values are passed over.
        if (!v.empty() && v[0] == '/') found = v;
      }
      // Tested after the line is handled, so a last line without a newline still counts.
      if (c == EOF) break;
    }
    fclose(f);
    if (!found.empty()) return found;
  }
  return home() + "/" + fallback;
}

// Maps the low byte of the folder number to a path without checking that it exists. Numbers not
// listed give an empty string, which get_csidl passes on as an empty result.
std::string csidl_path(int folder) {
  switch (folder) {
    case 0x00:  // desktop
    case 0x10: return user_dir("XDG_DESKTOP_DIR", "Desktop");
    case 0x02:  // programs
    case 0x0B: return xdg("XDG_DATA_HOME", ".local/share") + "/applications";
    case 0x05: return user_dir("XDG_DOCUMENTS_DIR", "Documents");
    case 0x07: return xdg("XDG_CONFIG_HOME", ".config") + "/autostart";
    case 0x0D: return user_dir("XDG_MUSIC_DIR", "Music");
    case 0x0E: return user_dir("XDG_VIDEOS_DIR", "Videos");
    case 0x14: return xdg("XDG_DATA_HOME", ".local/share") + "/fonts";
    case 0x15: return user_dir("XDG_TEMPLATES_DIR", "Templates");
    case 0x16:
    case 0x17: return "/usr/share/applications";
    case 0x18: return "/etc/xdg/autostart";
    case 0x1A: return xdg("XDG_CONFIG_HOME", ".config");
    case 0x1C: return xdg("XDG_DATA_HOME", ".local/share");
    case 0x20: return xdg("XDG_CACHE_HOME", ".cache");
    case 0x23: {
      const char* dirs = getenv("XDG_DATA_DIRS");
      std::string first = dirs ? std::string(dirs).substr(0, std::string(dirs).find(':')) : "";
      return first.size() > 1 && first[0] == '/' ? first : "/usr/local/share";
    }
    case 0x26: return "/opt";
    case 0x27: return user_dir("XDG_PICTURES_DIR", "Pictures");
    case 0x28: return home();
    default: return std::string();
  }
}

// Creates each leading part in turn: "/a/b" makes "/a", then "/a/b". Parts that exist already are
// no failure.
bool make_dirs(const std::string& path) {
  std::string cur;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i + 1);
    if (j == std::string::npos) j = path.size();
    cur = path.substr(0, j);
    if (!cur.empty() && mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return false;
    i = j;
  }
  return true;
}

int get_csidl(Interp* interp, int argc, char** argv) {
  if (argc < 2) {
    out("%s %s: Syntax is: %s \n", argv[0], "", argv[0]);
    return NUVEX_ERROR;
  }
  g_checkpoint = 2500;
  // The low byte picks the folder and the high bits are flags: 32773 is 0x8005, so folder 0x05 is
  // created if needed.
  unsigned int n = unsigned(uint16_t(read_long(argv[1])));
  std::string path = csidl_path(int(n & 0xFF));
  if (!path.empty()) {
    if (n & 0x8000) make_dirs(path);  // CSIDL_FLAG_CREATE
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // With 0x4000 the path is returned unverified. Without it this test also covers a failed
    // make_dirs, whose own result is not used.
    if (!exists && !(n & 0x4000)) path.clear();  // the shell answers only for folders that exist
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  set_result(interp, path);
  return NUVEX_OK;
}

}  // namespace
}  // namespace nuvex_win

using namespace nuvex_win;

NVX_EXPORT int mantuCommandRGB(void* interp, int argc, char** argv, void*) {
  Interp* ip = static_cast<Interp*>(interp);
  long v[3] = {0, 0, 0};
  for (int i = 0; i < 3 && i + 1 < argc; ++i) v[i] = std::max(read_long(argv[i + 1]), 0L);
  // Two digits are a minimum, not a limit: 255 128 0 gives "ff8000", but 300 0 0 gives "12c0000",
  // which is then cut to "12c000".
  std::string s = format("%2.2x%2.2x%2.2x", unsigned(v[0]), unsigned(v[1]), unsigned(v[2]));
  s.resize(std::min<size_t>(s.size(), 6));
  set_result(ip, s);
  return NUVEX_OK;
}

NVX_EXPORT int mantuCommandBellcode(void* interp, int argc, char** argv, void*) {
  Interp* ip = static_cast<Interp*>(interp);
  g_checkpoint = 1;
  try {
    if (nuvex_init(ip)) return NUVEX_ERROR;
    return bellcode(ip, argc, argv);
  } catch (...) {}
  // The exception skipped the reset in play_code; without this line every later bell would be
  // refused.
  g_playing = false;
  out("nuvex_win: Exception near line %li\r\n", g_checkpoint);
  set_result(ip, "bellcode: Exception in nuvex_win.dll");
  return NUVEX_ERROR;
}

NVX_EXPORT int mantuGetCSIDL(void* interp, int argc, char** argv, void*) {
  Interp* ip = static_cast<Interp*>(interp);
  g_checkpoint = 1;
  try {
    if (nuvex_init(ip)) return NUVEX_ERROR;
    return get_csidl(ip, argc, argv);
  } catch (...) {}
  out("nuvex_win: Exception near line %li\n", g_checkpoint);
  set_result(ip, "get_profile_dir: Exception in nuvex_win.dll");
  return NUVEX_ERROR;
}

NVX_EXPORT int mantuINI(void* interp, int argc, char** argv, void*) {
  Interp* ip = static_cast<Interp*>(interp);
  g_checkpoint = 1;
  try {
    if (nuvex_init(ip)) return NUVEX_ERROR;
    return ini_command(ip, argc, argv);
  } catch (...) {}
  out("INI: Exception at line %li\r\n", g_checkpoint);
  set_result(ip, "0");
  return NUVEX_ERROR;
}
