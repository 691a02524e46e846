// File commands: readfile, writefile, copyfile, movefile, unlink, ls, the
// `file` ensemble, is_file, is_dir, mkdir/md, ren, filesize, md5_file and
// normal_path.
//
// Path texts follow the scripts' conventions: `\` and `/` are both
// separators; full paths are lexical (links are not resolved) and written
// with `/`. Wildcards `*` and `?` in the last component match names of the
// folder, and `*.*` matches every name. No path is ever cut: what the system
// refuses fails with the command's failure, and so does a name holding a
// NUL byte, which the system would read cut short.
#include <algorithm>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "commands/channels.h"
#include "commands/commands.h"
#include "commands/path_text.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/ascii.h"
#include "support/escape.h"
#include "support/md5.h"
#include "support/numbers.h"
#include "support/strprintf.h"
#include "support/text.h"
#include "support/wildcard.h"

namespace {

// ---------------------------------------------------------------- path texts

using path_text::has_wildcard;
using path_text::is_sep;
using path_text::name_part;
using path_text::shown_name;

// Gives npos when the text holds no separator, so callers test for that before they add one to
// reach the name.
size_t last_sep(std::string_view p) {
  size_t i = p.find_last_of("\\/");
  return i;
}

// A file-name word, decoded when the backslash-escapes option is on.
std::string name_arg(Interp* interp, std::string_view word) {
  std::string s(word);
  if (interp->sw.escape) unescape(s);
  return s;
}

// A text made up wholly of the trimmed characters comes back empty. The default set is blanks and
// line ends; file exists passes the separators instead.
std::string trim_right(std::string_view s, const char* chars = " \t\r\n") {
  size_t end = s.find_last_not_of(chars);
  return std::string(end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1));
}

// The directory part of a path text.
std::string dir_part(std::string_view p) {
  // These two name a folder by themselves, so they are their own directory part.
  if (p == "." || p == "..") return std::string(p);
  size_t i = last_sep(p);
  if (i == std::string_view::npos) {
    // A drive without a separator ("C:name") stays whole.
    if (p.size() >= 2 && p[1] == ':') return std::string(p);
    // Empty stands for the current folder. Code that lists the folder puts "." in its place, and
    // code that builds names adds no prefix.
    return "";
  }
  // A root keeps its separator: "/", "\", "C:\".
  if (i == 0) return std::string(p.substr(0, 1));
  // In "C:\name" the last separator is at index 2, so the first three characters are kept; "C:"
  // alone would be a different text from the root.
  if (i == 2 && p[1] == ':') return std::string(p.substr(0, 3));
  // Doubled separators before the name go too: "a//b" has its last one at 2, leaving "a/", which
  // the loop cuts to "a". The loop stops at one character or at a drive root, so a root survives.
  std::string d(p.substr(0, i));
  while (d.size() > 1 && is_sep(d.back()) && !(d.size() == 3 && d[1] == ':')) d.pop_back();
  return d;
}

// The extension is returned with its dot, and a name that starts with its sole dot is all
// extension.
std::string ext_part(std::string_view p) {
  if (p == ".") return "";
  size_t s = last_sep(p);
  size_t start = s == std::string_view::npos ? 0 : s + 1;
  // A dot counts when it lies in the last component: in "a.b/c" the dot is at 1 but the name
  // starts at 4, so there is no extension.
  size_t dot = p.rfind('.');
  if (dot != std::string_view::npos && dot >= start) return std::string(p.substr(dot));
  if (!p.empty() && p.back() == '*') return ".*";
  return "";
}

// Name matching of the file commands: `*.*` matches every name.
bool name_matches(std::string_view pattern, std::string_view name) {
  // Taken literally this pattern demands a dot and would miss names like "Makefile", so it is
  // settled before the general matcher sees it.
  if (pattern == "*.*") return true;
  return wildcard_match(pattern, name, false);
}

// The entries of a folder whose names match the last component of pattern
// (the folder is the rest). A pattern without wildcards names one entry; a
// pattern holding a NUL byte names none.
struct Match {
  std::string path;  // folder + "/" + name, as the system is given it
  std::string name;
  files::Info info;
};
std::vector<Match> find_matches(const std::string& pattern) {
  std::vector<Match> out;
  if (holds_nul(pattern)) return out;
  std::string name = name_part(pattern);
  std::string dir = dir_part(pattern);
  if (!has_wildcard(name)) {
    // One name; "." and ".." (whose name part is empty) name themselves.
    Match m;
    if (pattern.empty() || !files::stat_path(pattern, &m.info)) return out;
    m.path = pattern;
    m.name = name.empty() ? pattern : name;
    out.push_back(std::move(m));
    return out;
  }
  std::vector<files::Entry> entries;
  if (!files::list_dir(dir.empty() ? "." : dir, &entries)) return out;
  for (files::Entry& e : entries) {
    if (!name_matches(name, e.name)) continue;
    Match m;
    m.path = dir.empty() ? e.name : (is_sep(dir.back()) ? dir + e.name : dir + "/" + e.name);
    m.name = e.name;
    m.info = e.info;
    out.push_back(std::move(m));
  }
  return out;
}

// A wildcard text exists as soon as one entry fits it.
bool path_exists(const std::string& p) { return !find_matches(p).empty(); }

// The directory test of the file commands.
bool path_is_dir(std::string_view p) {
  if (holds_nul(p) || has_wildcard(name_part(p))) return false;
  if (p == "\\" || p == "/" || p == ".") return true;
  std::string q(p);
  if (q.size() > 1 && is_sep(q.back())) q.pop_back();
  return files::is_directory(q);
}

// Windows attribute word of a file: read-only 0x1, hidden 0x2, directory
// 0x10, archive 0x20 (set on every regular file).
unsigned attribute_word(const std::string& path, const std::string& name, const files::Info& info) {
  // The bits are independent and add up: a hidden regular file that cannot be written gives 0x1 +
  // 0x2 + 0x20 = 0x23. The name comes apart from the path because a path like "." does not show
  // the entry's real name.
  unsigned a = 0;
  if (!files::can_write(path)) a |= 0x1;
  // Hidden follows the leading-dot custom, judged by name alone.
  if (!name.empty() && name[0] == '.') a |= 0x2;
  if (info.is_dir) a |= 0x10;
  if (info.is_regular) a |= 0x20;
  return a;
}

// The examination of a name the system can be given whole; false when
// nothing is there (or the name holds a NUL byte).
bool stat_name(const std::string& name, files::Info* info) { return !holds_nul(name) && files::stat_path(name, info); }

// The plain variable named by word, null when it is none.
Var* plain_var(Interp* interp, std::string_view name) {
  Var* v = get_var(interp, name);
  if (!v || v->kind != VK_AUTO || v->elements) return nullptr;
  return v;
}

bool var_exists(Interp* interp, std::string_view name) { return get_var(interp, name) != nullptr; }

// ---------------------------------------------------------------- readfile

int cmd_readfile(Interp* interp, Words args, void*) {
  std::string name = name_arg(interp, args[1]);
  bool as_array = false, noblank = false;
  int64_t max = 0;
  const Text* var = nullptr;
  for (int i = 2; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-array"))
      as_array = true;
    else if (name_is(w, "-noblank"))
      noblank = true;
    else if (name_is(w, "-max") && i + 1 < args.size())
      max = read_int(args.view(++i));
    else if (args[i].front() != '-' && !var)
      var = &args[i];
  }
  files::Info info;
  if (!stat_name(name, &info)) return fail(interp, "%s: File '%s' not found", args.c(0), shown_name(name).c_str());
  if (as_array) {
    bool denied;
    files::Stream* s = files::open_stream(name, "rb", &denied);
    int64_t count = 0;
    if (s && var) {
      std::string line;
      while (files::read_line(s, 8192, 0, false, &line)) {
        if (noblank && line.empty()) continue;
        count++;
        if (array_set_element(interp, *var, std::to_string(count), line) != RC_OK) break;
        if (max > 0 && count > max) break;
      }
    }
    if (s) files::close_stream(s);
    set_result_int(interp, count);
    return RC_OK;
  }
  // A file (or a device that never ends) longer than the longest value is
  // refused: one byte past the limit is read to tell.
  int64_t limit = static_cast<int64_t>(kMaxValueLength) + 1;
  std::string data;
  bool ok = files::read_file(name, max > 0 && max < limit ? max : limit, &data);
  if (data.size() > kMaxValueLength) return report_too_long(interp, args.c(0));
  if (!var) {
    set_result(interp, ok ? data : std::string());
    return RC_OK;
  }
  int rc = set_var(interp, *var, ok ? data : std::string());
  if (rc != RC_OK) return rc;
  set_result_int(interp, ok ? static_cast<int64_t>(data.size()) : 0);
  return RC_OK;
}

// ---------------------------------------------------------------- writefile

int cmd_writefile(Interp* interp, Words args, void*) {
  std::string name = name_arg(interp, args[1]);
  bool append = false, unesc = false, from_var = false, has_length = false;
  int64_t length = 0;
  for (int i = 3; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-append"))
      append = true;
    else if (name_is(w, "-unescape"))
      unesc = true;
    else if (name_is(w, "-var"))
      from_var = true;
    else if (args[i].front() != '-' && !has_length) {
      has_length = true;
      length = read_int(w);
    }
  }
  std::string text;
  if (from_var) {
    Var* v = plain_var(interp, args.view(2));
    if (!v) {
      set_result(interp, "0");
      return RC_ERROR;
    }
    text = v->value.str();
  } else {
    text = args[2].str();
  }
  if (unesc) unescape(text);
  // A length beyond the text is cut to the text: nothing past it is written.
  if (length > 0 && static_cast<uint64_t>(length) < text.size()) text.resize(static_cast<size_t>(length));
  bool ok = !holds_nul(name) && (append ? files::append_file(name, text) : files::write_file(name, text));
  set_result(interp, ok ? "1" : "0");
  return RC_OK;
}

// ---------------------------------------------------------------- copy, move

int cmd_copyfile(Interp* interp, Words args, void*) {
  std::string source = trim_right(name_arg(interp, args[1]));
  std::string target = trim_right(name_arg(interp, args[2]));
  bool overwrite = args.size() > 3 && name_is(args.view(3), "-y");
  if (has_wildcard(target)) {
    con::write(strprintf("%s: %s target filespec '%s'\r\n", args.c(0), "Invalid", shown_name(target).c_str()));
    return RC_ERROR;
  }
  // A name holding a NUL byte names no file: nothing is copied, and no
  // folder is made for the target.
  if (holds_nul(source) || holds_nul(target)) {
    set_result_int(interp, 0);
    return RC_OK;
  }
  std::string pattern;
  if (source.empty() || is_sep(source.back()))
    pattern = files::full_path(source.empty() ? "." : source) + "/*.*";
  else
    pattern = files::full_path(source);
  bool into_dir = target.empty() || is_sep(target.back());
  std::string tfull = files::full_path(target.empty() ? "." : target);
  if (into_dir && !files::exists(tfull)) paths::make_dirs(tfull);
  if (files::is_directory(tfull)) into_dir = true;
  int64_t count = 0;
  for (const Match& m : find_matches(pattern)) {
    if (m.info.is_dir || !m.info.is_regular) continue;
    std::string dst = into_dir ? (tfull == "/" ? "/" : tfull + "/") + m.name : tfull;
    if (files::copy_file(m.path, dst, overwrite)) count++;
  }
  set_result_int(interp, count);
  return RC_OK;
}

int cmd_movefile(Interp* interp, Words args, void*) {
  std::string src_word = name_arg(interp, args[1]), dst_word = name_arg(interp, args[2]);
  std::string src = files::full_path(src_word);
  std::string dst = files::full_path(dst_word);
  bool overwrite = args.size() > 3 && name_is(args.view(3), "-overwrite");
  if (dst_word.empty() || is_sep(dst_word.back()) || (!holds_nul(dst) && files::is_directory(dst)))
    dst = (dst == "/" ? "/" : dst + "/") + name_part(src);
  if (holds_nul(src) || !files::exists(src))
    return fail(interp, "%s: Source file %s not found", args.c(0), shown_name(src).c_str());
  // A target holding a NUL byte names no file: the move fails.
  const bool reachable = !holds_nul(dst);
  if (!overwrite && reachable && files::exists(dst))
    return fail(interp, "%s: %s already exists. User -overwrite", args.c(0), dst.c_str());
  set_result(interp, reachable && files::move_file(src, dst, overwrite) ? "1" : "0");
  return RC_OK;
}

// ---------------------------------------------------------------- unlink

int cmd_unlink(Interp* interp, Words args, void*) {
  std::string pattern = name_arg(interp, args[1]);
  bool verbose = has_option(args, 2, "-verbose");
  bool nocomplain = has_option(args, 2, "-nocomplain");
  if (pattern.find("*.*") != std::string::npos || pattern == "*") {
    set_result(interp, "");
    return fail(interp, "%s: Wildcard *.* or * is not allowed", args.c(0));
  }
  std::string full = files::full_path(pattern);
  std::vector<Match> matches = find_matches(full);
  if (matches.empty() && !nocomplain) return fail(interp, "%s: %s not found", args.c(0), shown_name(full).c_str());
  int64_t count = 0;
  for (const Match& m : matches) {
    if (m.info.is_dir) {
      if (!nocomplain)
        con::write(strprintf("%s: %s is a directory (0x%x)\r\n", args.c(0), m.path.c_str(),
                             attribute_word(m.path, m.name, m.info)));
      continue;
    }
    if (!m.info.is_regular && !m.info.is_link) continue;
    if (files::remove_file(m.path)) {
      if (verbose) con::write(m.path + "\r\n");
      count++;
      continue;
    }
    if (nocomplain) continue;
    if (verbose) {
      set_result(interp, "0");
      fail(interp, "%s: Unlink '%s' failed (%s)", args.c(0), m.path.c_str(), files::last_error().c_str());
    }
    return fail(interp, "%s: %s not found", args.c(0), m.path.c_str());
  }
  set_result_int(interp, count);
  return RC_OK;
}

// ---------------------------------------------------------------- ls

struct LsOptions {
  bool files = true, dirs = true, long_form = false, lower = false, with_path = false, recursive = false;
  bool list = false;
  const Text* list_var = nullptr;
  const Text* array = nullptr;
};

std::string lower_text(std::string s) {
  for (char& c : s) c = ascii_lower(c);
  return s;
}

// The long-form prefix: last-write time (UTC) and size.
std::string long_prefix(const files::Info& info, bool list) {
  // struct tm counts months from 0 and years from 1900, hence the additions. 7 March 2024, 09:05
  // prints as "07/03/2024 09:05:00", day first.
  time_t t = static_cast<time_t>(info.mtime);
  struct tm tm;
  gmtime_r(&t, &tm);
  std::string out = strprintf("%2.2i/%2.2i/%4.4i %2.2i:%2.2i:%2.2i ", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                              tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Folders show 0 in place of the size the system gives them. The plain listing pads the number
  // to 15 columns so that names line up; list form leaves the padding out.
  long long size = info.is_dir ? 0 : static_cast<long long>(info.size);
  out += strprintf(list ? "%lli " : "%15lli ", size);
  return out;
}

void walk_tree(const std::string& dir, const std::string& shown, const std::string& pattern, const LsOptions& o,
               std::vector<std::string>* out) {
  std::vector<files::Entry> entries;
  if (holds_nul(dir) || !files::list_dir(dir.empty() ? "." : dir, &entries)) return;
  for (const files::Entry& e : entries) {
    std::string name = shown.empty() ? e.name : shown + "/" + e.name;
    if (name_matches(pattern, e.name) && (e.info.is_dir ? o.dirs : o.files))
      out->push_back(o.lower ? lower_text(name) : name);
  }
  for (const files::Entry& e : entries) {
    // Linked folders are not entered: a link back up would never end.
    if (!e.info.is_dir || e.info.is_link) continue;
    std::string sub = dir.empty() ? e.name : (dir == "/" ? "/" + e.name : dir + "/" + e.name);
    walk_tree(sub, shown.empty() ? e.name : shown + "/" + e.name, pattern, o, out);
  }
}

int cmd_ls(Interp* interp, Words args, void*) {
  const int argc = args.size();
  LsOptions o;
  std::string pattern;
  bool have_pattern = false;
  bool only_files = false, only_dirs = false;
  for (int i = 1; i < argc; i++) {
    std::string_view w = args.view(i);
    if (args[i].front() != '-') {
      if (!have_pattern) {
        pattern = name_arg(interp, w);
        have_pattern = true;
      }
      continue;
    }
    if (name_is(w, "-af")) {
      only_files = true;
    } else if (name_is(w, "-ad")) {
      only_dirs = true;
    } else if (name_is(w, "-all")) {
      only_files = only_dirs = false;
    } else if (name_is(w, "-la")) {
      o.long_form = true;
    } else if (name_is(w, "-lc")) {
      o.lower = true;
    } else if (name_is(w, "-path")) {
      o.with_path = true;
    } else if (name_is(w, "-r")) {
      o.recursive = true;
    } else if (name_is(w, "-list")) {
      o.list = true;
      if (i + 1 < argc && args[i + 1].front() != '-') o.list_var = &args[++i];
    } else if (name_is(w, "-array") && i + 1 < argc) {
      o.array = &args[++i];
    }
  }
  if (only_files) o.dirs = false;
  if (only_dirs) o.files = false;
  if (o.array && var_exists(interp, *o.array))
    return fail(interp, "%s: Variable '%s' exists", args.c(0), o.array->c_str());
  if (!have_pattern) pattern = "*.*";
  pattern = trim_right(files::sys_path(pattern));
  if (pattern.empty()) pattern = "*.*";
  if (is_sep(pattern.back()) || path_is_dir(pattern)) {
    if (!is_sep(pattern.back())) pattern += '/';
    pattern += "*.*";
  }
  std::string dir = dir_part(pattern), name = name_part(pattern);
  std::string prefix = dir.empty() ? "" : (is_sep(dir.back()) ? dir : dir + "/");
  std::vector<std::string> entries;
  if (o.recursive) {
    walk_tree(dir, dir.empty() ? "" : (dir == "/" ? "" : dir), name, o, &entries);
    for (std::string& e : entries) {
      if (dir == "/") e = "/" + e;
      if (o.list && e.find(' ') != std::string::npos) e = "{" + e + "}";
    }
  } else {
    for (const Match& m : find_matches(pattern)) {
      if (m.info.is_dir ? !o.dirs : !o.files) continue;
      std::string shown = o.lower ? lower_text(m.name) : m.name;
      if (o.with_path) shown = prefix + shown;
      if (o.list && shown.find(' ') != std::string::npos) shown = "{" + shown + "}";
      if (o.long_form) shown = long_prefix(m.info, o.list) + shown;
      entries.push_back(std::move(shown));
    }
  }
  if (o.array) {
    for (size_t i = 0; i < entries.size(); i++)
      if (array_set_element(interp, *o.array, std::to_string(i), entries[i]) != RC_OK) break;
    set_result_int(interp, static_cast<int64_t>(entries.size()));
    return RC_OK;
  }
  std::string out;
  if (o.list) {
    for (const std::string& e : entries) {
      if (!out.empty()) out += ' ';
      out += '{';
      out += e;
      out += '}';
    }
    if (o.list_var) {
      int rc = set_var(interp, *o.list_var, out);
      if (rc != RC_OK) return rc;
      set_result_int(interp, static_cast<int64_t>(entries.size()));
      return RC_OK;
    }
  } else {
    for (const std::string& e : entries) {
      out += e;
      out += "\r\n";
    }
  }
  set_result(interp, out);
  return RC_OK;
}

// ---------------------------------------------------------------- tests

int cmd_is_file(Interp* interp, Words args, void*) {
  std::string name = name_arg(interp, args[1]);
  std::vector<Match> m = find_matches(name);
  set_result(interp, !m.empty() && !m[0].info.is_dir ? "1" : "0");
  return RC_OK;
}

int cmd_is_dir(Interp* interp, Words args, void*) {
  std::string name = args[1].str();
  if (name.size() >= 2 && name.front() == '{' && name.back() == '}') name = name.substr(1, name.size() - 2);
  if (interp->sw.escape) unescape(name);
  set_result(interp, !name_is(name, "nul", NameCase::ignore) && path_is_dir(name) ? "1" : "0");
  return RC_OK;
}

int cmd_mkdir(Interp* interp, Words args, void*) {
  std::string name = name_arg(interp, args[1]);
  set_result(interp, !holds_nul(name) && files::make_dir(name) ? "1" : "0");
  return RC_OK;
}

int cmd_ren(Interp* interp, Words args, void*) {
  std::string from = name_arg(interp, args[1]), to = name_arg(interp, args[2]);
  set_result(interp, !holds_nul(from) && !holds_nul(to) && files::move_file(from, to, false) ? "1" : "0");
  return RC_OK;
}

int cmd_filesize(Interp* interp, Words args, void*) {
  std::string name = name_arg(interp, args[1]);
  files::Info info;
  if (!stat_name(name, &info)) {
    set_result(interp, "0");
    return fail(interp, "%s: %s accessing file '%s'", args.c(0), "Error", shown_name(name).c_str());
  }
  set_result_int(interp, info.is_dir ? 0 : info.size);
  return RC_OK;
}

int cmd_md5_file(Interp* interp, Words args, void*) {
  std::string name = name_arg(interp, args[1]);
  bool denied;
  files::Stream* s = holds_nul(name) ? nullptr : files::open_stream(name, "rb", &denied);
  if (!s) {
    set_result(interp, "0");
    return RC_OK;
  }
  Md5Context ctx;
  md5_init(ctx);
  std::string chunk;
  for (;;) {
    chunk.clear();
    size_t n = files::read_bytes(s, 1 << 20, &chunk);
    md5_update(ctx, chunk.data(), n);
    if (n < (1u << 20)) break;
  }
  // A digest of part of the file would be a wrong answer.
  bool failed = files::has_error(s);
  files::close_stream(s);
  set_result(interp, failed ? std::string("0") : md5_hex(md5_final(ctx)));
  return RC_OK;
}

// The full path of a name, empty when it holds a NUL byte: the system's
// resolution of such a name would resolve another.
std::string full_path_of(std::string_view name) { return holds_nul(name) ? std::string() : files::full_path(name); }

int cmd_normal_path(Interp* interp, Words args, void*) {
  set_result(interp, full_path_of(name_arg(interp, args[1])));
  return RC_OK;
}

// ---------------------------------------------------------------- file
//
// Every subcommand function takes the words of the whole `file` command
// (word 1 is the subcommand).

int file_volumes(Interp* interp, Words) {
  // One tree holds every file system here; its root is the one volume.
  set_result(interp, "/");
  return RC_OK;
}

int file_exepath(Interp* interp, Words) {
  set_result(interp, paths::program_dir());
  return RC_OK;
}

int file_exists(Interp* interp, Words args) {
  std::string name = name_arg(interp, args[2]);
  std::string trimmed = trim_right(name, "/\\");
  if (trimmed.empty() && !name.empty()) trimmed = "/";
  set_result(interp, !trimmed.empty() && path_exists(trimmed) ? "1" : "0");
  return RC_OK;
}

int file_seek(Interp* interp, Words args) {
  files::Stream* s;
  if (int rc = stdin_or_channel(interp, args.view(2), "file seek", &s)) return rc;
  int64_t origin = args.size() > 4 ? read_int(args.view(4)) : 0;
  origin = std::clamp<int64_t>(origin, 0, 2);
  set_result(interp, files::seek_stream(s, read_int(args.view(3)), static_cast<int>(origin)) ? "1" : "0");
  return RC_OK;
}

int file_attributes(Interp* interp, Words args) {
  std::string name = name_arg(interp, args[2]);
  if (has_wildcard(name_part(name))) return RC_OK;
  files::Info info;
  if (!stat_name(name, &info)) return RC_OK;
  std::string entry = name_part(name);
  if (entry.empty()) entry = name_part(files::full_path(name));
  unsigned a = attribute_word(name, entry, info);
  std::string out = strprintf("-archive %i -hidden %i -system %i -readonly %i ", (a & 0x20) ? 1 : 0, (a & 0x2) ? 1 : 0,
                              0, (a & 0x1) ? 1 : 0);
  if (!entry.empty()) out += "-longname " + entry + " ";
  // File systems here keep no short names.
  out += "-shortname {}";
  set_result(interp, out);
  return RC_OK;
}

int file_stat(Interp* interp, Words args) {
  std::string_view arr = args.view(3);
  if (var_exists(interp, arr)) return fail(interp, "%s %s: Variable '%s' already exists", "file", args.c(1), args.c(3));
  files::Info info;
  if (!stat_name(name_arg(interp, args[2]), &info)) {
    set_result(interp, "0");
    return RC_OK;
  }
  auto put = [&](const char* key, const std::string& value) { array_set_element(interp, arr, key, value); };
  put("atime", std::to_string(info.atime));
  put("ctime", std::to_string(info.ctime));
  put("mtime", std::to_string(info.mtime));
  put("dev", std::to_string(info.dev));
  put("rdev", std::to_string(info.rdev));
  // No drive letters exist here.
  put("drive", "");
  put("gid", std::to_string(info.gid));
  put("uid", std::to_string(info.uid));
  put("ino", std::to_string(info.ino));
  put("mode", std::to_string(info.mode & 0xFFFF));
  put("nlink", std::to_string(info.nlink));
  put("size", std::to_string(info.size));
  set_result(interp, "1");
  return RC_OK;
}

// Path texts are taken as written (no escapes decoded) and never reach the
// system: dirname, name, extension, isroot, split and pathcount work on the
// whole word.

int file_dirname(Interp* interp, Words args) {
  set_result(interp, dir_part(args.view(2)));
  return RC_OK;
}

int file_name(Interp* interp, Words args) {
  set_result(interp, name_part(args.view(2)));
  return RC_OK;
}

int file_extension(Interp* interp, Words args) {
  set_result(interp, ext_part(args.view(2)));
  return RC_OK;
}

int file_normalize(Interp* interp, Words args) {
  set_result(interp, full_path_of(args.view(2)));
  return RC_OK;
}

// The list element of file split: braced when it holds a space or a tab.
void split_item(std::string& out, std::string_view item) {
  bool brace = item.find_first_of(" \t") != std::string_view::npos;
  if (brace) out += '{';
  out += item;
  if (brace) out += '}';
}

int file_split(Interp* interp, Words args) {
  std::string_view rest = args.view(2);
  std::string_view drive;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = rest.substr(0, 2);
    rest.remove_prefix(2);
  }
  size_t sep = last_sep(rest);
  std::string_view dir = sep == std::string_view::npos ? std::string_view() : rest.substr(0, sep + 1);
  std::string_view file = sep == std::string_view::npos ? rest : rest.substr(sep + 1);
  size_t dot = file.rfind('.');
  std::string_view base = dot == std::string_view::npos ? file : file.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : file.substr(dot);
  std::string out;
  split_item(out, drive);
  for (std::string_view item : {dir, base, ext}) {
    out += ' ';
    split_item(out, item);
  }
  set_result(interp, out);
  return RC_OK;
}

int file_pathcount(Interp* interp, Words args) {
  int64_t n = 0;
  bool in = false;
  for (char c : args.view(2)) {
    if (is_sep(c)) {
      in = false;
    } else if (!in) {
      in = true;
      n++;
    }
  }
  set_result_int(interp, n);
  return RC_OK;
}

int file_isroot(Interp* interp, Words args) {
  std::string_view p = args.view(2);
  bool root = (p.size() == 1 && is_sep(p[0])) || (p.size() == 3 && p[1] == ':' && is_sep(p[2])) ||
              (p.size() == 4 && p[1] == ':' && p[2] == '\\' && p[3] == '\\');
  set_result(interp, root ? "1" : "0");
  return RC_OK;
}

int file_readable(Interp* interp, Words args) {
  std::string p = name_arg(interp, args[2]);
  set_result(interp, !holds_nul(p) && files::can_read(p) ? "1" : "0");
  return RC_OK;
}

int file_writeable(Interp* interp, Words args) {
  std::string p = name_arg(interp, args[2]);
  set_result(interp, !holds_nul(p) && files::can_write(p) ? "1" : "0");
  return RC_OK;
}

int file_type(Interp* interp, Words args) {
  std::string p = name_arg(interp, args[2]);
  files::Info info;
  if (!stat_name(p, &info)) {
    set_result(interp, "");
    return RC_OK;
  }
  bool shortcut = name_is(ext_part(p), ".lnk", NameCase::ignore);
  set_result(interp, info.is_link || shortcut ? "link" : info.is_dir ? "directory" : "file");
  return RC_OK;
}

int file_executable(Interp* interp, Words args) {
  std::string p = name_arg(interp, args[2]);
  files::Info info;
  if (!stat_name(p, &info)) return RC_OK;
  std::string ext = ext_part(p);
  bool exe = false;
  for (const char* e : {".com", ".exe", ".bat", ".cmd"})
    if (name_is(ext, e, NameCase::ignore)) exe = true;
  // A program here is a regular file the user may run.
  if (info.is_regular && files::can_execute(p)) exe = true;
  set_result(interp, exe ? "1" : "0");
  return RC_OK;
}

// The executable type of a file: ELF64 programs are "64bit" (6), ELF32
// programs "32bit" (0); anything else has no type.
int file_runtype(Interp* interp, Words args) {
  std::string p = name_arg(interp, args[2]);
  bool named = args.size() > 3 && name_is(args.view(3), "-v");
  std::string head;
  int code = -1;
  files::Info info;
  if (stat_name(p, &info) && info.is_regular && files::read_head(p, &head, 5) && head.size() == 5 &&
      head.compare(0, 4,
                   "\x7f"
                   "ELF") == 0)
    code = head[4] == 2 ? 6 : head[4] == 1 ? 0 : -1;
  if (code < 0) return fail(interp, "%s %s: Error checking file", "file", args.c(1));
  if (named) {
    static const char* const kNames[] = {"32bit", "dos", "wow", "pif", "posix", "os216", "64bit"};
    set_result(interp, code >= 0 && code <= 6 ? kNames[code] : "unknown");
  } else {
    set_result_int(interp, code);
  }
  return RC_OK;
}

// The checksum comes from `file_crc`, a command no family of this system
// has: a plug-in library registers it under that name when it is loaded, so
// it can only be found in the command table by that name.
int file_crc(Interp* interp, Words args) {
  Cmd* c = get_command(interp, "file_crc");
  if (!c) {
    report_error(interp, "file %s: lib nuvex_crc is not loaded\r\n", args.c(1));
    return RC_ERROR;
  }
  // Plug-in commands read their words as C texts: a path holding a NUL
  // byte would reach the plug-in cut short.
  if (holds_nul(args.view(2)))
    return fail(interp, "file %s: Path '%s' holds a NUL byte", args.c(1), shown_name(args.view(2)).c_str());
  WordArray words("file_crc", args.view(2));
  return call_handler(interp, c, words);
}

int file_resolve(Interp* interp, Words args) {
  std::string_view p = args.view(2);
  if (holds_nul(p)) {
    set_result(interp, "");
    return RC_OK;
  }
  std::string full = files::full_path(p.empty() ? "." : p);
  bool addslash = false;
  const Text* name = nullptr;
  for (int i = 3; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-addslash"))
      addslash = true;
    else if (name_is(w, "-unix") || name_is(w, "-"))
      continue;
    else if (args[i].front() != '-' && !name)
      name = &args[i];
  }
  if (name) {
    if (full.empty() || full.back() != '/') full += '/';
    full += name->str();
  } else if (addslash) {
    if (full.empty() || !is_sep(full.back())) full += '/';
  } else if (full.size() > 1 && is_sep(full.back())) {
    full.pop_back();
  }
  set_result(interp, full);
  return RC_OK;
}

int file_pathstrip(Interp* interp, Words args) {
  bool unix_form = args.size() > 4 && name_is(args.view(4), "-unix");
  std::string p;
  std::string_view in = args.view(2);
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] == '\\') {
      p += '/';
      if (i + 1 < in.size() && in[i + 1] == '\\') i++;
    } else {
      p += in[i];
    }
  }
  p = trim_right(p, " \t");
  if (!p.empty() && p.back() == '/') p.pop_back();
  int64_t count = read_int(args.view(3));
  for (int64_t i = 0; i < count; i++) {
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
      p.clear();
      break;
    }
    p.resize(slash);
  }
  if (!unix_form)
    for (char& c : p)
      if (c == '/') c = '\\';
  set_result(interp, escaped_text(p));
  return RC_OK;
}

// The row of a handler in a family's table; null when the family has none.
const CommandDef* row_of(const CommandFamily& family, CmdHandler handler) {
  for (size_t i = 0; i < family.count; i++)
    if (family.defs[i].handler == handler) return &family.defs[i];
  return nullptr;
}

// A subcommand carried out by another command: the words from the
// subcommand on are that command's words (`file close h` runs as `close h`).
// Its own row's limits are checked on those words, so a count report names
// the subcommand as the command would name itself.
template <const CommandFamily& family, CmdHandler handler>
int as_command(Interp* interp, Words args) {
  Words own = args.from(1);
  const CommandDef* row = row_of(family, handler);
  const int n = own.size();
  // The handler is called directly (its row is its family's, not a table
  // entry), so its row's limits are checked here as dispatch would.
  if (row && (n < row->min_words || (row->max_words != kAnyWords && n > row->max_words))) return arg_check(interp, own);
  return handler(interp, own, nullptr);
}

using FileSub = int (*)(Interp* interp, Words args);

// Every subcommand but volumes and exepath needs a word after it; the other
// limits are those of the whole `file` command.
constexpr auto kFileSubs = make_subcommands<FileSub>({
    {"volumes", file_volumes, 2, kAnyWords},
    {"exepath", file_exepath, 2, kAnyWords},
    {"open", as_command<kFamilyChannels, cmd_open>, 3, kAnyWords},
    {"close", as_command<kFamilyChannels, cmd_close>, 3, kAnyWords},
    {"eof", as_command<kFamilyChannels, cmd_eof>, 3, kAnyWords},
    {"flush", as_command<kFamilyChannels, cmd_flush>, 3, kAnyWords},
    {"gets", as_command<kFamilyChannels, cmd_gets>, 3, kAnyWords},
    {"rewind", as_command<kFamilyChannels, cmd_rewind>, 3, kAnyWords},
    {"tell", as_command<kFamilyChannels, cmd_tell>, 3, kAnyWords},
    {"delete", as_command<kFamilyFiles, cmd_unlink>, 3, kAnyWords},
    {"unlink", as_command<kFamilyFiles, cmd_unlink>, 3, kAnyWords},
    {"isfile", as_command<kFamilyFiles, cmd_is_file>, 3, kAnyWords},
    {"isdirectory", as_command<kFamilyFiles, cmd_is_dir>, 3, kAnyWords},
    {"mkdir", as_command<kFamilyFiles, cmd_mkdir>, 3, kAnyWords},
    {"rename", as_command<kFamilyFiles, cmd_ren>, 3, kAnyWords},
    {"size", as_command<kFamilyFiles, cmd_filesize>, 3, kAnyWords},
    {"md5", as_command<kFamilyFiles, cmd_md5_file>, 3, kAnyWords},
    {"normal_path", as_command<kFamilyFiles, cmd_normal_path>, 3, kAnyWords},
    {"exists", file_exists, 3, 3},
    {"seek", file_seek, 4, kAnyWords},
    {"stat", file_stat, 4, kAnyWords},
    {"runtype", file_runtype, 3, kAnyWords},
    {"crc", file_crc, 3, kAnyWords},
    {"resolve", file_resolve, 3, kAnyWords},
    {"pathstrip", file_pathstrip, 4, kAnyWords},
    {"dirname", file_dirname, 3, kAnyWords},
    {"name", file_name, 3, kAnyWords},
    {"extension", file_extension, 3, kAnyWords},
    {"isroot", file_isroot, 3, kAnyWords},
    {"split", file_split, 3, kAnyWords},
    {"pathcount", file_pathcount, 3, kAnyWords},
    {"normalize", file_normalize, 3, kAnyWords},
    {"attributes", file_attributes, 3, kAnyWords},
    {"executable", file_executable, 3, kAnyWords},
    {"readable", file_readable, 3, kAnyWords},
    {"writeable", file_writeable, 3, kAnyWords},
    {"type", file_type, 3, kAnyWords},
});

int cmd_file(Interp* interp, Words args, void*) {
  const auto* row = kFileSubs.find(args.view(1));
  if (!row) {
    // Without a word after it, an unknown subcommand gets the count report
    // first, as the known ones that need that word do.
    if (args.size() < 3) return arg_check(interp, args);
    return fail(interp, "%s: Invalid command '%s'", "file", args.c(1));
  }
  if (int code; !words_fit(interp, args, *row, &code)) return code;
  return row->fn(interp, args);
}

const CommandDef kDefs[] = {
    {"readfile", cmd_readfile, 2, kAnyWords, "readfile fileName ?varName? ?options?"},
    {"writefile", cmd_writefile, 3, kAnyWords, "writefile fileName text ?-append?"},
    {"copyfile", cmd_copyfile, 3, kAnyWords, "copyfile source target ?-y?"},
    {"movefile", cmd_movefile, 3, kAnyWords, "movefile source target ?-overwrite?"},
    {"unlink", cmd_unlink, 2, kAnyWords, "unlink pattern ?-verbose? ?-nocomplain?"},
    {"ls", cmd_ls, 1, kAnyWords, "ls ?pattern? ?options?"},
    {"file", cmd_file, 2, kAnyWords, "file subcommand ?arg ...?"},
    {"is_file", cmd_is_file, 2, 2, "is_file name"},
    {"is_dir", cmd_is_dir, 2, 2, "is_dir name"},
    {"mkdir", cmd_mkdir, 2, 2, "mkdir dir"},
    {"md", cmd_mkdir, 2, 2, "md dir"},
    {"ren", cmd_ren, 3, 3, "ren old new"},
    {"filesize", cmd_filesize, 2, 2, "filesize name"},
    {"md5_file", cmd_md5_file, 2, 2, "md5_file name"},
    {"normal_path", cmd_normal_path, 2, kAnyWords, "normal_path name"},
};

}  // namespace

NUVEX_FAMILY(kFamilyFiles, kDefs);
