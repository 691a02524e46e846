#include "interp/help_file.h"

#include <strings.h>

#include <fstream>
#include <vector>

#include "platform/console.h"
#include "platform/paths.h"
#include "support/strprintf.h"

bool read_help_file(const std::string& path, std::vector<HelpTopic>* topics) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::string line;
  while (std::getline(f, line)) {
    // Done before the blank test, so an empty line ending in CR LF is skipped too.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find('\t');
    // Without a first tab b is npos as well, so one test drops lines with fewer than two tabs.
    // Later tabs stay in the description.
    size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    topics->push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return true;
}

int cmd_help(Interp*, Words args, void*) {
  std::string dir = paths::program_dir();
  std::string path = dir.empty() ? std::string(kHelpFileName) : dir + "/" + kHelpFileName;
  std::vector<HelpTopic> topics;
  if (!read_help_file(path, &topics)) {
    con::write(strprintf("Help file '%s' not found\r\n", path.c_str()));
    return RC_ERROR;
  }
  if (args.size() < 2) {
    std::string out = "help NAME shows the words of a command and what it does. Topics:\r\n";
    size_t column = 0;
    for (const HelpTopic& t : topics) {
      if (column > 0 && column + 1 + t.name.size() > 79) {
        out += "\r\n";
        column = 0;
      }
      if (column > 0) {
        out += ' ';
        column++;
      }
      out += t.name;
      column += t.name.size();
    }
    out += "\r\n";
    con::write(out);
    return RC_OK;
  }
  const char* name = args.c(1);
  const HelpTopic* found = nullptr;
  for (const HelpTopic& t : topics)
    if (t.name == name) found = &t;
  if (!found)
    for (const HelpTopic& t : topics)
      if (!found && strcasecmp(t.name.c_str(), name) == 0) found = &t;
  if (!found) {
    con::write(strprintf("Help topic '%s' not found\r\n", name));
    return RC_ERROR;
  }
  con::write(found->words + "\r\n    " + found->what + "\r\n");
  return RC_OK;
}
