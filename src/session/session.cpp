#include "session/session.h"

#include "interp/eval.h"
#include "platform/console.h"
#include "platform/fault.h"
#include "preprocess/preprocess.h"
#include "session/register_all.h"
#include "support/random.h"

void session_prepare_platform() {
  con::init();
  // The handler reads the checkpoint of the interpreter the program runs
  // (session_create_empty points it there).
  install_fault_handler(nullptr);
  random_startup_seed();
}

Interp* session_create_empty() {
  Interp* interp = new Interp;
  interp_init(interp);
  register_all(interp);
  fault_watch_checkpoint(&interp->checkpoint);
  return interp;
}

Interp* session_create(int count, char** words) {
  Interp* interp = session_create_empty();
  define_startup_vars(interp, count, words);
  return interp;
}

bool session_prepare_script(Interp* interp, std::string* script, const char*) {
  // Nothing left to run counts as a rejection, as does any failure code.
  if (prepare_script(interp, script, true) <= 0) return false;
  literal_pass(script);
  return true;
}

int session_run_script(Interp* interp, const std::string& script) { return eval_global(interp, script); }
