// Runs a table of script cases against the nuvex script runner.
//
// A case file holds many cases:
//
//   === name of the case
//   script lines ...
//   --- out
//   expected standard output, byte for byte ...
//   --- code 1
//
// In the expected output "<CR>" stands for a carriage return and a final
// "<NOEOL>" means the output does not end with a line feed. Blank lines at
// the end of a block only separate cases. "--- code N"
// is optional (default 0): the result code of the script. "--- exit N"
// checks the exit status of nuvex instead. "--- stdin" gives text for
// standard input. Lines before the first case and lines beginning with
// "#" right after "===" lines are comments.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Case {
  std::string name;
  int line = 0;
  std::string script;
  std::string expected;
  std::string stdin_text;
  bool has_out = false;
  int code = 0;
  int exit_status = -1;
};

std::string decode_expected(const std::string& block) {
  std::string out;
  for (size_t i = 0; i < block.size();) {
    if (block.compare(i, 4, "<CR>") == 0) {
      out.push_back('\r');
      i += 4;
    } else if (block.compare(i, 7, "<NOEOL>") == 0) {
      i += 7;
      if (i < block.size() && block[i] == '\n') i++;
    } else {
      out.push_back(block[i++]);
    }
  }
  return out;
}

std::vector<Case> parse(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<Case> cases;
  std::string line;
  int section = 0;  // 0 none, 1 script, 2 out, 3 stdin
  int n = 0;
  std::string out_block;
  auto finish = [&]() {
    if (cases.empty()) return;
    Case& c = cases.back();
    // Blank lines that separate cases are not part of the expected output.
    while (out_block.size() >= 2 && out_block.compare(out_block.size() - 2, 2, "\n\n") == 0) out_block.pop_back();
    if (out_block == "\n") out_block.clear();
    if (c.has_out) c.expected = decode_expected(out_block);
    out_block.clear();
  };
  while (std::getline(f, line)) {
    n++;
    if (line.rfind("=== ", 0) == 0) {
      finish();
      Case c;
      c.name = line.substr(4);
      c.line = n;
      cases.push_back(c);
      section = 1;
      continue;
    }
    if (cases.empty()) continue;
    Case& c = cases.back();
    if (line == "--- out") {
      section = 2;
      c.has_out = true;
      continue;
    }
    if (line == "--- stdin") {
      section = 3;
      continue;
    }
    if (line.rfind("--- code ", 0) == 0) {
      c.code = atoi(line.c_str() + 9);
      section = 0;
      continue;
    }
    if (line.rfind("--- exit ", 0) == 0) {
      c.exit_status = atoi(line.c_str() + 9);
      section = 0;
      continue;
    }
    if (section == 1) c.script += line + "\n";
    if (section == 2) out_block += line + "\n";
    if (section == 3) c.stdin_text += line + "\n";
  }
  finish();
  return cases;
}

std::string visible(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '\r')
      out += "<CR>";
    else
      out.push_back(ch);
  }
  return out;
}

// *status is the exit status, or the signal number when *signalled.
bool run_case(const char* nuvex, const Case& c, std::string* out, int* code, int* status, bool* signalled) {
  int out_pipe[2], code_pipe[2], in_pipe[2];
  // Close-on-exec everywhere: only the dup2 targets 0, 1 and 3 survive.
  if (pipe2(out_pipe, O_CLOEXEC) || pipe2(code_pipe, O_CLOEXEC) || pipe2(in_pipe, O_CLOEXEC)) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, code_pipe[1], 3);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  std::vector<std::string> env_store;
  std::vector<char*> envp;
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "NUVEX_CODE_FD=", 14) != 0 && strncmp(*e, "NUVEX_WIN_BACKEND=", 18) != 0) envp.push_back(*e);
  // Cases test script behaviour: windows stay off screen.
  env_store.reserve(2);
  env_store.push_back("NUVEX_CODE_FD=3");
  env_store.push_back("NUVEX_WIN_BACKEND=headless");
  envp.push_back(env_store[0].data());
  envp.push_back(env_store[1].data());
  envp.push_back(nullptr);
  std::string script = c.script;
  const char* argv[] = {nuvex, "-c", script.c_str(), nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, nuvex, &fa, nullptr, const_cast<char**>(argv), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out_pipe[1]);
  close(code_pipe[1]);
  close(in_pipe[0]);
  if (rc != 0) return false;
  if (!c.stdin_text.empty()) {
    ssize_t w = write(in_pipe[1], c.stdin_text.data(), c.stdin_text.size());
    (void)w;
  }
  close(in_pipe[1]);
  std::string code_text;
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {code_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0) {
    if (poll(fds, 2, 30000) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_fds--;
      } else {
        (i == 0 ? *out : code_text).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int wst = 0;
  waitpid(pid, &wst, 0);
  *signalled = WIFSIGNALED(wst);
  *status = WIFEXITED(wst) ? WEXITSTATUS(wst) : WIFSIGNALED(wst) ? WTERMSIG(wst) : -1;
  *code = code_text.empty() ? -1 : atoi(code_text.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: case_runner NUVEX FILE.cases\n");
    return 2;
  }
  std::vector<Case> cases = parse(argv[2]);
  int failed = 0;
  for (const Case& c : cases) {
    std::string out;
    int code = 0, status = 0;
    bool signalled = false;
    if (!run_case(argv[1], c, &out, &code, &status, &signalled)) {
      printf("FAIL %s:%d %s: could not run nuvex\n", argv[2], c.line, c.name.c_str());
      failed++;
      continue;
    }
    bool ok = true;
    std::string why;
    if (c.has_out && out != c.expected) {
      ok = false;
      why += "  expected output:\n" + visible(c.expected) + "\n  actual output:\n" + visible(out) + "\n";
    }
    if (c.exit_status >= 0) {
      if (signalled || status != c.exit_status) {
        ok = false;
        why += "  expected exit status " + std::to_string(c.exit_status) + ", got " + std::to_string(status) + "\n";
      }
    } else if (code != c.code) {
      ok = false;
      why += "  expected code " + std::to_string(c.code) + ", got " + std::to_string(code) + "\n";
    }
    if (signalled) {
      ok = false;
      why += "  nuvex ended by signal " + std::to_string(status) + "\n";
    }
    if (!ok) {
      printf("FAIL %s:%d %s\n%s", argv[2], c.line, c.name.c_str(), why.c_str());
      failed++;
    }
  }
  printf("%zu cases, %d failed\n", cases.size(), failed);
  return failed ? 1 : 0;
}
