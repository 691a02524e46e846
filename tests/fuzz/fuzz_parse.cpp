// Target: the script parser and the list splitters. The parser must move
// forward on every token and keep every token inside the text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_interp.h"
#include "fuzz_target.h"
#include "interp/parser.h"
#include "interp/tokenise.h"
#include "support/lists.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "parser fault: %s\n", what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser reads up to the length it is given; a private copy without a
  // terminator beyond it lets the address checker see any read past the end.
  char* text = static_cast<char*>(malloc(size ? size : 1));
  if (size) memcpy(text, data, size);
  Parser ps;
  parser_init(&ps, text, size);
  const char* end = text + size;
  size_t tokens = 0;
  for (;;) {
    if (parser_next(&ps)) break;
    if (ps.type == PT_EOF) break;
    check(ps.start >= text && ps.start <= end, "token start outside the text");
    check(ps.end < ps.start || ps.end < end, "token end outside the text");
    check(ps.p >= text && ps.p <= end && ps.p + ps.len == end, "position and length disagree");
    // A parser that stops moving forward would hand out tokens forever.
    check(++tokens <= 2 * size + 4, "more tokens than the text can hold");
  }
  std::string_view view(text, size);
  std::vector<std::string> words = list_split(view, false);
  check(words.size() == list_count(view, false), "list count and split disagree");
  list_split(view, true);
  list_join(words);
  std::string notices;
  tokenise_list(view, &notices);
  list_tokenise(view);
  free(text);
  return 0;
}
