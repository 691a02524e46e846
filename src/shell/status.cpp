#include "shell/status.h"

#include <string>

#include "interp/errors.h"
#include "platform/console.h"

int script_exit_status(Interp* interp, int code) {
  if (interp->exit_status >= 0) return interp->exit_status;
  if (code == RC_ERROR) return 1;
  if (code == RC_STOP && interp->stop_from_arg_check) return 1;
  return 0;
}

namespace {

// "NAME:LINE" for a site, the line counted in the script's own text: at the
// global level the site's line is already that; inside a procedure it is
// counted from the line its body starts on. Just "NAME" when the body was
// not written in the script (no line to give).
std::string place(const Interp* interp, const ErrorSite& site) {
  std::string out = interp->source_name;
  long line = site.level == 0 ? site.line : site.body_line > 0 && site.line > 0 ? site.body_line + site.line - 1 : 0;
  if (line > 0) out += ":" + std::to_string(line);
  return out;
}

}  // namespace

std::string failure_location_line(const Interp* interp) {
  const ErrorLocation* loc = error_location(interp);
  if (!loc) return "nuvex: " + interp->source_name + ": the script ended with an error\n";
  const std::vector<ErrorSite>& sites = loc->sites;
  std::string out = "nuvex: " + place(interp, sites[0]) + ": in " + sites[0].proc;
  for (size_t i = 1; i < sites.size(); i++) out += ", called from " + sites[i].proc + " at " + place(interp, sites[i]);
  return out + "\n";
}

void report_failure_location(Interp* interp) { con::write_err(failure_location_line(interp)); }
