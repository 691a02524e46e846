/*
 * Each function collects the tokeniser's notices in a local string and writes them in one piece
 * after the scan, before returning.
 */
#include "interp/tokenise.h"

#include "platform/console.h"
#include "support/lists.h"

std::vector<std::string> list_tokenise(std::string_view text) {
  std::string notices;
  std::vector<std::string> words = tokenise_list(text, &notices);
  if (!notices.empty()) con::write(notices);
  return words;
}

size_t list_tokenise_count(std::string_view text) {
  std::string notices;
  size_t n = count_tokenised(text, &notices);
  if (!notices.empty()) con::write(notices);
  return n;
}
