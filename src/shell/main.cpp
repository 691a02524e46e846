// nuvex: runs a script file, a script given on the command line, or a
// script read from standard input; with no words on a terminal, an
// interactive prompt.
//
//   nuvex [OPTION ...] FILE [WORD ...]
//   nuvex [OPTION ...] -c SCRIPT [WORD ...]
//   nuvex [OPTION ...] - [WORD ...]
//   nuvex [OPTION ...]
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "interp/errors.h"
#include "interp/interp.h"
#include "platform/big_stack.h"
#include "platform/console.h"
#include "preprocess/loading.h"
#include "session/session.h"
#include "shell/prompt.h"
#include "shell/status.h"

namespace {

constexpr const char* kUsage =
    "usage: nuvex [OPTION ...] FILE [WORD ...]   run a script file\n"
    "       nuvex [OPTION ...] -c SCRIPT [WORD ...]\n"
    "       nuvex [OPTION ...] - [WORD ...]      read the script from standard input\n"
    "       nuvex [OPTION ...]                   interactive prompt on a terminal\n";

constexpr const char* kOptions =
    "options:\n"
    "  --lf        write LF where the interpreter writes CR LF (also NUVEX_EOL=lf)\n"
    "  --help      show this text\n"
    "  --version   show the interpreter's version\n"
    "  --          end of options: the next word is the script file\n";

int usage_error(const char* why, const char* word) {
  fprintf(stderr, "nuvex: %s '%s'\n%s", why, word, kUsage);
  return 2;
}

bool read_all(std::istream& in, std::string* out) {
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return !in.bad();
}

// Tell a test harness that asked for it the script's result code.
void report_code(int code) {
  const char* fd = getenv("NUVEX_CODE_FD");
  if (!fd) return;
  char line[32];
  int n = snprintf(line, sizeof line, "%d\n", code);
  if (write(atoi(fd), line, static_cast<size_t>(n)) < 0) {
    // The harness went away; nothing to tell.
  }
}

int shell_main(int argc, char** argv);

struct Args {
  int argc;
  char** argv;
};

}  // namespace

int main(int argc, char** argv) {
  Args a{argc, argv};
  return run_on_big_stack([](void* p) { return shell_main(static_cast<Args*>(p)->argc, static_cast<Args*>(p)->argv); },
                          &a);
}

namespace {

enum class Source { file, command, standard_input, prompt };

int shell_main(int argc, char** argv) {
  bool lf = false;
  bool after_dashes = false;
  if (const char* eol = getenv("NUVEX_EOL")) lf = strcmp(eol, "lf") == 0;
  int i = 1;
  for (; i < argc; i++) {
    const char* w = argv[i];
    if (strcmp(w, "--") == 0) {
      after_dashes = true;
      i++;
      if (i == argc) {
        fputs("nuvex: '--' must be followed by a script file\n", stderr);
        fputs(kUsage, stderr);
        return 2;
      }
      break;
    }
    if (w[0] != '-' || strcmp(w, "-") == 0 || strcmp(w, "-c") == 0) break;
    if (strcmp(w, "--help") == 0) {
      fputs(kUsage, stdout);
      fputs(kOptions, stdout);
      return 0;
    }
    if (strcmp(w, "--version") == 0) {
      printf("nuvex %s\n", kNuvexVersion);
      return 0;
    }
    if (strcmp(w, "--lf") == 0) {
      lf = true;
      continue;
    }
    return usage_error("unknown option", w);
  }

  Source source = Source::file;
  std::string script;
  const char* script_name = nullptr;
  int rest = i + 1;
  if (i == argc) {
    source = isatty(0) ? Source::prompt : Source::standard_input;
    rest = argc;
  } else if (after_dashes) {
    script_name = argv[i];
  } else if (strcmp(argv[i], "-c") == 0) {
    if (i + 1 == argc) return usage_error("missing script after", "-c");
    source = Source::command;
    script = argv[i + 1];
    script_name = "-c";
    rest = i + 2;
  } else if (strcmp(argv[i], "-") == 0) {
    source = Source::standard_input;
  } else {
    script_name = argv[i];
  }
  if (source == Source::standard_input) {
    read_all(std::cin, &script);
    script_name = "-";
  } else if (source == Source::file) {
    std::ifstream f(script_name, std::ios::binary);
    if (!f) {
      fprintf(stderr, "nuvex: cannot open '%s': %s\n", script_name, strerror(errno));
      return 2;
    }
    read_all(f, &script);
  }

  std::vector<char*> words;
  words.push_back(argv[0]);
  for (int k = rest; k < argc; k++) words.push_back(argv[k]);
  session_prepare_platform();
  if (lf) con::set_lf_line_ends(true);
  Interp* interp = session_create(static_cast<int>(words.size()), words.data());
  if (source == Source::prompt) return run_prompt(interp);
  interp->source_name = script_name;
  error_location_clear(interp);

  // A script file is prepared as `source` prepares it, and not run when
  // preparation rejects it; -c and - run the text as `eval` does.
  bool rejected = false;
  int code = source == Source::file ? run_script_file(interp, script_name, script, &rejected)
                                    : session_run_script(interp, script);
  report_code(code);
  int status = script_exit_status(interp, code);
  if (status == 1 && (code == RC_ERROR || code == RC_STOP) && !rejected) report_failure_location(interp);
  con::flush();
  // The interpreter goes away with everything it holds, its pools included,
  // so a leak checker sees no block left behind.
  interp_destroy(interp);
  delete interp;
  return status;
}

}  // namespace
