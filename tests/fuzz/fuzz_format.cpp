// Target: format and scan. The input's lines are the words: the first byte
// picks the command, the first line is the format, the others its values
// (for scan, the second line is the text read).
#include <string>
#include <vector>

#include "fuzz_interp.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool scan = data[0] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> lines;
  while (lines.size() < 16) {
    size_t nl = rest.find('\n');
    lines.emplace_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // The words reach the handler whole, NUL bytes included.
  WordVec words;
  if (scan) {
    words.push("scan");
    words.push(lines.size() > 1 ? lines[1] : std::string());
    words.push(lines[0]);
    for (int i = 0; i < 6; i++) words.push("v" + std::to_string(i));
  } else {
    words.push("format");
    for (const std::string& line : lines) words.push(line);
  }
  Interp* interp = fuzz_interp_new();
  Words args = words.words();
  // The handler is called directly, so the row's word limits are checked
  // here as dispatch checks them.
  if (Cmd* cmd = get_command(interp, args.view(0))) {
    const int n = args.size();
    if (n >= cmd->min_words && (cmd->max_words == kAnyWords || n <= cmd->max_words)) call_handler(interp, cmd, args);
  }
  fuzz_interp_free(interp);
  return 0;
}
