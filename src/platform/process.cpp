/*
 * Starts child programs with posix_spawn and answers queries about processes, environment
 * variables and accounts. Each launcher builds a null-terminated argv over strings it keeps alive
 * itself, flushes the console, spawns, and then waits for the child it created. The spawn
 * functions return their error code instead of setting errno, so that code goes straight to
 * syserr::record, while calls that do set errno use record_errno.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/console.h"
#include "platform/last_error.h"

extern char** environ;

namespace proc {

namespace {

const char* shell_program() {
  const char* shell = getenv("COMSPEC");
  return shell && *shell ? shell : "/bin/sh";
}

// The returned pointers refer to s0, s1 and s2, so the caller must keep those strings alive and
// unchanged until the spawn is done. The line "ls -l" gives shell, "-c", "ls -l", null; an empty
// line gives just shell, null.
std::vector<char*> shell_argv(std::string& s0, std::string& s1, std::string& s2, const std::string& line) {
  s0 = shell_program();
  s1 = "-c";
  s2 = line;
  std::vector<char*> argv{s0.data()};
  if (!line.empty()) {
    argv.push_back(s1.data());
    argv.push_back(s2.data());
  }
  argv.push_back(nullptr);
  return argv;
}

// The result points into args, which must outlive it and stay unmodified; callers pass their own
// copy because argv needs writable characters.
std::vector<char*> c_argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Wait for a child; its exit status (128 + signal when killed).
int wait_status(pid_t pid) {
  int status = 0;
  // A signal handler installed without SA_RESTART makes waitpid fail with EINTR while the child
  // still runs, so the wait is repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child that exits with 3 gives 3; one killed by signal 9 gives 137.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// One "Name:  value kB" line of /proc/<pid>/status in bytes; -1 when absent.
int64_t status_kb_line(const std::string& file, const char* key) {
  std::ifstream f(file);
  if (!f) return -1;
  std::string line;
  size_t n = strlen(key);
  while (std::getline(f, line)) {
    // Requiring the colon right after the key keeps a longer name with the same beginning from
    // matching. "VmRSS:  2048 kB" gives 2048 * 1024 = 2097152, as strtoll skips the blanks and
    // stops before the unit.
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') {
      return static_cast<int64_t>(strtoll(line.c_str() + n + 1, nullptr, 10)) * 1024;
    }
  }
  return -1;
}

}  // namespace

bool run_shell(const std::string& line, int* exit_code) {
  std::string s0, s1, s2;
  std::vector<char*> argv = shell_argv(s0, s1, s2, line);
  con::flush();
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    syserr::record(rc);
    return false;
  }
  int status = wait_status(pid);
  if (status < 0) return false;
  *exit_code = status;
  return true;
}

bool run_shell_waiting(const std::string& line, const std::function<void()>& while_waiting) {
  std::string s0, s1, s2;
  std::vector<char*> argv = shell_argv(s0, s1, s2, line);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Otherwise the shell would take the rest of our redirected input as its commands.
  if (line.empty() && !isatty(0)) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  con::flush();
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    syserr::record(rc);
    return false;
  }
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // WNOHANG gives 0 while the child runs. An error other than EINTR also ends the loop, since no
    // later call could report this child.
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (while_waiting) while_waiting();
    usleep(10000);
  }
  return true;
}

bool spawn_capture(const std::vector<std::string>& args_in, const std::function<void(std::string_view)>& on_output,
                   int* exit_code) {
  if (args_in.empty()) {
    syserr::record(ENOENT);
    return false;
  }
  std::vector<std::string> args = args_in;
  std::vector<char*> argv = c_argv(args);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    syserr::record_errno();
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // dup2 clears close-on-exec on the copies, so the child keeps the pipe as 1 and 2 while both
  // original descriptors close at exec.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  con::flush();
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // Our write end must be closed before reading, or the read loop would never see end of file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    syserr::record(rc);
    return false;
  }
  char buf[4096];
  // The pipe is drained before the wait, because a child blocked on a full pipe would never exit.
  // End of file comes only when every process holding the write end has closed it.
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (on_output) on_output(std::string_view(buf, static_cast<size_t>(n)));
  }
  close(fds[0]);
  int status = wait_status(pid);
  if (exit_code) *exit_code = status;
  return true;
}

bool spawn_detached(const std::vector<std::string>& args_in) {
  if (args_in.empty()) {
    syserr::record(ENOENT);
    return false;
  }
  std::vector<std::string> args = args_in;
  std::vector<char*> argv = c_argv(args);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered after the program's own pid, so a terminal Ctrl-C aimed at
  // our group does not reach it.
  posix_spawnattr_setpgroup(&attr, 0);
  con::flush();
  pid_t mid = fork();
  if (mid < 0) {
    syserr::record_errno();
    posix_spawnattr_destroy(&attr);
    return false;
  }
  if (mid == 0) {
    // The intermediate: start the program, tell how it went, end at once so
    // the program is handed to init.
    // It keeps the standard handles only: no pipe of ours stays open for
    // as long as it runs.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
    // The exit status carries the spawn error to the parent: ENOENT (2) leaves as 2 and is
    // recorded there as 2. A code whose low byte is zero becomes 1 so that it cannot pass for
    // success. _exit skips exit handlers and stdio buffers inherited through fork.
    _exit(rc == 0 ? 0 : (rc & 0xFF ? rc & 0xFF : 1));
  }
  posix_spawnattr_destroy(&attr);
  int status = wait_status(mid);
  if (status != 0) {
    syserr::record(status > 0 ? status : ECHILD);
    return false;
  }
  return true;
}

uint64_t process_id() { return static_cast<uint64_t>(getpid()); }
uint64_t thread_id() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

bool get_env(const std::string& name, std::string* value) {
  const char* v = getenv(name.c_str());
  if (!v) return false;
  *value = v;
  return true;
}

bool set_env(const std::string& name, const std::string& value) {
  if (setenv(name.c_str(), value.c_str(), 1) != 0) {
    syserr::record_errno();
    return false;
  }
  return true;
}

bool account_sid(const std::string& account, std::string* sid) {
  std::string buf(1024, '\0');
  struct passwd pw, *found = nullptr;
  for (;;) {
    int rc = getpwnam_r(account.c_str(), &pw, buf.data(), buf.size(), &found);
    // ERANGE means the buffer is too small for the entry's strings, so the lookup is repeated with
    // twice the room.
    if (rc == ERANGE) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || !found) {
      // An unknown account returns 0 with a null result, hence the substitute ENOENT.
      syserr::record(rc ? rc : ENOENT);
      return false;
    }
    break;
  }
  *sid = "S-1-22-1-" + std::to_string(found->pw_uid);
  return true;
}

bool is_root() { return geteuid() == 0; }

int64_t resident_bytes(uint64_t pid) {
  int64_t v = status_kb_line("/proc/" + std::to_string(pid) + "/status", "VmRSS");
  // A process without a VmRSS line, such as a kernel thread, ends here just like a missing one.
  if (v < 0) {
    syserr::record(ESRCH);
    return -3;
  }
  return v;
}

uint64_t peak_resident_bytes() {
  int64_t v = status_kb_line("/proc/self/status", "VmHWM");
  return v < 0 ? 0 : static_cast<uint64_t>(v);
}

}  // namespace proc
