/*
 * Two passes over the unmodified text, one counting matches and one copying into a new string,
 * which replaces the text only once complete.
 */
#include "support/text_replace.h"

#include <cstring>
#include <new>

long replaces_all_dynamic(std::string& text, std::string_view find, std::string_view replacement) {
  if (find.empty() || text.size() < find.size()) return 0;
  // Count first, so the new text is built in one allocation whose size is
  // known to fit before anything is written.
  size_t count = 0;
  for (size_t at = text.find(find.data(), 0, find.size()); at != std::string::npos;
       at = text.find(find.data(), at + find.size(), find.size()))
    count++;
  if (count == 0) return 0;
  size_t shrink = count * find.size();
  // Matches never overlap, so this cannot wrap: "aaa" with find "aa" counts 1 and keeps 1 byte.
  size_t kept = text.size() - shrink;
  // Dividing the remaining room avoids overflow in count * replacement.size(); testing kept first
  // stops the subtraction from wrapping.
  bool too_long =
      kept > kMaxReplacedText || (replacement.size() != 0 && count > (kMaxReplacedText - kept) / replacement.size());
  if (too_long) {
    return -1;
  }
  try {
    std::string out;
    out.reserve(kept + count * replacement.size());
    size_t from = 0;
    for (size_t at = text.find(find.data(), 0, find.size()); at != std::string::npos;
         at = text.find(find.data(), from, find.size())) {
      out.append(text, from, at - from);
      out.append(replacement.data(), replacement.size());
      from = at + find.size();
    }
    out.append(text, from, std::string::npos);
    // Nothing modifies text before this swap, so find and replacement may view into it.
    text.swap(out);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return static_cast<long>(count);
}
