// Option words of the command families.
#pragma once

#include <cstring>

// True when `word` is one of the words argv[from] .. argv[argc - 1].
inline bool has_option(int argc, char** argv, int from, const char* word) {
  for (int i = from; i < argc; i++)
    if (std::strcmp(argv[i], word) == 0) return true;
  return false;
}
