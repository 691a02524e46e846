// `ini`: sectioned settings files of key=value lines.  The reader has the
// plug-in's own matching rules; the writer keeps the layout of the file,
// writes "\r\n" line ends unless the file uses bare "\n", and replaces the
// file atomically (temporary file in the same folder, then rename).
#include "plugins/nuvex_win/plugin.h"
#include "support/subcommand_table.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace nuvex_win {
namespace {

// Decides whether open_for_reading tries again: these errors can pass by themselves, while one
// such as ENOENT ends its loop at once. EAGAIN and EWOULDBLOCK may be the same number, which a
// chain of tests allows and a switch would not.
bool transient(int e) {
  return e == EINTR || e == EAGAIN || e == EWOULDBLOCK || e == EBUSY || e == ETXTBSY || e == EMFILE || e == ENFILE ||
         e == ENOLCK;
}

// `ms` must not be negative: nanosleep would reject the time on every call and the loop below
// would not end.
void pause_ms(long ms) {
  struct timespec ts {
    ms / 1000, (ms % 1000) * 1000000L
  };
  // After a signal nanosleep leaves the remaining time in `ts`, so the next turn sleeps only the
  // rest, not the full time again.
  while (nanosleep(&ts, &ts) != 0) {}
}

// Strips only spaces and tabs, so a '\r' stays. In a blank string `a` runs up to `b` and the
// result is empty.
std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// The sizes must be equal first; otherwise comparing only a.size() characters would let "key"
// match "keyname".
bool same_nocase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The path made absolute from the current folder, "." and ".." resolved.
std::string full_path(const std::string& name) {
  std::string path = name;
  // An empty name stays empty instead of turning into the current folder, so read_value and
  // write_value can refuse it.
  if (path.empty()) return path;
  if (path[0] != '/') {
    std::string cwd;
    std::vector<char> buf(256);
    while (!getcwd(buf.data(), buf.size())) {
      // Only a buffer that is too small is worth another try; after another getcwd error the name
      // is used as it was given.
      if (errno != ERANGE) return name;
      buf.resize(buf.size() * 2);
    }
    cwd = buf.data();
    path = cwd + "/" + path;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  // Works on the text alone, without following symbolic links. "/home/u/../x//y/." gives the parts
  // home, x, y and so "/home/x/y"; a ".." at the root is dropped.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

FILE* open_for_reading(const std::string& path) {
  // With 100 ms between tries, a file that stays busy holds the caller for about 50 seconds before
  // null is returned.
  for (int attempt = 0; attempt < 500; ++attempt) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f) return f;
    if (!transient(errno)) return nullptr;
    pause_ms(100);
  }
  return nullptr;
}

// Reads the whole file as lines without their line ends.
bool read_lines(FILE* f, std::vector<std::string>& lines, bool& crlf, bool& any) {
  crlf = false;
  any = false;
  std::string cur;
  int c;
  bool ok = true;
  while ((c = getc(f)) != EOF) {
    if (c == '\n') {
      any = true;
      // A single "\r\n" is enough to set `crlf`, so write_value gives a file with mixed line ends
      // "\r\n" throughout.
      if (!cur.empty() && cur.back() == '\r') {
        crlf = true;
        cur.pop_back();
      }
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += char(c);
    }
  }
  if (ferror(f)) ok = false;
  // Keeps a last line that has no line end; without this a rewrite would lose it.
  if (!cur.empty()) lines.push_back(cur);
  return ok;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Reads line by line and stops at the first match, so of repeated keys the first counts. `value`
// is set only when true is returned.
bool read_value(const std::string& path, const std::string& section, const std::string& key, std::string& value) {
  if (path.empty() || section.empty() || key.empty() || !file_exists(path)) return false;
  FILE* f = open_for_reading(path);
  if (!f) return false;
  bool in_section = false, found = false;
  std::string line;
  int c = 0;
  while (!found && c != EOF) {
    line.clear();
    while ((c = getc(f)) != EOF) {
      line += char(c);
      if (c == '\n') break;
    }
    if (line.empty() && c == EOF) break;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    while (!line.empty() && line.back() == '\n') line.pop_back();
    while (!line.empty() && line.back() == '\r') line.pop_back();
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) continue;
    if (!in_section) {
      size_t close = line[0] == '[' ? line.find(']') : std::string::npos;
      // Requires a character between the brackets: "[]" has its ']' at index 1 and is passed over.
      if (close != std::string::npos && close >= 2) {
        std::string name = line.substr(1, std::min<size_t>(close - 1, 256));
        if (same_nocase(trim(name), section)) in_section = true;
      }
      continue;
    }
    // The next line starting with '[' ends the search, with or without a ']'. A later section of
    // the same name is therefore not read.
    if (line[0] == '[') break;
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    size_t eq = line.find('=', start);
    if (eq == std::string::npos) continue;
    // The text before '=' is not trimmed at its end, so "size =5" does not match "size". The line
    // "  size= 5 ; px" does: `start` skips two spaces, the value is cut at ';' and trimmed to "5".
    if (!same_nocase(line.substr(start, eq - start), key)) continue;
    std::string v = line.substr(eq + 1);
    size_t semi = v.find(';');
    if (semi != std::string::npos) v.resize(semi);
    value = trim(v);
    found = true;
  }
  fclose(f);
  return found;
}

// The writer's header test is looser than the one in read_value: the line is trimmed first, so an
// indented "[name]" counts, and so does "[]" with an empty name.
bool section_header(const std::string& line, std::string& name) {
  std::string t = trim(line);
  if (t.size() < 2 || t[0] != '[') return false;
  size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = trim(t.substr(1, close - 1));
  return true;
}

bool write_file_atomically(const std::string& path, const std::string& data) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary file must be in the target's folder because rename cannot cross file systems.
  // For "/x" `dir` is empty and the template becomes "/.x.XXXXXX".
  std::string tmpl = (dir.empty() ? std::string() : dir) + "/." + base + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  // mkstemp writes the chosen name into the buffer, which is why it is a writable, terminated
  // copy; rename and unlink use that name later.
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  struct stat st;
  mode_t mode;
  // mkstemp creates a file only its owner can use, so the old file's permission bits are carried
  // over, or the usual ones for a new file worked out.
  if (stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can be read only by setting it, so it is put back at once. It belongs to the whole
    // process, so other threads see 0 for a moment.
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < data.size()) {
    // write may take only part of the data; `done` moves on by what was taken and the loop sends
    // the rest.
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else {
      done += size_t(n);
    }
  }
  if (ok && fchmod(fd, mode) != 0) ok = false;
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(name.data());
  return ok;
}

// Sets, deletes a key (empty value) or deletes a whole section (empty key).
bool write_value(const std::string& path, const std::string& section, const std::string& key,
                 const std::string& value) {
  // A key containing '=' could not be found again, since lines are split at their first '='.
  if (path.empty() || section.empty() || key.find('=') != std::string::npos) return false;
  std::vector<std::string> lines;
  bool crlf = true, any = false, exists = file_exists(path);
  if (exists) {
    FILE* f = open_for_reading(path);
    if (!f) return false;
    bool ok = read_lines(f, lines, crlf, any);
    fclose(f);
    if (!ok) return false;
    // A file without a single line end gives no hint of its style, so it is treated like a new
    // one.
    if (!any) crlf = true;
  }
  // Locate the section: its header line and the end of its lines.
  long head = -1, end = long(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (!section_header(lines[i], name)) continue;
    if (head >= 0) {
      end = long(i);
      break;
    }
    if (same_nocase(name, section)) head = long(i);
  }
  bool changed = false;
  if (key.empty()) {
    if (head >= 0) {
      lines.erase(lines.begin() + head, lines.begin() + end);
      changed = true;
    }
  } else {
    long at = -1;
    if (head >= 0) {
      for (long i = head + 1; i < end; ++i) {
        const std::string& l = lines[size_t(i)];
        size_t eq = l.find('=');
        if (eq == std::string::npos) continue;
        if (same_nocase(trim(l.substr(0, eq)), key)) {
          at = i;
          break;
        }
      }
    }
    if (value.empty()) {
      if (at >= 0) {
        lines.erase(lines.begin() + at);
        changed = true;
      }
    } else if (at >= 0) {
      // The whole line is replaced, so its old spacing and a comment after the value are not kept.
      lines[size_t(at)] = key + "=" + value;
      changed = true;
    } else if (head >= 0) {
      // Inserts after the last line with text, so blank lines before the next section stay there.
      // With "[a]", "x=1", "", "[b]", `last` is 1 and the new key goes in at index 2.
      long last = head;
      for (long i = head + 1; i < end; ++i)
        if (!trim(lines[size_t(i)]).empty()) last = i;
      lines.insert(lines.begin() + last + 1, key + "=" + value);
      changed = true;
    } else {
      lines.push_back("[" + section + "]");
      lines.push_back(key + "=" + value);
      changed = true;
    }
  }
  // Deleting a key or section that is not there counts as success and leaves the file untouched.
  if (!changed) return true;
  std::string eol = crlf ? "\r\n" : "\n", data;
  for (const std::string& l : lines) data += l + eol;
  return write_file_atomically(path, data);
}

int invalid(Interp* interp) {
  out("INI: Invalid command (Check syntax)\r\n");
  set_result(interp, "0");
  return NUVEX_ERROR;
}

int ini_read(Interp* interp, int argc, char** argv) {
  bool boolean = argc > 2 && name_is(argv[2], "bool", NameCase::ignore);
  // The word "bool" moves the file, section and key along by one, so that form needs six words and
  // the plain one five.
  int f = boolean ? 3 : 2;
  if (argc < f + 3) return invalid(interp);
  std::string value;
  bool found = read_value(full_path(argv[f]), argv[f + 1], argv[f + 2], value);
  if (!boolean) {
    set_result(interp, found ? value : "");
  } else if (!found) {
    set_result(interp, "");
  } else if (name_is(value.c_str(), "true", NameCase::ignore) || value == "1" || name_is(value.c_str(), "yes", NameCase::ignore)) {
    set_result(interp, "1");
  } else if (name_is(value.c_str(), "false", NameCase::ignore) || value == "0" || name_is(value.c_str(), "no", NameCase::ignore)) {
    set_result(interp, "0");
  }
  return NUVEX_OK;
}

// A failed write shows only in the result "0"; the return code is still NUVEX_OK. The row in
// kIniSubs demands at least six words, so argv[5] can be read without a test here.
int ini_write(Interp* interp, int, char** argv) {
  g_checkpoint = 3001;
  bool ok = write_value(argv[2][0] ? full_path(argv[2]) : std::string(), argv[3], argv[4], argv[5]);
  set_result(interp, format("%i", ok ? 1 : 0));
  return NUVEX_OK;
}

using IniSubFn = int (*)(Interp* interp, int argc, char** argv);

// Compared exactly; a form outside a row's counts is an invalid command.
constexpr auto kIniSubs = make_subcommands<IniSubFn>({
    {"read", ini_read, 2, kAnyWords, NameCase::exact},
    {"write", ini_write, 6, kAnyWords, NameCase::exact},
});

}  // namespace

int ini_command(Interp* interp, int argc, char** argv) {
  if (argc < 2) return invalid(interp);
  g_checkpoint = 3000;
  const auto* row = kIniSubs.find(argv[1]);
  if (!row || !row->takes(argc)) return invalid(interp);
  return row->fn(interp, argc, argv);
}

}  // namespace nuvex_win
