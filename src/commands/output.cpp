// Output to the standard streams: puts.
#include <cstring>
#include <strings.h>

#include "commands/commands.h"
#include "interp/errors.h"
#include "platform/console.h"
#include "support/numbers.h"

namespace {

#define LVL cur_level(interp), proc_name(interp)

int cmd_puts(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return RC_OK;
  bool newline = true;
  int first = 1, count = argc;
  if (!strcmp(argv[argc - 1], "-nonewline")) {
    newline = false;
    count--;
  } else if (!strcmp(argv[1], "-nonewline")) {
    newline = false;
    first = 2;
  }
  int words = count - first + 1;  // command word included
  if (words >= 5) {
    report_error(interp, "%s: Too many arguments (%li) at level %i in %s\r\n", argv[0], (long)(words - 1), LVL);
    return RC_ERROR;
  }
  if (words < 2) {
    set_result(interp, "");
    return RC_OK;
  }
  const char* channel = words >= 3 ? argv[first] : nullptr;
  std::string text = argv[words >= 3 ? first + 1 : first];
  if (interp->sw.escape) unescape(text);
  if (newline) text += "\r\n";
  // stderr and stdin are recognised in any case; any other word that begins
  // with a lower-case s is standard output, anything else a handle number.
  if (!channel || (channel[0] == 's' && strcasecmp(channel, "stderr") != 0 && strcasecmp(channel, "stdin") != 0)) {
    con::write(text);
  } else if (!strcasecmp(channel, "stderr")) {
    con::write_err(text);
  } else if (!strcasecmp(channel, "stdin")) {
    // Standard input takes no output.
  } else {
    long h = static_cast<long>(read_decimal(channel));
    // Files opened by `open` are written through the channel family's hook.
    if (h <= 0 || !interp->hooks.channel_write || !interp->hooks.channel_write(interp, h, text)) {
      report_error(interp, "%s: Invalid stream handle '%li' at level %i in %s\r\n", argv[0], h, LVL);
      return RC_ERROR;
    }
  }
  set_result(interp, "");
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"puts", cmd_puts},
};

}  // namespace

NUVEX_FAMILY(kFamilyOutput, kDefs);
