// Running script text: eval.
#include <cstring>

#include "commands/commands.h"
#include "interp/errors.h"

// The `eval` command's work: join the words (a braced word gives what lies
// inside its braces) and run the text.
int eval_words(Interp* interp, int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; i++) {
    std::string_view w = argv[i];
    if (!w.empty() && w[0] == '{') {
      int depth = 0;
      size_t end = 0;
      for (size_t k = 0; k < w.size(); k++) {
        if (w[k] == '{') depth++;
        if (w[k] == '}' && --depth == 0) {
          end = k;
          break;
        }
      }
      w = end > 1 ? w.substr(1, end - 1) : std::string_view();
    }
    if (i > 1) text.push_back(' ');
    text.append(w);
  }
  if (text.empty()) {
    set_result(interp, "");
    return RC_OK;
  }
  return eval(interp, text, false);
}

namespace {

int cmd_eval(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  return eval_words(interp, argc, argv);
}

const CommandDef kDefs[] = {
    {"eval", cmd_eval},
};

}  // namespace

NUVEX_FAMILY(kFamilyLoading, kDefs);
