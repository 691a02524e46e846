// Output to the standard streams: puts.
#include <string>

#include "commands/commands.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "platform/console.h"
#include "support/numbers.h"

namespace {

int cmd_puts(Interp* interp, Words args, void*) {
  const int argc = args.size();
  if (argc < 2) return RC_OK;
  bool newline = true;
  int first = 1, count = argc;
  if (name_is(args.view(argc - 1), "-nonewline")) {
    newline = false;
    count--;
  } else if (name_is(args.view(1), "-nonewline")) {
    newline = false;
    first = 2;
  }
  int words = count - first + 1;  // command word included
  if (words >= 5) return fail(interp, "%s: Too many arguments (%li)", args.c(0), static_cast<long>(words - 1));
  if (words < 2) {
    set_result(interp, "");
    return RC_OK;
  }
  const Text* channel = words >= 3 ? &args[first] : nullptr;
  std::string text = args[words >= 3 ? first + 1 : first].str();
  if (interp->sw.escape) unescape(text);
  if (newline) text += "\r\n";
  // stderr and stdin are recognised in any case; any other word that begins
  // with a lower-case s is standard output, anything else a handle number.
  const bool is_stderr = channel && name_is(*channel, "stderr", NameCase::ignore);
  const bool is_stdin = channel && name_is(*channel, "stdin", NameCase::ignore);
  if (!channel || (channel->front() == 's' && !is_stderr && !is_stdin)) {
    con::write(text);
  } else if (is_stderr) {
    con::write_err(text);
  } else if (is_stdin) {
    // Standard input takes no output.
  } else {
    long h = static_cast<long>(read_decimal(*channel));
    // Files opened by `open` are written through the channel family's hook.
    if (h <= 0 || !interp->hooks.channel_write || !interp->hooks.channel_write(interp, h, text))
      return fail(interp, "%s: Invalid stream handle '%li'", args.c(0), h);
  }
  set_result(interp, "");
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"puts", cmd_puts, 1, kAnyWords, "puts ?-nonewline? ?channel? ?text?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyOutput, kDefs);
