/*
 * Scans once with a depth counter, testing the closer first so identical opener and closer bytes
 * never nest.
 */
#include "support/brackets.h"

size_t matching_close(std::string_view text, size_t open, char close) {
  const char opener = text[open];
  size_t depth = 1;
  for (size_t i = open + 1; i < text.size(); i++) {
    if (text[i] == close) {
      if (--depth == 0) return i;
    } else if (text[i] == opener) {
      depth++;
    }
  }
  return std::string_view::npos;
}
