// File commands: readfile, writefile, copyfile, movefile, unlink, ls, the
// `file` ensemble, is_file, is_dir, mkdir/md, ren, filesize, md5_file and
// normal_path.
//
// Path texts follow the scripts' conventions: `\` and `/` are both
// separators; full paths are lexical (links are not resolved) and written
// with `/`. Wildcards `*` and `?` in the last component match names of the
// folder, and `*.*` matches every name. No path is ever cut: what the system
// refuses fails with the command's failure.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "commands/channels.h"
#include "commands/commands.h"
#include "commands/path_text.h"
#include "interp/arrays.h"
#include "interp/errors.h"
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

#define LVL cur_level(interp), proc_name(interp)

namespace {

// ---------------------------------------------------------------- path texts

using path_text::has_wildcard;
using path_text::is_sep;
using path_text::name_part;

size_t last_sep(std::string_view p) {
  size_t i = p.find_last_of("\\/");
  return i;
}

// A file-name word, decoded when the backslash-escapes option is on.
std::string name_arg(Interp* interp, const char* word) {
  std::string s = word;
  if (interp->sw.escape) unescape(s);
  return s;
}

std::string trim_right(std::string_view s, const char* chars = " \t\r\n") {
  size_t end = s.find_last_not_of(chars);
  return std::string(end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1));
}

// The directory part of a path text.
std::string dir_part(std::string_view p) {
  if (p == "." || p == "..") return std::string(p);
  size_t i = last_sep(p);
  if (i == std::string_view::npos) {
    // A drive without a separator ("C:name") stays whole.
    if (p.size() >= 2 && p[1] == ':') return std::string(p);
    return "";
  }
  // A root keeps its separator: "/", "\", "C:\".
  if (i == 0) return std::string(p.substr(0, 1));
  if (i == 2 && p[1] == ':') return std::string(p.substr(0, 3));
  std::string d(p.substr(0, i));
  while (d.size() > 1 && is_sep(d.back()) && !(d.size() == 3 && d[1] == ':')) d.pop_back();
  return d;
}

std::string ext_part(std::string_view p) {
  if (p == ".") return "";
  size_t s = last_sep(p);
  size_t start = s == std::string_view::npos ? 0 : s + 1;
  size_t dot = p.rfind('.');
  if (dot != std::string_view::npos && dot >= start) return std::string(p.substr(dot));
  if (!p.empty() && p.back() == '*') return ".*";
  return "";
}

// Name matching of the file commands: `*.*` matches every name.
bool name_matches(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  return wildcard_match(pattern, name, false);
}

// The entries of a folder whose names match the last component of pattern
// (the folder is the rest). A pattern without wildcards names one entry.
struct Match {
  std::string path;  // folder + "/" + name, as the system is given it
  std::string name;
  files::Info info;
};
std::vector<Match> find_matches(const std::string& pattern) {
  std::vector<Match> out;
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

bool path_exists(const std::string& p) { return !find_matches(p).empty(); }

// The directory test of the file commands.
bool path_is_dir(std::string_view p) {
  if (has_wildcard(name_part(p))) return false;
  if (p == "\\" || p == "/" || p == ".") return true;
  std::string q(p);
  if (q.size() > 1 && is_sep(q.back())) q.pop_back();
  return files::is_directory(q);
}

// Windows attribute word of a file: read-only 0x1, hidden 0x2, directory
// 0x10, archive 0x20 (set on every regular file).
unsigned attribute_word(const std::string& path, const std::string& name, const files::Info& info) {
  unsigned a = 0;
  if (!files::can_write(path)) a |= 0x1;
  if (!name.empty() && name[0] == '.') a |= 0x2;
  if (info.is_dir) a |= 0x10;
  if (info.is_regular) a |= 0x20;
  return a;
}

// The plain variable named by word, null when it is none.
Var* plain_var(Interp* interp, const char* name) {
  Var* v = get_var(interp, name);
  if (!v || v->kind != VK_AUTO || v->elements) return nullptr;
  return v;
}

bool var_exists(Interp* interp, const char* name) { return get_var(interp, name) != nullptr; }

// ---------------------------------------------------------------- readfile

int cmd_readfile(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string name = name_arg(interp, argv[1]);
  bool as_array = false, noblank = false;
  int64_t max = 0;
  const char* var = nullptr;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "-array"))
      as_array = true;
    else if (!strcmp(argv[i], "-noblank"))
      noblank = true;
    else if (!strcmp(argv[i], "-max") && i + 1 < argc)
      max = read_int(argv[++i]);
    else if (argv[i][0] != '-' && !var)
      var = argv[i];
  }
  files::Info info;
  if (!files::stat_path(name, &info)) {
    report_error(interp, "%s: File '%s' not found at level %i in %s\r\n", argv[0], name.c_str(), LVL);
    return RC_ERROR;
  }
  if (as_array) {
    bool denied;
    files::Stream* s = files::open_stream(name, "rb", &denied);
    int64_t count = 0;
    if (s && var) {
      std::string line;
      while (files::read_line(s, 8192, 0, false, &line)) {
        if (noblank && line.empty()) continue;
        count++;
        if (array_set_element(interp, var, std::to_string(count), line) != RC_OK) break;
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
  if (data.size() > kMaxValueLength) return report_too_long(interp, argv[0]);
  if (!var) {
    set_result(interp, ok ? data : std::string());
    return RC_OK;
  }
  int rc = set_var(interp, var, ok ? data : std::string());
  if (rc != RC_OK) return rc;
  set_result_int(interp, ok ? static_cast<int64_t>(data.size()) : 0);
  return RC_OK;
}

// ---------------------------------------------------------------- writefile

int cmd_writefile(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  std::string name = name_arg(interp, argv[1]);
  bool append = false, unesc = false, from_var = false, has_length = false;
  int64_t length = 0;
  for (int i = 3; i < argc; i++) {
    if (!strcmp(argv[i], "-append"))
      append = true;
    else if (!strcmp(argv[i], "-unescape"))
      unesc = true;
    else if (!strcmp(argv[i], "-var"))
      from_var = true;
    else if (argv[i][0] != '-' && !has_length) {
      has_length = true;
      length = read_int(argv[i]);
    }
  }
  std::string text;
  if (from_var) {
    Var* v = plain_var(interp, argv[2]);
    if (!v) {
      set_result(interp, "0");
      return RC_ERROR;
    }
    text = v->value.str();
  } else {
    text = argv[2];
  }
  if (unesc) unescape(text);
  // A length beyond the text is cut to the text: nothing past it is written.
  if (length > 0 && static_cast<uint64_t>(length) < text.size()) text.resize(static_cast<size_t>(length));
  bool ok = append ? files::append_file(name, text) : files::write_file(name, text);
  set_result(interp, ok ? "1" : "0");
  return RC_OK;
}

// ---------------------------------------------------------------- copy, move

int cmd_copyfile(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  std::string source = trim_right(name_arg(interp, argv[1]));
  std::string target = trim_right(name_arg(interp, argv[2]));
  bool overwrite = argc > 3 && !strcmp(argv[3], "-y");
  if (has_wildcard(target)) {
    con::write(strprintf("%s: %s target filespec '%s'\r\n", argv[0], "Invalid", target.c_str()));
    return RC_ERROR;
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

int cmd_movefile(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  std::string src_word = name_arg(interp, argv[1]), dst_word = name_arg(interp, argv[2]);
  std::string src = files::full_path(src_word);
  std::string dst = files::full_path(dst_word);
  bool overwrite = argc > 3 && !strcmp(argv[3], "-overwrite");
  if (dst_word.empty() || is_sep(dst_word.back()) || files::is_directory(dst))
    dst = (dst == "/" ? "/" : dst + "/") + name_part(src);
  if (!files::exists(src)) {
    report_error(interp, "%s: Source file %s not found at level %i in %s\r\n", argv[0], src.c_str(), LVL);
    return RC_ERROR;
  }
  if (!overwrite && files::exists(dst)) {
    report_error(interp, "%s: %s already exists. User -overwrite at level %i in %s\r\n", argv[0], dst.c_str(), LVL);
    return RC_ERROR;
  }
  set_result(interp, files::move_file(src, dst, overwrite) ? "1" : "0");
  return RC_OK;
}

// ---------------------------------------------------------------- unlink

int cmd_unlink(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string pattern = name_arg(interp, argv[1]);
  bool verbose = false, nocomplain = false;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "-verbose")) verbose = true;
    if (!strcmp(argv[i], "-nocomplain")) nocomplain = true;
  }
  if (pattern.find("*.*") != std::string::npos || pattern == "*") {
    set_result(interp, "");
    report_error(interp, "%s: Wildcard *.* or * is not allowed at level %i in %s\r\n", argv[0], LVL);
    return RC_ERROR;
  }
  std::string full = files::full_path(pattern);
  std::vector<Match> matches = find_matches(full);
  if (matches.empty() && !nocomplain) {
    report_error(interp, "%s: %s not found at level %i in %s\r\n", argv[0], full.c_str(), LVL);
    return RC_ERROR;
  }
  int64_t count = 0;
  for (const Match& m : matches) {
    if (m.info.is_dir) {
      if (!nocomplain)
        con::write(strprintf("%s: %s is a directory (0x%x)\r\n", argv[0], m.path.c_str(),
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
      report_error(interp, "%s: Unlink '%s' failed (%s) at level %i in %s\r\n", argv[0], m.path.c_str(),
                   files::last_error().c_str(), LVL);
    }
    report_error(interp, "%s: %s not found at level %i in %s\r\n", argv[0], m.path.c_str(), LVL);
    return RC_ERROR;
  }
  set_result_int(interp, count);
  return RC_OK;
}

// ---------------------------------------------------------------- ls

struct LsOptions {
  bool files = true, dirs = true, long_form = false, lower = false, with_path = false, recursive = false;
  bool list = false;
  const char* list_var = nullptr;
  const char* array = nullptr;
};

std::string lower_text(std::string s) {
  for (char& c : s) c = ascii_lower(c);
  return s;
}

// The long-form prefix: last-write time (UTC) and size.
std::string long_prefix(const files::Info& info, bool list) {
  time_t t = static_cast<time_t>(info.mtime);
  struct tm tm;
  gmtime_r(&t, &tm);
  std::string out = strprintf("%2.2i/%2.2i/%4.4i %2.2i:%2.2i:%2.2i ", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                              tm.tm_hour, tm.tm_min, tm.tm_sec);
  long long size = info.is_dir ? 0 : static_cast<long long>(info.size);
  out += strprintf(list ? "%lli " : "%15lli ", size);
  return out;
}

void walk_tree(const std::string& dir, const std::string& shown, const std::string& pattern, const LsOptions& o,
               std::vector<std::string>* out) {
  std::vector<files::Entry> entries;
  if (!files::list_dir(dir.empty() ? "." : dir, &entries)) return;
  for (const files::Entry& e : entries) {
    std::string name = shown.empty() ? e.name : shown + "/" + e.name;
    if (name_matches(pattern, e.name) && (e.info.is_dir ? o.dirs : o.files)) out->push_back(o.lower ? lower_text(name) : name);
  }
  for (const files::Entry& e : entries) {
    // Linked folders are not entered: a link back up would never end.
    if (!e.info.is_dir || e.info.is_link) continue;
    std::string sub = dir.empty() ? e.name : (dir == "/" ? "/" + e.name : dir + "/" + e.name);
    walk_tree(sub, shown.empty() ? e.name : shown + "/" + e.name, pattern, o, out);
  }
}

int cmd_ls(Interp* interp, int argc, char** argv, void*) {
  LsOptions o;
  std::string pattern;
  bool have_pattern = false;
  bool only_files = false, only_dirs = false;
  for (int i = 1; i < argc; i++) {
    const char* w = argv[i];
    if (w[0] != '-') {
      if (!have_pattern) {
        pattern = name_arg(interp, w);
        have_pattern = true;
      }
      continue;
    }
    if (!strcmp(w, "-af")) {
      only_files = true;
    } else if (!strcmp(w, "-ad")) {
      only_dirs = true;
    } else if (!strcmp(w, "-all")) {
      only_files = only_dirs = false;
    } else if (!strcmp(w, "-la")) {
      o.long_form = true;
    } else if (!strcmp(w, "-lc")) {
      o.lower = true;
    } else if (!strcmp(w, "-path")) {
      o.with_path = true;
    } else if (!strcmp(w, "-r")) {
      o.recursive = true;
    } else if (!strcmp(w, "-list")) {
      o.list = true;
      if (i + 1 < argc && argv[i + 1][0] != '-') o.list_var = argv[++i];
    } else if (!strcmp(w, "-array") && i + 1 < argc) {
      o.array = argv[++i];
    }
  }
  if (only_files) o.dirs = false;
  if (only_dirs) o.files = false;
  if (o.array && var_exists(interp, o.array)) {
    report_error(interp, "%s: Variable '%s' exists at level %i in %s\r\n", argv[0], o.array, LVL);
    return RC_ERROR;
  }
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
      if (array_set_element(interp, o.array, std::to_string(i), entries[i]) != RC_OK) break;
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
      int rc = set_var(interp, o.list_var, out);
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

int cmd_is_file(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  std::string name = name_arg(interp, argv[1]);
  std::vector<Match> m = find_matches(name);
  set_result(interp, !m.empty() && !m[0].info.is_dir ? "1" : "0");
  return RC_OK;
}

int cmd_is_dir(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  std::string name = argv[1];
  if (name.size() >= 2 && name.front() == '{' && name.back() == '}') name = name.substr(1, name.size() - 2);
  if (interp->sw.escape) unescape(name);
  set_result(interp, strcasecmp(name.c_str(), "nul") != 0 && path_is_dir(name) ? "1" : "0");
  return RC_OK;
}

int cmd_mkdir(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  set_result(interp, files::make_dir(name_arg(interp, argv[1])) ? "1" : "0");
  return RC_OK;
}

int cmd_ren(Interp* interp, int argc, char** argv, void*) {
  if (argc != 3) return arg_check(interp, argc, argv);
  set_result(interp, files::move_file(name_arg(interp, argv[1]), name_arg(interp, argv[2]), false) ? "1" : "0");
  return RC_OK;
}

int cmd_filesize(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  std::string name = name_arg(interp, argv[1]);
  files::Info info;
  if (!files::stat_path(name, &info)) {
    set_result(interp, "0");
    report_error(interp, "%s: %s accessing file '%s' at level %i in %s\r\n", argv[0], "Error", name.c_str(), LVL);
    return RC_ERROR;
  }
  set_result_int(interp, info.is_dir ? 0 : info.size);
  return RC_OK;
}

int cmd_md5_file(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  bool denied;
  files::Stream* s = files::open_stream(name_arg(interp, argv[1]), "rb", &denied);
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

int cmd_normal_path(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  set_result(interp, files::full_path(name_arg(interp, argv[1])));
  return RC_OK;
}

// ---------------------------------------------------------------- file

int file_exists(Interp* interp, int argc, char** argv) {
  if (argc != 3) return arg_check(interp, argc, argv);
  std::string name = name_arg(interp, argv[2]);
  std::string trimmed = trim_right(name, "/\\");
  if (trimmed.empty() && !name.empty()) trimmed = "/";
  set_result(interp, !trimmed.empty() && path_exists(trimmed) ? "1" : "0");
  return RC_OK;
}

int file_seek(Interp* interp, int argc, char** argv) {
  if (argc < 4) return arg_check(interp, argc, argv);
  files::Stream* s;
  if (int rc = stdin_or_channel(interp, argv[2], "file seek", &s)) return rc;
  int64_t origin = argc > 4 ? read_int(argv[4]) : 0;
  origin = std::clamp<int64_t>(origin, 0, 2);
  set_result(interp, files::seek_stream(s, read_int(argv[3]), static_cast<int>(origin)) ? "1" : "0");
  return RC_OK;
}

int file_attributes(Interp* interp, const std::string& name) {
  if (has_wildcard(name_part(name))) return RC_OK;
  files::Info info;
  if (!files::stat_path(name, &info)) return RC_OK;
  std::string entry = name_part(name);
  if (entry.empty()) entry = name_part(files::full_path(name));
  unsigned a = attribute_word(name, entry, info);
  std::string out = strprintf("-archive %i -hidden %i -system %i -readonly %i ", (a & 0x20) ? 1 : 0,
                              (a & 0x2) ? 1 : 0, 0, (a & 0x1) ? 1 : 0);
  if (!entry.empty()) out += "-longname " + entry + " ";
  // File systems here keep no short names.
  out += "-shortname {}";
  set_result(interp, out);
  return RC_OK;
}

int file_stat(Interp* interp, int argc, char** argv) {
  if (argc < 4) return arg_check(interp, argc, argv);
  if (var_exists(interp, argv[3])) {
    report_error(interp, "%s %s: Variable '%s' already exists at level %i in %s\r\n", "file", argv[1], argv[3], LVL);
    return RC_ERROR;
  }
  files::Info info;
  if (!files::stat_path(name_arg(interp, argv[2]), &info)) {
    set_result(interp, "0");
    return RC_OK;
  }
  const char* arr = argv[3];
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

// The list element of file split: braced when it holds a space or a tab.
void split_item(std::string& out, std::string_view item) {
  bool brace = item.find_first_of(" \t") != std::string_view::npos;
  if (brace) out += '{';
  out += item;
  if (brace) out += '}';
}

int file_split(Interp* interp, const std::string& p) {
  std::string_view rest(p);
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

int file_pathcount(Interp* interp, const std::string& p) {
  int64_t n = 0;
  bool in = false;
  for (char c : p) {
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

int file_isroot(Interp* interp, const std::string& p) {
  bool root = (p.size() == 1 && is_sep(p[0])) || (p.size() == 3 && p[1] == ':' && is_sep(p[2])) ||
              (p.size() == 4 && p[1] == ':' && p[2] == '\\' && p[3] == '\\');
  set_result(interp, root ? "1" : "0");
  return RC_OK;
}

int file_type(Interp* interp, const std::string& p) {
  files::Info info;
  if (!files::stat_path(p, &info)) {
    set_result(interp, "");
    return RC_OK;
  }
  std::string ext = ext_part(p);
  const char* type = info.is_link || !strcasecmp(ext.c_str(), ".lnk") ? "link" : info.is_dir ? "directory" : "file";
  set_result(interp, type);
  return RC_OK;
}

int file_executable(Interp* interp, const std::string& p) {
  files::Info info;
  if (!files::stat_path(p, &info)) return RC_OK;
  std::string ext = ext_part(p);
  bool exe = false;
  for (const char* e : {".com", ".exe", ".bat", ".cmd"})
    if (!strcasecmp(ext.c_str(), e)) exe = true;
  // A program here is a regular file the user may run.
  if (info.is_regular && files::can_execute(p)) exe = true;
  set_result(interp, exe ? "1" : "0");
  return RC_OK;
}

// The executable type of a file: ELF64 programs are "64bit" (6), ELF32
// programs "32bit" (0); anything else has no type.
int file_runtype(Interp* interp, int argc, char** argv) {
  std::string p = name_arg(interp, argv[2]);
  bool named = argc > 3 && !strcmp(argv[3], "-v");
  std::string head;
  int code = -1;
  files::Info info;
  if (files::stat_path(p, &info) && info.is_regular && files::read_head(p, &head, 5) && head.size() == 5 &&
      head.compare(0, 4, "\x7f" "ELF") == 0)
    code = head[4] == 2 ? 6 : head[4] == 1 ? 0 : -1;
  if (code < 0) {
    report_error(interp, "%s %s: Error checking file at level %i in %s\r\n", "file", argv[1], LVL);
    return RC_ERROR;
  }
  if (named) {
    static const char* const kNames[] = {"32bit", "dos", "wow", "pif", "posix", "os216", "64bit"};
    set_result(interp, code >= 0 && code <= 6 ? kNames[code] : "unknown");
  } else {
    set_result_int(interp, code);
  }
  return RC_OK;
}

int file_crc(Interp* interp, int argc, char** argv) {
  Cmd* c = get_command(interp, "file_crc");
  if (!c) {
    report_error(interp, "file %s: lib nuvex_crc is not loaded\r\n", argv[1]);
    return RC_ERROR;
  }
  (void)argc;
  std::string name = "file_crc", path = argv[2];
  char* words[] = {name.data(), path.data(), nullptr};
  return call_handler(interp, c, 2, words);
}

int file_resolve(Interp* interp, int argc, char** argv) {
  std::string p = argv[2];
  std::string full = files::full_path(p.empty() ? "." : p);
  bool addslash = false;
  const char* name = nullptr;
  for (int i = 3; i < argc; i++) {
    if (!strcmp(argv[i], "-addslash"))
      addslash = true;
    else if (!strcmp(argv[i], "-unix") || !strcmp(argv[i], "-"))
      continue;
    else if (argv[i][0] != '-' && !name)
      name = argv[i];
  }
  if (name) {
    if (full.empty() || full.back() != '/') full += '/';
    full += name;
  } else if (addslash) {
    if (full.empty() || !is_sep(full.back())) full += '/';
  } else if (full.size() > 1 && is_sep(full.back())) {
    full.pop_back();
  }
  set_result(interp, full);
  return RC_OK;
}

int file_pathstrip(Interp* interp, int argc, char** argv) {
  if (argc < 4) return arg_check(interp, argc, argv);
  bool unix_form = argc > 4 && !strcmp(argv[4], "-unix");
  std::string p;
  std::string_view in(argv[2]);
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
  int64_t count = read_int(argv[3]);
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

int cmd_file(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  const char* sub = argv[1];
  auto is = [&](const char* s) { return !strcasecmp(sub, s); };
  if (is("volumes")) {
    // One tree holds every file system here; its root is the one volume.
    set_result(interp, "/");
    return RC_OK;
  }
  if (is("exepath")) {
    set_result(interp, paths::program_dir());
    return RC_OK;
  }
  if (argc < 3) return arg_check(interp, argc, argv);
  struct Delegate {
    const char* name;
    LegacyHandler handler;
  };
  static const Delegate kDelegates[] = {
      {"open", cmd_open},         {"close", cmd_close},       {"eof", cmd_eof},
      {"flush", cmd_flush},       {"gets", cmd_gets},         {"rewind", cmd_rewind},
      {"tell", cmd_tell},         {"delete", cmd_unlink},     {"unlink", cmd_unlink},
      {"isfile", cmd_is_file},    {"isdirectory", cmd_is_dir}, {"mkdir", cmd_mkdir},
      {"rename", cmd_ren},        {"size", cmd_filesize},     {"md5", cmd_md5_file},
      {"normal_path", cmd_normal_path},
  };
  for (const Delegate& d : kDelegates)
    if (is(d.name)) return d.handler(interp, argc - 1, argv + 1, nullptr);
  if (is("exists")) return file_exists(interp, argc, argv);
  if (is("seek")) return file_seek(interp, argc, argv);
  if (is("stat")) return file_stat(interp, argc, argv);
  if (is("runtype")) return file_runtype(interp, argc, argv);
  if (is("crc")) return file_crc(interp, argc, argv);
  if (is("resolve")) return file_resolve(interp, argc, argv);
  if (is("pathstrip")) return file_pathstrip(interp, argc, argv);
  // Path texts are taken as written; names of files are decoded.
  std::string raw = argv[2];
  if (is("dirname")) return set_result(interp, dir_part(raw)), RC_OK;
  if (is("name")) return set_result(interp, name_part(raw)), RC_OK;
  if (is("extension")) return set_result(interp, ext_part(raw)), RC_OK;
  if (is("isroot")) return file_isroot(interp, raw);
  if (is("split")) return file_split(interp, raw);
  if (is("pathcount")) return file_pathcount(interp, raw);
  if (is("normalize")) return set_result(interp, files::full_path(raw)), RC_OK;
  std::string p = name_arg(interp, argv[2]);
  if (is("attributes")) return file_attributes(interp, p);
  if (is("executable")) return file_executable(interp, p);
  if (is("readable")) return set_result(interp, files::can_read(p) ? "1" : "0"), RC_OK;
  if (is("writeable")) return set_result(interp, files::can_write(p) ? "1" : "0"), RC_OK;
  if (is("type")) return file_type(interp, p);
  report_error(interp, "%s: Invalid command '%s' at level %i in %s\r\n", "file", sub, LVL);
  return RC_ERROR;
}

const CommandDef kDefs[] = {
    {"readfile", cmd_readfile}, {"writefile", cmd_writefile}, {"copyfile", cmd_copyfile},
    {"movefile", cmd_movefile}, {"unlink", cmd_unlink},       {"ls", cmd_ls},
    {"file", cmd_file},         {"is_file", cmd_is_file},     {"is_dir", cmd_is_dir},
    {"mkdir", cmd_mkdir},       {"md", cmd_mkdir},            {"ren", cmd_ren},
    {"filesize", cmd_filesize}, {"md5_file", cmd_md5_file},   {"normal_path", cmd_normal_path},
};

}  // namespace

NUVEX_FAMILY(kFamilyFiles, kDefs);
