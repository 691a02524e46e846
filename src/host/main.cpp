// lumarine: the screen-saver host. Checks its words, creates the
// interpreter, prepares the embedded script and runs it.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/embedded_script.h"
#include "host/help.h"
#include "interp/eval.h"
#include "interp/interp.h"
#include "interp/vars.h"
#include "platform/big_stack.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "session/session.h"
#include "support/numbers.h"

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

// The embedded script ends its drawing loop when `[timer]` has passed
// `$start` by a minute; anything else (a key, a drag, a closed window, an
// error) ended it before that.
bool ended_by_timer(Interp* interp) {
  Var* v = get_var(interp, "start", 0);
  if (!v) return false;
  int64_t start = 0;
  if (!read_plain_int(std::string_view(v->value), &start)) return false;
  return int64_t(clk::monotonic_ms()) > start + 60000;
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
  return run_on_big_stack([](void* p) { return host_main(static_cast<Args*>(p)->argc, static_cast<Args*>(p)->argv); },
                          &a);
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
  // As a screen-saver hack (the daemon names its window), the daemon alone
  // decides when the hack stops: when the script's minute is up it starts
  // again in the same window. A dismissal still ends it.
  const char* hack_window = getenv("XSCREENSAVER_WINDOW");
  bool hack = hack_window && *hack_window && !echo;
  make_settings_folder();
  for (;;) {
    Interp* interp = session_create_empty();
    define_startup_vars(interp, argc, argv);
    std::string script(kEmbeddedScript, kEmbeddedScriptLength);
    if (!session_prepare_script(interp, &script, "")) return 1;
    if (echo) {
      con::write(script);
      con::write("\n");
      con::flush();
      return 0;
    }
    int code = eval_global(interp, script);
    con::flush();
    bool again = hack && code == RC_OK && ended_by_timer(interp);
    interp_destroy(interp);
    delete interp;
    if (!again) return 0;
  }
}

}  // namespace
