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
  std::vector<std::string> words;
  if (scan) {
    words = {"scan", lines.size() > 1 ? lines[1] : std::string(), lines[0]};
    for (int i = 0; i < 6; i++) words.push_back("v" + std::to_string(i));
  } else {
    words = {"format"};
    words.insert(words.end(), lines.begin(), lines.end());
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Interp* interp = fuzz_interp_new();
  if (Cmd* cmd = get_command(interp, words[0]))
    call_handler(interp, cmd, static_cast<int>(words.size()), argv.data());
  fuzz_interp_free(interp);
  return 0;
}
