// Where an error happened: the line of the failing command in the script
// text it belongs to, and the procedure calls on the way out. Only failures
// reach this code: it costs nothing while commands succeed.
#pragma once

#include <string_view>

#include "interp/plan.h"

namespace evalplan {

// An error leaves `text` (evaluated as `s`) at byte `offset`: the failing
// command, or the command whose nested evaluation failed. `called` is the
// word 0 of that command when there is one; `known_line` its line when the
// plan has it (0: count it).
[[gnu::cold]] [[gnu::noinline]] void note_failure(Interp* interp, std::string_view text, const Script& s, size_t offset,
                                                  std::string_view called, long known_line = 0);

}  // namespace evalplan

// The line (1-based) at which `p` lies, when `p` points into the script
// text now being evaluated or at one of its literal words (as a braced body
// handed to a command does); 0 otherwise. Lines count in the outermost text
// being evaluated (the script file's, for a runner): a body written inside
// it and a procedure body defined in it count from where they stand there.
// A cold path (procedure definitions, error locations).
long eval_line_of(Interp* interp, const char* p);
