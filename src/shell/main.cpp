// nuvex: runs a script file, a script given on the command line, or a
// script read from standard input.
//
//   nuvex FILE [WORD ...]
//   nuvex -c SCRIPT [WORD ...]
//   nuvex -
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "interp/interp.h"
#include "session/session.h"
#include "platform/big_stack.h"
#include "platform/console.h"
#include "preprocess/loading.h"

namespace {

void usage() {
  fputs("usage: nuvex FILE [WORD ...]\n       nuvex -c SCRIPT [WORD ...]\n       nuvex - [WORD ...]\n", stderr);
}

bool read_all(std::istream& in, std::string* out) {
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return !in.bad();
}

}  // namespace

struct Args {
  int argc;
  char** argv;
};

int shell_main(int argc, char** argv);

int main(int argc, char** argv) {
  Args a{argc, argv};
  return run_on_big_stack([](void* p) { return shell_main(static_cast<Args*>(p)->argc, static_cast<Args*>(p)->argv); }, &a);
}

int shell_main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  std::string script;
  std::vector<char*> words;
  words.push_back(argv[0]);
  int rest = 2;
  if (!strcmp(argv[1], "-c")) {
    if (argc < 3) {
      usage();
      return 2;
    }
    script = argv[2];
    rest = 3;
  } else if (!strcmp(argv[1], "-")) {
    read_all(std::cin, &script);
  } else {
    std::ifstream f(argv[1], std::ios::binary);
    if (!f) {
      fprintf(stderr, "nuvex: cannot open '%s': %s\n", argv[1], strerror(errno));
      return 2;
    }
    read_all(f, &script);
  }
  for (int i = rest; i < argc; i++) words.push_back(argv[i]);
  session_prepare_platform();
  Interp* interp = session_create(static_cast<int>(words.size()), words.data());
  // A script file is prepared as `source` prepares it; -c and - run as given.
  bool from_file = rest == 2 && strcmp(argv[1], "-") != 0;
  int code = from_file ? run_script_file(interp, argv[1], script) : session_run_script(interp, script);
  // Report the script's result code to a test harness that asked for it.
  if (const char* fd = getenv("NUVEX_CODE_FD")) {
    char line[32];
    int n = snprintf(line, sizeof line, "%d\n", code);
    if (write(atoi(fd), line, static_cast<size_t>(n)) < 0) {
    }
  }
  con::flush();
  int status = interp->exit_status >= 0 ? interp->exit_status : code == RC_ERROR ? 1 : 0;
  // The interpreter goes away with everything it holds, its pools included,
  // so a leak checker sees no block left behind.
  interp_destroy(interp);
  delete interp;
  return status;
}
