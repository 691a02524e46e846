// The single-step prompt.
#include "interp/step_prompt.h"

#include <cstdio>

#include "interp/errors.h"
#include "interp/vars.h"
#include "platform/console.h"

// Each pass builds the prompt anew, so a key that does not let the command go on or end stepping
// shows it again with current watch values.
int single_step_prompt(Interp* interp, const char* word0) {
  for (;;) {
    std::string line;
    if (interp->watch_on) {
      for (const std::string& name : interp->watch_names) {
        Var* v = get_var(interp, name, -1);
        char buf[128];
        if (!v) {
          line += "'" + name + "' is out of scope ";
          continue;
        }
        snprintf(buf, sizeof buf, "Watch:'%-.30s'->", name.c_str());
        line += buf;
        // Long values are cut to keep the line short and within buf: 38 bytes are shown whole,
        // while 39 or more show the first 34 and three dots.
        snprintf(buf, sizeof buf, v->value.size() >= 39 ? "'%-.34s'..." : "'%-.38s'", v->value.c_str());
        line += buf;
      }
    }
    char buf[160];
    snprintf(buf, sizeof buf, "(%lu): Next [%s]  Info Next Trace Resume Vars Watch%s Quit ",
             (unsigned long)interp->exec_count, word0, interp->watch_on ? "(ON) " : "(OFF)");
    line += buf;
    con::write(line);
    con::flush();
    int key = con::read_key(-1);
    con::write("\r\n");
    // A negative key also ends stepping, so a failed read cannot loop here. Unlike 'r', which
    // clears the flag and lets the command run, this returns RC_STOP.
    if (key < 0 || key == 3 || key == 27 || key == 'q' || key == 'Q') {
      interp->sw.single_step = false;
      return RC_STOP;
    }
    switch (key) {
      case 'i': report_error(interp, "stack:\r\n"); continue;
      case 'r': interp->sw.single_step = false; return RC_OK;
      case ' ':
      case 'n': return RC_OK;
      case 't': report_error(interp, "stack:\r\n"); return RC_OK;
      case 'v':
        // Without a "vars" command in the table the key does nothing but prompt again.
        if (Cmd* c = get_command(interp, "vars")) call_handler(interp, c, WordArray("vars"));
        continue;
      case 'w': interp->watch_on = !interp->watch_on; continue;
      default: continue;
    }
  }
}
