// The external-command runner: the handler of `exec` and `@`, also used for
// unknown commands while autoexec is on.
#include <cstring>

#include "interp/errors.h"
#include "interp/external.h"
#include "interp/interp.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {}

int run_external(Interp* interp, Words args, bool drop_word0) {
  const int argc = args.size();
  int first = drop_word0 ? 1 : 0;
  if (argc - first < 1) return RC_OK;
  if (interp->no_outside_programs) {
    report_error(interp, "%s: Outside programs may not run here\r\n", args.c(0));
    set_result(interp, "");
    return RC_ERROR;
  }
  std::string line;
  for (int i = first; i < argc; i++) {
    std::string w = args[i].str();
    // A command line is never cut short at a NUL byte: it is refused.
    if (w.find('\0') != std::string::npos) return fail(interp, "%s: Command line holds a NUL byte", args.c(0));
    if (interp->sw.escape) unescape(w);
    if (!line.empty()) line.push_back(' ');
    line += w;
  }
  // A command name alone (one word, no arguments) is usually an interactive
  // program such as the shell itself: say how to come back, the first time.
  if (argc - first == 1 && !strpbrk(args.c(first), " \t") && !interp->shell_hint_shown) {
    interp->shell_hint_shown = true;
    con::write("Type EXIT to exit the shell and return to Nuvex\r\n\r\n");
  }
  int status = 0;
  if (!proc::run_shell(line, &status)) {
    set_result(interp, "");
    return RC_ERROR;
  }
  set_result_int(interp, status);
  return RC_OK;
}
