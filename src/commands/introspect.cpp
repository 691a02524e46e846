// Introspection: commands, procs, the predicates (is_command, is_proc,
// defined, is_set, is_null, is_empty, is_numeric, is_mod), varname, unwrap,
// sizeof, setresult, cmdcount, subst, vars and info.
#include <ifaddrs.h>
#include <net/if.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <random>
#include <set>
#include <strings.h>

#include "commands/commands.h"
#include "expr/expr.h"
#include "expr/functions.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/procs.h"
#include "interp/subst.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "preprocess/preprocess.h"
#include "support/classify.h"
#include "support/hash_table.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/stack.h"
#include "support/wildcard.h"
#include "support/strprintf.h"

namespace {

#define LVL cur_level(interp), proc_name(interp)

constexpr const char* kVersion = kNuvexVersion;


bool has_word(int argc, char** argv, int from, const char* word) {
  for (int i = from; i < argc; i++)
    if (strcmp(argv[i], word) == 0) return true;
  return false;
}

// Every backslash doubled and $ [ ] { } quoted, so the text survives one
// pass of substitution.
std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '$' || c == '[' || c == ']' || c == '{' || c == '}') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}


// ---- name listings ---------------------------------------------------------------

std::string command_names(Interp* interp, const char* pattern, bool procs_only) {
  std::string out;
  for (const Cmd* c : interp->commands) {
    if (procs_only && !(c->flags & CMD_PROC)) continue;
    if (pattern && !wildcard_match(pattern, c->name, true)) continue;
    if (!out.empty()) out.push_back(' ');
    out += c->name;
  }
  return out;
}

int cmd_commands(Interp* interp, int argc, char** argv, void*) {
  set_result(interp, command_names(interp, argc >= 2 ? argv[1] : nullptr, false));
  return RC_OK;
}

int cmd_procs(Interp* interp, int argc, char** argv, void*) {
  set_result(interp, command_names(interp, argc >= 2 ? argv[1] : nullptr, true));
  return RC_OK;
}

// ---- predicates -------------------------------------------------------------------

int answer(Interp* interp, bool yes) {
  interp->result.assign(1, yes ? '1' : '0');
  return RC_OK;
}

int cmd_is_command(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  return answer(interp, get_command(interp, argv[1]) != nullptr);
}

bool is_proc_name(Interp* interp, const char* name) {
  Cmd* c = get_command(interp, name);
  return c && (c->flags & CMD_PROC);
}

int cmd_is_proc(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  return answer(interp, is_proc_name(interp, argv[1]));
}

int cmd_defined(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  const char* name = argv[1];
  if (has_word(argc, argv, 2, "-funct")) return answer(interp, expr_has_function(interp, name));
  Cmd* c = get_command(interp, name);
  if (has_word(argc, argv, 2, "-proc")) return answer(interp, c && (c->flags & CMD_PROC));
  if (has_word(argc, argv, 2, "-command")) return answer(interp, c && !(c->flags & CMD_PROC));
  return answer(interp, c != nullptr);
}

// The test of is_set and info exists: words 1.. hold the name (the last
// word not beginning with "-") and the option -nocase.
bool variable_is_set(Interp* interp, int argc, char** argv) {
  bool nocase = false;
  const char* name = nullptr;
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] == '-') {
      if (strcmp(argv[i], "-nocase") == 0) nocase = true;
      continue;
    }
    name = argv[i];
  }
  if (!name || !*name) return false;
  std::string_view n = name;
  if (n.find('(') != std::string_view::npos) {
    std::string_view array;
    std::string sub;
    return split_element_name(n, &array, &sub) && array_get_element(interp, array, sub, nullptr, nocase);
  }
  if (!nocase) return get_var(interp, n, -1) != nullptr;
  CallFrame* f = interp->callframe;
  if (n.size() >= 2 && n[0] == ':' && n[1] == ':') {
    n.remove_prefix(2);
    f = interp->global_frame;
  }
  for (Var* v = f ? f->vars : nullptr; v; v = v->next)
    if (v->name.size() == n.size() && strncasecmp(v->name.data(), n.data(), n.size()) == 0) return true;
  return false;
}

int cmd_is_set(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  return answer(interp, variable_is_set(interp, argc, argv));
}

int cmd_is_null(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  return answer(interp, !*argv[1]);
}

bool table_is_empty(const hash_table* t) { return !t || t->total_nodes() <= 0; }

int cmd_is_empty(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string_view name = argv[1];
  if (name.empty()) return answer(interp, true);
  if (name.find('(') != std::string_view::npos) {
    std::string_view array;
    std::string sub, value;
    bool have = split_element_name(name, &array, &sub) && array_get_element(interp, array, sub, &value);
    return answer(interp, have && value.empty());
  }
  Var* v = get_var(interp, name, -1);
  if (!v) return answer(interp, true);
  Var* t = array_target(v);
  switch (t->kind) {
    case VK_ARRAY:
    case VK_DICTIONARY:
      return answer(interp, table_is_empty(t->elements));
    case VK_STACK:
      return answer(interp, !t->stack || t->stack->is_empty());
    default:
      return answer(interp, v->value.empty());
  }
}

int cmd_is_numeric(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string text = argv[1];
  if (has_word(argc, argv, 2, "-comma")) std::replace(text.begin(), text.end(), ',', '.');
  if (text.empty()) return answer(interp, false);
  int points = 0;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '.') {
      if (i > 0) points++;
    } else if (!(c >= '0' && c <= '9') && c != '+' && c != '-') {
      return answer(interp, false);
    }
  }
  return answer(interp, points <= 1);
}

int cmd_is_mod(Interp* interp, int argc, char** argv, void*) {
  if (argc < 3) return arg_check(interp, argc, argv);
  int64_t a = read_int(argv[1]);
  int64_t b = read_int(argv[2]);
  bool divides = b != 0 && wrap_rem(a, b) == 0;
  if (argc == 3) return answer(interp, divides);
  if (b == 0) return RC_OK;
  if (!divides) return answer(interp, false);
  int code = eval(interp, argv[3], false);
  set_result_int(interp, code);
  return RC_OK;
}

// ---- small text commands ----------------------------------------------------------------

int cmd_varname(Interp* interp, int argc, char** argv, void*) {
  std::string_view name = argc >= 2 ? argv[1] : "";
  if (name.size() >= 2 && name[0] == ':' && name[1] == ':') name.remove_prefix(2);
  set_result(interp, name.substr(0, name.find('(')));
  return RC_OK;
}

int cmd_unwrap(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string_view t = argv[1];
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  if (t.size() >= 2 && t.front() == '{' && t.back() == '}') t = t.substr(1, t.size() - 2);
  set_result(interp, t);
  return RC_OK;
}

int cmd_sizeof(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  const char* t = argv[1];
  const char* size = "4";
  if (!strcasecmp(t, "char") || !strcasecmp(t, "byte"))
    size = "1";
  else if (!strcasecmp(t, "short"))
    size = "2";
  else if (!strcasecmp(t, "float") || !strcasecmp(t, "double") || !strcasecmp(t, "int64"))
    size = "8";
  set_result(interp, size);
  return RC_OK;
}

int cmd_setresult(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  set_result(interp, argv[1]);
  return RC_OK;
}

// ---- cmdcount, subst -------------------------------------------------------------------

int cmd_cmdcount(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) {
    set_result_int(interp, interp->exec_count);
    return RC_OK;
  }
  if (has_word(argc, argv, 1, "-reset")) {
    interp->exec_count = 0;
    set_result(interp, "0");
    return RC_OK;
  }
  std::string script = argv[1];
  std::string varname = argc >= 3 ? argv[2] : "";
  set_var(interp, "::errorInfo", "");
  set_var(interp, "::errorCode", "0");
  set_var(interp, "::errorLine", "0");
  if (!varname.empty()) set_var(interp, varname, "");
  int64_t before = interp->exec_count;
  int code = eval(interp, script, false);
  int64_t count = interp->exec_count - before;
  if (!varname.empty()) {
    if (code == RC_OK) {
      std::string result = interp->result;
      set_var(interp, varname, result);
    } else if (Var* m = get_var(interp, "::errorMsg", -1)) {
      std::string text = m->value;
      set_var(interp, varname, text);
    } else {
      set_var(interp, varname, strprintf("%s: Exception (Code %i)", "cmdcount", code));
    }
  }
  set_result_int(interp, count);
  return RC_OK;
}

int cmd_subst(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  SubstOptions o;
  o.unescape_braced = true;
  const char* text = nullptr;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "-nobackslashes"))
      o.unescape_braced = false;
    else if (!strcmp(argv[i], "-nocommands"))
      o.commands = false;
    else if (!strcmp(argv[i], "-novariables"))
      o.variables = false;
    else if (!text)
      text = argv[i];
  }
  std::string out;
  if (!text || !subst_text(interp, text, o, &out)) out.clear();
  set_result(interp, out);
  return RC_OK;
}

// ---- vars ----------------------------------------------------------------------------

enum class Select { automatic, constants, all };

uint16_t line_colour(const Var* v) {
  if (v->is_static) return 0x0C;
  switch (v->kind) {
    case VK_STACK: return 0x0F;
    case VK_STRUCT: return 0x05;
    case VK_ARRAY: return 0x0B;
    default: break;
  }
  switch (classify_value(v->value)) {
    case ValueClass::integer: return 0x0A;
    case ValueClass::int64: return 0x0D;
    case ValueClass::floating: return 0x0E;
    case ValueClass::list: return 0x09;
    default: return 0x07;
  }
}

// The value column: a bell shows as a blank, any other control character as
// a light red ".".
void write_value(std::string_view text, uint16_t colour) {
  std::string run;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == 7) {
      run.push_back(' ');
    } else if (c < 0x20 || c == 0x7f) {
      con::write(run);
      run.clear();
      con::set_attribute(0x0C);
      con::write(".");
      con::set_attribute(colour);
    } else {
      run.push_back(ch);
    }
  }
  con::write(run);
}

void print_var_line(const Var* v, bool wide) {
  const char* type;
  if (v->kind == VK_STRUCT)
    type = "struct";
  else if (v->kind == VK_ARRAY)
    type = "array";
  else if (v->kind == VK_STACK)
    type = "stack";
  else
    type = classify_value_name(v->value);
  uint16_t colour = line_colour(v);
  con::set_attribute(colour);
  std::string head = strprintf("%-8.8s", type);
  head += (v->is_field || v->kind == VK_FIELD) ? "* " : "  ";
  if (wide)
    head += v->name + " ";
  else if (v->name.size() > 20)
    head += strprintf("%-19.19s..", v->name.c_str());
  else
    head += strprintf("%-20.20s ", v->name.c_str());
  con::write(head);
  std::string value;
  if (v->kind == VK_ARRAY)
    value = "<array>";
  else if (v->kind == VK_STRUCT)
    value = "<struct>";
  else if (v->kind == VK_STACK)
    value = "<stack>";
  else if (v->value.empty())
    value = "<empty>";
  else if (v->value.size() >= 48)
    value = v->value.substr(0, 46) + "..";
  else
    value = v->value + std::string(48 - v->value.size(), ' ');
  uint16_t value_colour = v->is_const ? 0x0C : colour;
  con::set_attribute(value_colour);
  write_value(value, value_colour);
  con::reset_colour();
  con::write("\r\n");
}

int cmd_vars(Interp* interp, int argc, char** argv, void*) {
  Select sel = Select::automatic;
  bool wide = false, as_list = false, quiet = false;
  const char* pattern = nullptr;
  CallFrame* frame = interp->callframe;
  for (int i = 1; i < argc; i++) {
    const char* w = argv[i];
    if (!strcmp(w, "-wide"))
      wide = true;
    else if (!strcmp(w, "-const"))
      sel = Select::constants;
    else if (!strcmp(w, "-auto"))
      sel = Select::automatic;
    else if (!strcmp(w, "-all"))
      sel = Select::all;
    else if (!strcmp(w, "-list"))
      as_list = true;
    else if (!strcmp(w, "-quiet"))
      quiet = true;
    else if (!strcmp(w, "-level")) {
      if (i + 1 < argc) frame = frame_at_level(interp, static_cast<int>(read_decimal(argv[++i])));
    } else if (w[0] != '-')
      pattern = w;
  }
  auto selected = [&](const Var* v) {
    if (sel == Select::automatic && v->is_const) return false;
    if (sel == Select::constants && !v->is_const) return false;
    return !pattern || wildcard_match(pattern, v->name, true);
  };
  if (as_list) {
    std::string out;
    for (const Var* v = frame->vars; v; v = v->next) {
      if (!selected(v)) continue;
      if (!out.empty()) out.push_back(' ');
      if (v->name.find(' ') != std::string::npos)
        out += "{" + v->name + "}";
      else
        out += v->name;
    }
    set_result(interp, out);
    return RC_OK;
  }
  if (!quiet) {
    std::string head = "\r\nDefined ";
    head += sel == Select::constants ? "constants " : "variables ";
    if (pattern) head += strprintf("matching '%s' ", pattern);
    head += strprintf("at level %i\r\n", frame->level);
    head.append(75, '-');
    head += "\r\n";
    con::write(head);
  }
  long listed = 0;
  for (const Var* v = frame->vars; v; v = v->next) {
    if (!selected(v)) continue;
    listed++;
    if (!quiet) print_var_line(v, wide);
  }
  if (!quiet && listed == 0) con::write(strprintf("<no matches found> (try: %s -const)\r\n", argv[0]));
  set_result_int(interp, listed);
  return RC_OK;
}

// ---- machine information ------------------------------------------------------------------

std::string os_version() {
  struct utsname u;
  if (uname(&u) != 0) return "";
  return std::string(u.sysname) + " " + u.release;
}

std::string user_name() {
  if (struct passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  const char* u = getenv("USER");
  return u ? u : "";
}

std::string host_name() {
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// Network interfaces other than the loopback; `up_with_address` counts only
// those that are up and carry an IPv4 or IPv6 address.
int interface_count(bool up_with_address) {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  std::set<std::string> names;
  for (struct ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK)) continue;
    if (up_with_address) {
      if (!(a->ifa_flags & IFF_UP) || !a->ifa_addr) continue;
      int family = a->ifa_addr->sa_family;
      if (family != AF_INET && family != AF_INET6) continue;
    }
    names.insert(a->ifa_name);
  }
  freeifaddrs(list);
  return static_cast<int>(names.size());
}

// Connected display outputs as the kernel's display drivers list them.
int monitor_count() {
  int count = 0;
  DIR* d = opendir("/sys/class/drm");
  if (!d) return 0;
  while (struct dirent* e = readdir(d)) {
    if (!strchr(e->d_name, '-')) continue;  // connectors are named cardN-OUTPUT
    std::ifstream in(std::string("/sys/class/drm/") + e->d_name + "/status");
    std::string status;
    if (in >> status && status == "connected") count++;
  }
  closedir(d);
  return count;
}

// Drive type numbers: 1 no such root, 3 fixed, 4 remote, 5 optical, 6 RAM.
int drive_type(const char* path) {
  struct statfs s;
  if (statfs(path, &s) != 0) return 1;
  switch (static_cast<unsigned long>(s.f_type)) {
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0x517B:      // SMB
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (network file systems mostly)
      return 4;
    case 0x9660:      // ISO 9660
    case 0x15013346:  // UDF
      return 5;
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
      return 6;
    default:
      return 3;
  }
}

struct MemoryFigures {
  uint64_t total = 0, avail = 0, total_page = 0, avail_page = 0, total_virtual = 0, avail_virtual = 0;
  unsigned long load = 0;
};

uint64_t meminfo_field(const std::string& text, const char* key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  return static_cast<uint64_t>(strtoull(text.c_str() + at + strlen(key), nullptr, 10)) * 1024;
}

MemoryFigures memory_figures() {
  MemoryFigures m;
  std::string info = "\n", status = "\n", line;
  {
    std::ifstream in("/proc/meminfo");
    while (std::getline(in, line)) info += line + "\n";
  }
  {
    std::ifstream in("/proc/self/status");
    while (std::getline(in, line)) status += line + "\n";
  }
  m.total = meminfo_field(info, "\nMemTotal:");
  m.avail = meminfo_field(info, "\nMemAvailable:");
  m.total_page = m.total + meminfo_field(info, "\nSwapTotal:");
  m.avail_page = m.avail + meminfo_field(info, "\nSwapFree:");
  // The process address space: its limit when one is set, else the x86-64
  // user address range.
  struct rlimit r;
  m.total_virtual = 0x7ffffffff000ULL;
  if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY) m.total_virtual = r.rlim_cur;
  uint64_t used = meminfo_field(status, "\nVmSize:");
  m.avail_virtual = used < m.total_virtual ? m.total_virtual - used : 0;
  if (m.total) m.load = static_cast<unsigned long>((m.total - std::min(m.avail, m.total)) * 100 / m.total);
  return m;
}

std::string new_guid() {
  static std::mt19937_64 gen{std::random_device{}()};
  uint64_t a = gen(), b = gen();
  return strprintf("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", (unsigned)(a >> 32),
              (unsigned)((a >> 16) & 0xffff), (unsigned)(a & 0xffff), (unsigned)(b >> 56),
              (unsigned)((b >> 48) & 0xff), (unsigned)((b >> 40) & 0xff), (unsigned)((b >> 32) & 0xff),
              (unsigned)((b >> 24) & 0xff), (unsigned)((b >> 16) & 0xff), (unsigned)((b >> 8) & 0xff),
              (unsigned)(b & 0xff));
}

// ---- info --------------------------------------------------------------------------

bool is(const char* word, const char* name) { return strcasecmp(word, name) == 0; }

std::string exe_name_value(Interp* interp) {
  Var* v = find_var_in_frame(interp->global_frame, "exe_name");
  return v ? v->value : std::string();
}

int info_vars(Interp* interp, int argc, char** argv, CallFrame* frame) {
  const char* pattern = argc >= 3 && argv[2][0] != '-' ? argv[2] : nullptr;
  bool nocase = has_word(argc, argv, 2, "-nocase");
  bool const_only = has_word(argc, argv, 2, "-const");
  std::vector<std::string> names;
  for (const Var* v = frame->vars; v; v = v->next) {
    if (const_only && !v->is_const) continue;
    if (pattern && !wildcard_match(pattern, v->name, nocase)) continue;
    names.push_back(v->name);
  }
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out.push_back(' ');
    list_append_word(out, n);
  }
  set_result(interp, out);
  return RC_OK;
}

int info_level(Interp* interp, int argc, char** argv) {
  int here = cur_level(interp);
  if (argc < 3) {
    set_result_int(interp, here);
    return RC_OK;
  }
  int64_t n = read_decimal(argv[2]);
  int64_t target = n < 1 ? here + n : n;
  if (target > here) {
    report_error(interp, "%s %s: Invalid callframe reference %li at level %i in %s\r\n", argv[0], argv[1], (long)n,
                 LVL);
    return RC_ERROR;
  }
  CallFrame* f = target < 0 ? nullptr : frame_at_level(interp, static_cast<int>(target));
  // The words that invoked a frame are those of the command its parent was
  // running when the call was made.
  CallFrame* caller = f && f->level == target ? f->parent : nullptr;
  if (!caller || caller->words.size() < 1) {
    report_error(interp, "%s %s: Failed to locate level %s at level %i in %s\r\n", argv[0], argv[1], argv[2], LVL);
    return RC_ERROR;
  }
  // A procedure started through another command (call p ...) was invoked
  // with the words from its own name on.
  int first = 0;
  auto same = [&](std::string_view w) {
    std::string_view a = w, b = f->proc_name;
    if (a.substr(0, 2) == "::") a.remove_prefix(2);
    if (b.substr(0, 2) == "::") b.remove_prefix(2);
    return a == b;
  };
  const Words cw = caller->words;
  if (!same(cw[0]))
    for (int i = 1; i < cw.size(); i++)
      if (same(cw[i])) {
        first = i;
        break;
      }
  set_result(interp, join_words(cw.from(first)));
  return RC_OK;
}

// The definition of a procedure for info args/body/default; reports and
// gives null when there is none.
const ProcDef* proc_definition(Interp* interp, const char* name) {
  Cmd* c = get_command(interp, name);
  if (!c) {
    report_error(interp, "proc '%s' not defined at level %i in %s\r\n", name, LVL);
    return nullptr;
  }
  if (!(c->flags & CMD_PROC) || !c->privdata) {
    report_error(interp, "proc '%s' data is empty at level %i in %s\r\n", name, LVL);
    return nullptr;
  }
  return static_cast<const ProcDef*>(c->privdata);
}

int info_default(Interp* interp, int argc, char** argv) {
  if (argc != 5) return arg_check(interp, argc, argv);
  const ProcDef* def = proc_definition(interp, argv[2]);
  if (!def) return RC_ERROR;
  for (const ProcParam& p : def->params) {
    if (p.name != argv[3] || !p.has_default) continue;
    if (set_var(interp, argv[4], p.default_value) != 0) {
      report_error(interp, "%s %s: Failed to set '%s' at level %i in %s\r\n", argv[0], argv[1], argv[4], LVL);
      return RC_ERROR;
    }
    set_result(interp, "1");
    return RC_OK;
  }
  if (!def->params.empty()) set_var(interp, argv[4], "");
  set_result(interp, "0");
  return RC_OK;
}

int info_argcount(Interp* interp, int argc, char** argv) {
  if (argc < 3) return arg_check(interp, argc, argv);
  Var* v = get_var(interp, argv[2], -1);
  if (!v) {
    report_error(interp, "%s: Array '%s' does not exist at level %i in %s\r\n", argv[0], argv[2], LVL);
    return RC_ERROR;
  }
  Var* a = array_target(v);
  if (a->kind != VK_ARRAY) {
    report_error(interp, "%s: '%s' is not an array at level %i in %s\r\n", argv[0], argv[2], LVL);
    return RC_ERROR;
  }
  long count = 0;
  if (a->elements)
    a->elements->walk([&](const hash_node& n) {
      if (n.key.empty() || n.key[0] != '/') count++;
    });
  set_result_int(interp, count);
  return RC_OK;
}

int info_memory(Interp* interp, int argc, char** argv) {
  MemoryFigures m = memory_figures();
  const char* form = argv[1];
  uint64_t bytes;
  if (is(form, "memavail"))
    bytes = m.avail;
  else if (is(form, "memtotal"))
    bytes = m.total;
  else if (is(form, "memavailpage"))
    bytes = m.avail_page;
  else if (is(form, "memtotalpage"))
    bytes = m.total_page;
  else if (is(form, "memavailvirtual"))
    bytes = m.avail_virtual;
  else if (is(form, "memtotalvirtual"))
    bytes = m.total_virtual;
  else {
    set_result(interp, strprintf("%lu", m.load));
    return RC_OK;
  }
  if (has_word(argc, argv, 2, "-mb"))
    set_result(interp, strprintf("%.2f", static_cast<double>(bytes) / (1024.0 * 1024.0)));
  else
    set_result(interp, strprintf("%lu", static_cast<unsigned long>(bytes)));
  return RC_OK;
}

void info_report(Interp* interp) {
  std::string out = "Tcl Version\t";
  out += kVersion;
  out += "\r\n";
  std::string os = os_version();
  if (!os.empty()) out += "Windows:\t" + os + "\r\n";
  if (Var* v = find_var_in_frame(interp->global_frame, "exe_name")) {
    std::string exe = v->value;
    unescape(exe);
    out += "Executable:\t" + exe + "\r\n";
  }
  out += strprintf("Commands:\t%li\r\n", (long)interp->exec_count);
  con::write(out);
  set_result(interp, "");
}

// Forms answered by the network command.
int info_to_hostname(Interp* interp, int argc, char** argv) {
  Cmd* c = get_command(interp, "hostname");
  if (!c) {
    report_error(interp, "%s: Unknown argument '%s' at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  std::string w0 = "hostname";
  std::vector<char*> words;
  words.push_back(w0.data());
  for (int i = 1; i < argc; i++) words.push_back(argv[i]);
  words.push_back(nullptr);
  return call_handler(interp, c, argc, words.data());
}

int cmd_info(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) {
    info_report(interp);
    return RC_OK;
  }
  const char* form = argv[1];
  const char* arg = argc >= 3 ? argv[2] : nullptr;
  if (is(form, "commands")) {
    set_result(interp, command_names(interp, arg, false));
  } else if (is(form, "procs")) {
    set_result(interp, command_names(interp, arg, true));
  } else if (is(form, "vars") || is(form, "locals")) {
    return info_vars(interp, argc, argv, interp->callframe);
  } else if (is(form, "globals")) {
    return info_vars(interp, argc, argv, interp->global_frame);
  } else if (is(form, "exists")) {
    return answer(interp, variable_is_set(interp, argc - 1, argv + 1));
  } else if (is(form, "level")) {
    return info_level(interp, argc, argv);
  } else if (is(form, "frame") || is(form, "cmdcount")) {
    set_result_int(interp, is(form, "frame") ? cur_level(interp) : interp->exec_count);
  } else if (is(form, "procname")) {
    set_result(interp, cur_level(interp) == 0 ? "" : proc_name(interp));
  } else if (is(form, "args") || is(form, "body")) {
    if (!arg) return arg_check(interp, argc, argv);
    const ProcDef* def = proc_definition(interp, arg);
    if (!def) return RC_ERROR;
    if (is(form, "body")) {
      set_result(interp, def->body);
    } else {
      std::string out;
      for (const ProcParam& p : def->params) {
        if (!out.empty()) out.push_back(' ');
        list_append_word(out, p.name);
      }
      set_result(interp, out);
    }
  } else if (is(form, "default")) {
    return info_default(interp, argc, argv);
  } else if (is(form, "argcount")) {
    return info_argcount(interp, argc, argv);
  } else if (is(form, "tclversion")) {
    set_result(interp, kVersion);
  } else if (is(form, "patchlevel")) {
    set_result(interp, "0");
  } else if (is(form, "nameofexecutable")) {
    std::string exe = exe_name_value(interp);
    set_result(interp, exe.empty() ? escaped(paths::program_path()) : exe);
  } else if (is(form, "executablename")) {
    set_result(interp, exe_name_value(interp));
  } else if (is(form, "script")) {
    set_result(interp, escaped(interp->script_name));
  } else if (is(form, "scriptpath")) {
    size_t cut = interp->script_name.find_last_of("/\\");
    if (cut == std::string::npos)
      set_result(interp, "{}");
    else
      set_result(interp, escaped(interp->script_name.substr(0, cut ? cut : 1)));
  } else if (is(form, "lib")) {
    set_result(interp, "\\lib");
  } else if (is(form, "functions")) {
    std::string out;
    for (size_t i = 0; i < kFunctionCount; i++) {
      if (i) out.push_back(' ');
      out += kExprFunctions[i].name;
    }
    set_result(interp, out);
  } else if (is(form, "guid")) {
    set_result(interp, new_guid());
  } else if (is(form, "is_dll")) {
    set_result(interp, "0");
  } else if (is(form, "is_networked")) {
    return answer(interp, interface_count(true) > 0);
  } else if (is(form, "is_elevated")) {
    return answer(interp, geteuid() == 0);
  } else if (is(form, "winver")) {
    set_result(interp, os_version());
  } else if (is(form, "username")) {
    set_result(interp, user_name());
  } else if (is(form, "hostname") && argc == 2) {
    set_result(interp, host_name());
  } else if (is(form, "adapter_count")) {
    set_result_int(interp, interface_count(false));
  } else if (is(form, "monitorcount")) {
    set_result_int(interp, monitor_count());
  } else if (is(form, "disks")) {
    // There are no drive letters here.
    set_result(interp, "{}");
  } else if (is(form, "disksize") || is(form, "disktype")) {
    if (!arg) return arg_check(interp, argc, argv);
    if (is(form, "disktype")) {
      set_result_int(interp, drive_type(arg));
    } else {
      struct statvfs s;
      uint64_t size = statvfs(arg, &s) == 0 ? static_cast<uint64_t>(s.f_blocks) * s.f_frsize : 0;
      set_result(interp, strprintf("%lu", static_cast<unsigned long>(size)));
    }
  } else if (!strncasecmp(form, "mem", 3) &&
             (is(form, "memavail") || is(form, "memavailpage") || is(form, "memtotal") ||
              is(form, "memtotalpage") || is(form, "memavailvirtual") || is(form, "memtotalvirtual") ||
              is(form, "mempercentfree"))) {
    return info_memory(interp, argc, argv);
  } else if (argc == 2) {
    report_error(interp, "%s: Unknown argument '%s' at level %i in %s\r\n", argv[0], form, LVL);
    return RC_ERROR;
  } else {
    return info_to_hostname(interp, argc, argv);
  }
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"commands", cmd_commands},   {"procs", cmd_procs},       {"is_command", cmd_is_command},
    {"is_proc", cmd_is_proc},     {"defined", cmd_defined},   {"is_set", cmd_is_set},
    {"is_null", cmd_is_null},     {"is_empty", cmd_is_empty}, {"is_numeric", cmd_is_numeric},
    {"is_mod", cmd_is_mod},       {"varname", cmd_varname},   {"unwrap", cmd_unwrap},
    {"sizeof", cmd_sizeof},       {"setresult", cmd_setresult}, {"cmdcount", cmd_cmdcount},
    {"subst", cmd_subst},         {"vars", cmd_vars},         {"info", cmd_info},
};

}  // namespace

NUVEX_FAMILY(kFamilyIntrospect, kDefs);
