#include "interp/session.h"

#include "platform/console.h"

int g_exit_status = -1;

void session_prepare_platform() { con::init(); }

Interp* session_create_empty() {
  Interp* interp = new Interp;
  interp_init(interp);
  register_all(interp);
  return interp;
}

Interp* session_create(int count, char** words) {
  Interp* interp = session_create_empty();
  define_startup_vars(interp, count, words);
  return interp;
}

bool session_prepare_script(Interp*, std::string*, const char*) {
  // The preparation passes come with the preprocessor; until then the text
  // runs as it stands.
  return true;
}

int session_run_script(Interp* interp, const std::string& script) { return eval_global(interp, script); }
