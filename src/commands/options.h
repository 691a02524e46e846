// Option words of the command families.
#pragma once

#include <string_view>

#include "interp/subcommands.h"
#include "interp/words.h"

// True when `word` is one of the words args[from] .. args[args.size() - 1],
// each compared whole and exactly.
inline bool has_option(Words args, int from, std::string_view word) {
  for (int i = from; i < args.size(); i++)
    if (name_is(args.view(i), word)) return true;
  return false;
}
