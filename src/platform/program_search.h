// Finding a program on PATH. Header-only so that the graphics plug-in, which
// links nothing of the host, uses the same search as the interpreter.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace progsearch {

// The path of a program that can be run: a name with a "/" is taken as it
// is, any other is looked up in the folders of PATH (an empty entry is the
// current folder). Empty when there is none.
inline std::string find_program(std::string_view name) {
  if (name.empty()) return "";
  std::string n(name);
  if (n.find('/') != std::string::npos) return access(n.c_str(), X_OK) == 0 ? n : "";
  const char* path = getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find(':', i);
    if (j == std::string::npos) j = p.size();
    std::string dir = p.substr(i, j - i);
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + n;
    struct stat st;
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
    i = j + 1;
  }
  return "";
}

}  // namespace progsearch
