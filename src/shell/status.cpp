#include "shell/status.h"

int script_exit_status(Interp* interp, int code) {
  if (interp->exit_status >= 0) return interp->exit_status;
  if (code == RC_ERROR) return 1;
  if (code == RC_STOP && interp->stop_from_arg_check) return 1;
  return 0;
}
