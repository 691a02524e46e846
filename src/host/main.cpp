// lumarine: the screen-saver host. Checks its words, creates the
// interpreter, prepares the embedded script and runs it.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/embedded_script.h"
#include "host/help.h"
#include "interp/interp.h"
#include "session/session.h"
#include "platform/big_stack.h"
#include "platform/console.h"
#include "platform/paths.h"

namespace {

constexpr int kMaxPositional = 10;

// The settings folder under the local application-data folder; failures are
// ignored.
void make_settings_folder() {
  std::string dir = paths::local_app_data();
  if (dir.empty()) return;
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  dir += "lumarine/";
  paths::make_dirs(dir);
}

void say(const char* text) {
  con::write(text);
  con::flush();
}

int host_main(int argc, char** argv);

struct Args {
  int argc;
  char** argv;
};

}  // namespace

int main(int argc, char** argv) {
  Args a{argc, argv};
  return run_on_big_stack([](void* p) { return host_main(static_cast<Args*>(p)->argc, static_cast<Args*>(p)->argv); }, &a);
}

namespace {

int host_main(int argc, char** argv) {
  session_prepare_platform();
  bool echo = false;
  for (int i = 1; i < argc; i++)
    if (strcasecmp(argv[i], "/echo") == 0) echo = true;
  int positional = 0;
  for (int i = 1; i < argc; i++) {
    const char* w = argv[i];
    if (strchr(w, '"')) {
      say("Syntax error: Embedded \" found. Don't end quoted paths with a \\ character\n");
      exit(4);
    }
    if (w[0] != '/') {
      if (positional == kMaxPositional) {
        say("Too many parameters");
        say(": use Lumarine /? for help\n");
        exit(1);
      }
      positional++;
    }
    if (strcmp(w, "/?") == 0) {
      show_help();
      exit(0);
    }
  }
  Interp* interp = session_create_empty();
  make_settings_folder();
  define_startup_vars(interp, argc, argv);
  std::string script(kEmbeddedScript, kEmbeddedScriptLength);
  if (!session_prepare_script(interp, &script, "")) return 1;
  if (echo) {
    con::write(script);
    con::write("\n");
    con::flush();
    return 0;
  }
  eval_global(interp, script);
  con::flush();
  return 0;
}

}  // namespace
