// Loading and running script files: `load`, `run`, `source`, `eval`, and the
// script runner's entry for a script file.
#pragma once

#include <string>

#include "interp/families.h"
#include "interp/interp.h"

// The `eval` command's work: join the words after word 0 (a braced word
// gives what lies inside its braces) and run the text.
int eval_words(Interp* interp, Words args);

// Run the text of a script file the way `source` prepares it (backslash
// escapes on, the file's full path as the script name, preparation and the
// literal pass), at the global level. Returns the evaluation's code. A text
// that preparation rejects is not run: `*rejected` is set and the code is
// `error` (the reasons have been printed). A text cut short by `#exit` runs
// up to there.
int run_script_file(Interp* interp, const std::string& path, std::string text, bool* rejected);

// The loading commands.
extern const CommandFamily kFamilyLoading;
