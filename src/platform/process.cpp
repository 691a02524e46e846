#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/console.h"

extern char** environ;

namespace proc {

bool run_shell(const std::string& line, int* exit_code) {
  const char* shell = getenv("COMSPEC");
  if (!shell || !*shell) shell = "/bin/sh";
  std::vector<char*> argv;
  std::string s0 = shell, s1 = "-c", s2 = line;
  argv.push_back(s0.data());
  if (!line.empty()) {
    argv.push_back(s1.data());
    argv.push_back(s2.data());
  }
  argv.push_back(nullptr);
  con::flush();
  pid_t pid;
  if (posix_spawn(&pid, shell, nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  if (WIFEXITED(status)) {
    *exit_code = WEXITSTATUS(status);
    // The shell answers 127 when the command itself could not be found.
    return true;
  }
  *exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
  return true;
}

}  // namespace proc
