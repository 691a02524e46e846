#include "support/wildcard.h"
#include "support/ascii.h"

#include <cstddef>

namespace {}  // namespace

// Greedy scan with one resume point: on a mismatch after a `*`, the star is
// retried one byte further into the text. Each star only ever needs the most
// recent resume point, so the work is at most pattern length times text
// length, with no recursion.
bool wildcard_match(std::string_view pattern, std::string_view text, bool nocase) {
  size_t p = 0;
  size_t t = 0;
  size_t star = std::string_view::npos;  // pattern index just after the last '*'
  size_t resume = 0;                     // text index that star currently covers up to
  while (t < text.size()) {
    if (p < pattern.size()) {
      char pc = pattern[p];
      if (pc == '*') {
        star = ++p;
        resume = t;
        continue;
      }
      char tc = text[t];
      if (pc == '?' || pc == tc || (nocase && ascii_lower(pc) == ascii_lower(tc))) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    p = star;
    t = ++resume;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}
