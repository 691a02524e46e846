// Directories, disks and CSV input: glob, getcwd, pwd, cd, chdir, mkdirs,
// rmdir, mktemp, diskfree, disktype, diskstat, link_to_path and input_csv.
//
// Paths take "/" and "\" as separators. A drive word is any path: the disk
// commands answer for the file system holding it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/path_text.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "support/escape.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/random.h"
#include "support/wildcard.h"

namespace {

using path_text::has_wildcard;
using path_text::is_sep;
using path_text::name_part;
using path_text::shown_name;

std::string to_slashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The text before the last separator ("/" itself for a name in the root);
// empty for a plain name.
std::string dir_part(std::string_view p) {
  if (p == "." || p == "..") return std::string(p);
  size_t i = p.find_last_of("/\\");
  if (i == std::string_view::npos) return "";
  size_t end = i;
  while (end > 0 && is_sep(p[end - 1])) end--;
  if (end == 0) return std::string(1, p[0]);
  return std::string(p.substr(0, end));
}

// Name matching as on the system the scripts were written for: "*.*"
// matches every name, and "x.*" also a name without an extension.
bool name_matches(std::string_view pattern, std::string_view name, bool nocase) {
  if (pattern == "*.*" || wildcard_match(pattern, name, nocase)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
    return wildcard_match(pattern.substr(0, pattern.size() - 2), name, nocase);
  return false;
}

// ---------------------------------------------------------------- glob

int cmd_glob(Interp* interp, Words args, void*) {
  const int argc = args.size();
  std::string pattern = argc > 1 ? args[argc - 1].str() : std::string("*");
  bool typed = false, want_dirs = false, want_files = false, nocase = false;
  const Text* directory = nullptr;
  for (int i = 1; i < argc - 1; i++) {
    std::string_view w = args.view(i);
    if (name_is(w.substr(0, 5), "-type") && i + 1 < argc - 1) {
      typed = true;
      want_dirs |= args[i + 1].find('d') != std::string::npos;
      want_files |= args[i + 1].find('f') != std::string::npos;
      i++;
    } else if (name_is(w, "-directory") && i + 1 < argc - 1) {
      directory = &args[++i];
    } else if (name_is(w, "-nocase")) {
      nocase = true;
    }
  }
  if (!typed) want_dirs = want_files = true;

  std::string search_dir, search_pattern = "*.*";
  if (directory) {
    if (has_wildcard(name_part(*directory))) {
      search_dir = dir_part(*directory);
      search_pattern = name_part(*directory);
    } else {
      search_dir = directory->str();
    }
  } else {
    search_dir = dir_part(pattern);
  }
  if (search_dir.empty()) search_dir = ".";
  std::string prefix = to_slashes(dir_part(pattern));
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
  std::string name_pattern = name_part(pattern);
  if (name_pattern.empty()) name_pattern = "*.*";

  // A folder holding a NUL byte names none: nothing matches.
  std::vector<files::Entry> entries;
  if (!holds_nul(search_dir)) files::list_dir(to_slashes(search_dir), &entries);
  std::string out;
  for (const files::Entry& e : entries) {
    if (e.info.is_dir ? !want_dirs : !want_files) continue;
    if (!name_matches(search_pattern, e.name, nocase) || !name_matches(name_pattern, e.name, nocase)) continue;
    if (!out.empty()) out.push_back(' ');
    list_append_exact(out, prefix + e.name, false);
  }
  set_result(interp, out);
  return RC_OK;
}

// ---------------------------------------------------------------- current directory

int cmd_getcwd(Interp* interp, Words args, void*) {
  std::string dir = files::current_dir();
  if (dir.empty()) {
    set_result(interp, "");
    return RC_ERROR;
  }
  bool unix_form = has_option(args, 1, "-unix");
  if (unix_form) dir = to_slashes(dir);
  set_result(interp, name_is(args.view(0), "getcwd") && !unix_form ? escaped_text(dir) : dir);
  return RC_OK;
}

int cmd_cd(Interp* interp, Words args, void*) {
  std::string dir;
  if (name_is(args.view(0), "cd..", NameCase::ignore)) {
    dir = "..";
  } else {
    if (args.size() < 2) return RC_OK;
    dir = args[1].str();
    if (interp->sw.escape) unescape(dir);
    dir = to_slashes(dir);
    // Trailing separators go, but the root stays the root.
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  }
  set_result(interp, bool_text(!dir.empty() && !holds_nul(dir) && dirs::change_dir(dir)));
  return RC_OK;
}

// ---------------------------------------------------------------- directories

int cmd_mkdirs(Interp* interp, Words args, void*) {
  std::string path = to_slashes(args.view(1));
  // Cut at a NUL byte, the path would name other folders: none is made,
  // not even the levels before it.
  if (holds_nul(path)) {
    set_result(interp, bool_text(false));
    return RC_OK;
  }
  std::string level = path.size() && path[0] == '/' ? "/" : "";
  int created = 0;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) {
      if (!level.empty() && level.back() != '/') level.push_back('/');
      level.append(path, i, j - i);
      if (!files::is_directory(level)) {
        if (!files::make_dir(level)) break;
        created++;
      }
    }
    i = j + 1;
  }
  set_result(interp, bool_text(created > 0));
  return RC_OK;
}

int cmd_rmdir(Interp* interp, Words args, void*) {
  std::string path = to_slashes(args.view(1));
  set_result(interp, bool_text(!holds_nul(path) && dirs::remove_dir(path)));
  return RC_OK;
}

int cmd_mktemp(Interp* interp, Words args, void*) {
  std::string ext = args.size() > 1 ? args[1].str() : std::string("tmp");
  std::string dir = args.size() > 2 ? to_slashes(args.view(2)) : dirs::temp_dir();
  // An extension or folder holding a NUL byte would reach the system cut
  // short: no name is formed from it.
  const bool whole = !holds_nul(ext) && !holds_nul(dir);
  if (whole && args.size() > 2 && !files::is_directory(dir)) files::make_dir(dir);
  if (whole && files::is_directory(dir)) {
    if (dir.back() != '/') dir.push_back('/');
    // Drawn from the running generator: reseeding it here would give the
    // same name to calls made in the same moment.
    for (int attempt = 0; attempt < 100; attempt++) {
      std::string name = dir;
      for (int k = 0; k < 8; k++) name.push_back(static_cast<char>('a' + random_next() % 26));
      if (ext.empty() || ext[0] != '.') name.push_back('.');
      name += ext;
      if (!files::exists(name)) {
        set_result(interp, name);
        return RC_OK;
      }
    }
  }
  return fail(interp, "%s: Failed to create temp file or folder", args.c(0));
}

// ---------------------------------------------------------------- disks

int cmd_diskfree(Interp* interp, Words args, void*) {
  std::string path = to_slashes(args.view(1));
  uint64_t bytes = 0;
  set_result(interp, !holds_nul(path) && dirs::free_bytes(path, &bytes) ? uint_text(bytes) : uint_text(0));
  return RC_OK;
}

// The drive-type code of a path that does not exist.
constexpr int kNoRootDirectory = 1;

int cmd_disktype(Interp* interp, Words args, void*) {
  std::string path = to_slashes(args.view(1));
  set_result_int(interp, holds_nul(path) ? kNoRootDirectory : dirs::drive_type(path));
  return RC_OK;
}

int cmd_diskstat(Interp* interp, Words args, void*) {
  std::string path = to_slashes(args.view(1));
  if (holds_nul(path) || !files::exists(path))
    return fail(interp, "%s: Invalid drive %s", args.c(0), shown_name(args.view(1)).c_str());
  std::string name;
  bool named = dirs::network_name(path, &name);
  if (has_option(args, 2, "-name")) {
    if (name.empty())
      set_result(interp, args[1]);
    else
      set_result(interp, name);
    return RC_OK;
  }
  int type = dirs::drive_type(path);
  if (type == 0 || type == 1 || type == 4) {
    // A remote file system counts as connected when it answers.
    uint64_t bytes;
    set_result(interp, named && dirs::free_bytes(path, &bytes) ? "1" : "0");
    return RC_OK;
  }
  set_result(interp, "1");
  return RC_OK;
}

// Little-endian words of a byte text; 0 beyond its end.
uint32_t le32(std::string_view b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// The NUL-terminated text at an offset; false when it runs off the end.
bool c_text_at(std::string_view b, size_t at, std::string* out) {
  if (at >= b.size()) return false;
  size_t end = b.find('\0', at);
  if (end == std::string_view::npos) return false;
  *out = std::string(b.substr(at, end - at));
  return true;
}

// The target of a shell shortcut file: the local base path of its link
// information, followed by the common path suffix. False when the bytes
// are no shortcut or it names no local target.
bool shortcut_target(std::string_view b, std::string* out) {
  static const unsigned char kClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  if (b.size() < 76 || le32(b, 0) != 76 || memcmp(b.data() + 4, kClsid, 16) != 0) return false;
  const uint32_t flags = le32(b, 20);
  size_t at = 76;
  if (flags & 1) {  // a target ID list comes first
    if (at + 2 > b.size()) return false;
    at += 2 + (static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
  }
  if (!(flags & 2)) return false;  // no link information
  const uint32_t info_size = le32(b, at);
  if (info_size < 28 || at + info_size > b.size()) return false;
  std::string_view info = b.substr(at, info_size);
  if (!(le32(info, 8) & 1)) return false;  // no local base path
  std::string base, suffix;
  if (!c_text_at(info, le32(info, 16), &base) || base.empty()) return false;
  c_text_at(info, le32(info, 24), &suffix);
  *out = base + suffix;
  return true;
}

bool has_lnk_extension(std::string_view name) {
  return name.size() > 4 && name_is(name.substr(name.size() - 4), ".lnk", NameCase::ignore);
}

int cmd_link_to_path(Interp* interp, Words args, void*) {
  // A symbolic link of any name, or a shell shortcut file named *.lnk; a
  // path holding a NUL byte names neither.
  std::string path = to_slashes(args.view(1)), target, bytes;
  if (holds_nul(path)) return RC_ERROR;
  if (dirs::link_target(path, &target) ||
      (has_lnk_extension(path) && files::read_file(path, -1, &bytes) && shortcut_target(bytes, &target))) {
    set_result(interp, target);
    return RC_OK;
  }
  return RC_ERROR;
}

// ---------------------------------------------------------------- input_csv

// The fields of a CSV text: "," and line ends separate (outside quotes),
// double quotes switch quoting and are dropped, CR and LF are never kept,
// empty fields vanish. With max > 0 at most max fields are taken.
std::vector<std::string> csv_fields(std::string_view text, size_t max) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  auto store = [&]() {
    if (!cur.empty()) out.push_back(std::move(cur));
    cur.clear();
  };
  for (char c : text) {
    if (max && out.size() >= max) return out;
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\r' || c == '\n') {
      if (!quoted) store();
    } else if (c == ',' && !quoted) {
      store();
    } else {
      cur.push_back(c);
    }
  }
  if (!max || out.size() < max) store();
  return out;
}

// The fields as a list text: trailing spaces cut, a field that held a space
// braced, and any field the list splitter would not give back as it is
// quoted so that it does.
std::string csv_list_text(const std::vector<std::string>& fields) {
  std::string out;
  for (const std::string& f : fields) {
    bool had_space = f.find(' ') != std::string::npos;
    size_t end = f.find_last_not_of(' ');
    std::string_view kept = end == std::string::npos ? std::string_view() : std::string_view(f).substr(0, end + 1);
    if (!out.empty()) out.push_back(' ');
    list_append_exact(out, kept, had_space);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The file a name stands for: the name itself, or the first match of a
// wildcard in its last part; empty when none.
std::string matching_file(const std::string& name) {
  if (holds_nul(name)) return "";
  std::string last = name_part(name);
  if (!has_wildcard(last)) return files::exists(name) && !files::is_directory(name) ? name : std::string();
  std::string dir = dir_part(name);
  std::vector<files::Entry> entries;
  files::list_dir(dir.empty() ? "." : dir, &entries);
  for (const files::Entry& e : entries) {
    if (!e.info.is_dir && name_matches(last, e.name, false)) return dir.empty() ? e.name : dir + "/" + e.name;
  }
  return "";
}

// Read a file, trying `attempts` times one second apart.
bool read_with_retries(const std::string& path, int attempts, std::string* text) {
  for (int i = 0; i < attempts; i++) {
    if (i > 0) clk::sleep_ms(1000);
    text->clear();
    if (files::read_file(path, -1, text)) return true;
  }
  return false;
}

int cmd_input_csv(Interp* interp, Words args, void*) {
  const int argc = args.size();
  const Text* var = nullptr;
  const Text* array = nullptr;
  bool by_text = false;
  int64_t max = 0, retries = 0;
  for (int i = 2; i < argc; i++) {
    std::string_view w = args.view(i);
    bool more = i + 1 < argc;
    if (name_is(w, "-max") && more) {
      max = std::max<int64_t>(read_int(args.view(++i)), 0);
    } else if (name_is(w, "-array") && more) {
      array = &args[++i];
    } else if (name_is(w, "-retries") && more) {
      retries = std::clamp<int64_t>(read_int(args.view(++i)), 0, 200);
    } else if (name_is(w, "-r")) {
      by_text = true;
    } else if (name_is(w, "-crlf")) {
      // Accepted; the converted text is the same with it.
    } else if (i == 2 && !name_is(w, "-")) {
      var = &args[i];
    }
  }
  std::string file = matching_file(to_slashes(args.view(1)));
  if (file.empty()) return RC_OK;
  std::string text;
  int attempts = retries > 0 ? static_cast<int>(retries) : 1;
  if (array) attempts = std::min(attempts, 100);
  if (!read_with_retries(file, attempts, &text) || text.empty()) {
    set_result(interp, "");
    return RC_OK;
  }
  if (array) {
    // Lines: LF ends one, a CR before it goes, empty lines are skipped.
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
      size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) lines.push_back(line);
    }
    if (lines.empty()) return fail(interp, "%s: Failed to read file '%s'", args.c(0), args.c(1));
    for (size_t j = 0; j < lines.size(); j++) {
      std::vector<std::string> fields = csv_fields(lines[j], static_cast<size_t>(max));
      if (fields.empty()) continue;
      std::string list = csv_list_text(fields);
      std::string index = std::to_string(j);
      const std::string& sub = by_text ? list : index;
      const std::string& value = by_text ? index : list;
      if (array_set_element(interp, *array, sub, value) != RC_OK)
        return fail(interp, "%s: Failed to set array %s(%s)=%s", args.c(0), array->c_str(), sub.c_str(), value.c_str());
    }
    return RC_OK;
  }
  std::vector<std::string> fields = csv_fields(text, static_cast<size_t>(max));
  if (fields.empty()) {
    set_result(interp, "");
    return RC_OK;
  }
  std::string list = csv_list_text(fields);
  if (!var) {
    set_result(interp, list);
    return RC_OK;
  }
  int rc = set_var(interp, *var, list);
  if (rc != RC_OK) return rc;
  set_result_int(interp, static_cast<int64_t>(fields.size()));
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"glob", cmd_glob, 1, kAnyWords, "glob ?-type d|f? ?-directory dir? ?-nocase? ?pattern?"},
    {"getcwd", cmd_getcwd, 1, kAnyWords, "getcwd ?-unix?"},
    {"pwd", cmd_getcwd, 1, kAnyWords, "pwd ?-unix?"},
    {"cd", cmd_cd, 1, kAnyWords, "cd ?dir?"},
    {"chdir", cmd_cd, 1, kAnyWords, "chdir ?dir?"},
    {"mkdirs", cmd_mkdirs, 2, 2, "mkdirs path"},
    {"rmdir", cmd_rmdir, 2, 2, "rmdir dir"},
    {"mktemp", cmd_mktemp, 1, kAnyWords, "mktemp ?extension? ?dir?"},
    {"diskfree", cmd_diskfree, 2, 2, "diskfree drive"},
    {"disktype", cmd_disktype, 2, 2, "disktype drive"},
    {"diskstat", cmd_diskstat, 2, kAnyWords, "diskstat drive ?-name?"},
    {"link_to_path", cmd_link_to_path, 2, kAnyWords, "link_to_path file"},
    {"input_csv", cmd_input_csv, 2, kAnyWords, "input_csv fileName ?varName? ?options?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyDirs, kDefs);
