// Runs a table of script cases against the nuvex script runner.
//
// A case file holds many cases:
//
//   === name of the case
//   # comment lines (only directly after the "===" line)
//   script lines ...
//   --- out
//   expected standard output, byte for byte ...
//   --- err
//   expected standard error, byte for byte ...
//   --- code 1
//
// In the expected output and error "<CR>" stands for a carriage return and
// a final "<NOEOL>" means the text does not end with a line feed. Blank
// lines at the end of a block only separate cases. "--- out" and "--- err"
// are optional; a stream without its section is not checked. "--- code N"
// is optional (default 0): the result code of the script. "--- exit N"
// checks the exit status of nuvex (and then the result code only when
// "--- code" is given too). "--- stdin" gives text for standard input.
// Lines before the first case are comments. Any other line beginning with
// "--- " is an error in the case file, reported with its line number.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
  std::string expected_err;
  std::string stdin_text;
  bool has_out = false;
  bool has_err = false;
  bool has_code = false;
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

// Blank lines that separate cases are not part of an expected text.
std::string finish_block(std::string block) {
  while (block.size() >= 2 && block.compare(block.size() - 2, 2, "\n\n") == 0) block.pop_back();
  if (block == "\n") block.clear();
  return decode_expected(block);
}

// A whole decimal number (optionally negative) or false.
bool read_number(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < -1000000 || v > 1000000) return false;
  *value = static_cast<int>(v);
  return true;
}

// Reads a case file; false (with `error` set to "LINE: why") when the file
// holds a line the format does not know.
bool parse(const std::string& path, std::vector<Case>* cases, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *error = "0: cannot open the file";
    return false;
  }
  std::string line;
  enum Section { kNone, kComment, kScript, kOut, kErr, kStdin } section = kNone;
  int n = 0;
  std::string out_block, err_block;
  auto finish = [&]() {
    if (cases->empty()) return;
    Case& c = cases->back();
    if (c.has_out) c.expected = finish_block(out_block);
    if (c.has_err) c.expected_err = finish_block(err_block);
    out_block.clear();
    err_block.clear();
  };
  auto fail = [&](const std::string& why) {
    *error = std::to_string(n) + ": " + why;
    return false;
  };
  while (std::getline(f, line)) {
    n++;
    if (line.rfind("=== ", 0) == 0) {
      finish();
      Case c;
      c.name = line.substr(4);
      c.line = n;
      cases->push_back(c);
      section = kComment;
      continue;
    }
    if (cases->empty()) continue;
    Case& c = cases->back();
    if (line.rfind("--- ", 0) == 0) {
      std::string word = line.substr(4);
      std::string arg;
      size_t blank = word.find(' ');
      if (blank != std::string::npos) {
        arg = word.substr(blank + 1);
        word.resize(blank);
      }
      bool takes_number = word == "code" || word == "exit";
      if (takes_number != !arg.empty() && (takes_number || word == "out" || word == "err" || word == "stdin"))
        return fail("'" + line + "' " + (takes_number ? "needs a number" : "takes no words"));
      if (word == "out" || word == "err") {
        bool& seen = word == "out" ? c.has_out : c.has_err;
        if (seen) return fail("a second '" + line + "' in the case");
        seen = true;
        section = word == "out" ? kOut : kErr;
      } else if (word == "stdin") {
        section = kStdin;
      } else if (takes_number) {
        int v = 0;
        if (!read_number(arg, &v)) return fail("'" + line + "' needs a number");
        if (word == "code") {
          c.code = v;
          c.has_code = true;
        } else {
          c.exit_status = v;
        }
        section = kNone;
      } else {
        return fail("unknown section line '" + line + "'");
      }
      continue;
    }
    if (section == kComment) {
      if (!line.empty() && line[0] == '#') continue;
      section = kScript;
    }
    if (section == kScript) c.script += line + "\n";
    if (section == kOut) out_block += line + "\n";
    if (section == kErr) err_block += line + "\n";
    if (section == kStdin) c.stdin_text += line + "\n";
  }
  finish();
  return true;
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

struct Outcome {
  std::string out;
  std::string err;
  int code = -1;
  int status = 0;  // the exit status, or the signal number when signalled
  bool signalled = false;
};

bool run_case(const char* nuvex, const Case& c, Outcome* r) {
  int out_pipe[2], err_pipe[2], code_pipe[2], in_pipe[2];
  // Close-on-exec everywhere: only the dup2 targets 0, 1, 2 and 3 survive.
  if (pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC) || pipe2(code_pipe, O_CLOEXEC) ||
      pipe2(in_pipe, O_CLOEXEC))
    return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_adddup2(&fa, code_pipe[1], 3);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  std::vector<std::string> env_store;
  std::vector<char*> envp;
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "NUVEX_CODE_FD=", 14) != 0 && strncmp(*e, "NUVEX_WIN_BACKEND=", 18) != 0 &&
        strncmp(*e, "NUVEX_EOL=", 10) != 0)
      envp.push_back(*e);
  // Cases test script behaviour: windows stay off screen.
  env_store.reserve(2);
  env_store.push_back("NUVEX_CODE_FD=3");
  env_store.push_back("NUVEX_WIN_BACKEND=headless");
  envp.push_back(env_store[0].data());
  envp.push_back(env_store[1].data());
  envp.push_back(nullptr);
  std::string script = c.script;
  const char* argv[] = {nuvex, "-c", script.c_str(), nullptr};
  // The runner ignores SIGPIPE (a script may end before it reads its
  // input); nuvex gets the default action back.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &pipe_only);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int rc = posix_spawn(&pid, nuvex, &fa, &attr, const_cast<char**>(argv), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(code_pipe[1]);
  close(in_pipe[0]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(code_pipe[0]);
    close(in_pipe[1]);
    return false;
  }
  if (!c.stdin_text.empty()) {
    ssize_t w = write(in_pipe[1], c.stdin_text.data(), c.stdin_text.size());
    (void)w;
  }
  close(in_pipe[1]);
  std::string code_text;
  std::string* sinks[3] = {&r->out, &r->err, &code_text};
  struct pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {code_pipe[0], POLLIN, 0}};
  int open_fds = 3;
  char buf[4096];
  while (open_fds > 0) {
    if (poll(fds, 3, 30000) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 3; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_fds--;
      } else {
        sinks[i]->append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (auto& p : fds)
    if (p.fd >= 0) close(p.fd);
  int wst = 0;
  waitpid(pid, &wst, 0);
  r->signalled = WIFSIGNALED(wst);
  r->status = WIFEXITED(wst) ? WEXITSTATUS(wst) : WIFSIGNALED(wst) ? WTERMSIG(wst) : -1;
  r->code = code_text.empty() ? -1 : atoi(code_text.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: case_runner NUVEX FILE.cases\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  std::vector<Case> cases;
  std::string error;
  if (!parse(argv[2], &cases, &error)) {
    printf("case file error %s:%s\n", argv[2], error.c_str());
    return 2;
  }
  int failed = 0;
  for (const Case& c : cases) {
    Outcome r;
    if (!run_case(argv[1], c, &r)) {
      printf("FAIL %s:%d %s: could not run nuvex\n", argv[2], c.line, c.name.c_str());
      failed++;
      continue;
    }
    bool ok = true;
    std::string why;
    if (c.has_out && r.out != c.expected) {
      ok = false;
      why += "  expected output:\n" + visible(c.expected) + "\n  actual output:\n" + visible(r.out) + "\n";
    }
    if (c.has_err && r.err != c.expected_err) {
      ok = false;
      why +=
          "  expected error output:\n" + visible(c.expected_err) + "\n  actual error output:\n" + visible(r.err) + "\n";
    }
    if (c.exit_status >= 0 && (r.signalled || r.status != c.exit_status)) {
      ok = false;
      why += "  expected exit status " + std::to_string(c.exit_status) + ", got " + std::to_string(r.status) + "\n";
    }
    if ((c.exit_status < 0 || c.has_code) && r.code != c.code) {
      ok = false;
      why += "  expected code " + std::to_string(c.code) + ", got " + std::to_string(r.code) + "\n";
    }
    if (r.signalled) {
      ok = false;
      why += "  nuvex ended by signal " + std::to_string(r.status) + "\n";
    }
    if (!ok) {
      printf("FAIL %s:%d %s\n%s", argv[2], c.line, c.name.c_str(), why.c_str());
      failed++;
    }
  }
  printf("%zu cases, %d failed\n", cases.size(), failed);
  return failed ? 1 : 0;
}
