// Introspection: commands, procs, the predicates (is_command, is_proc,
// defined, is_set, is_null, is_empty, is_numeric, is_mod), varname, unwrap,
// sizeof, setresult, cmdcount, subst, vars and info.
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/procs.h"
#include "expr/expr.h"
#include "expr/functions.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/procs.h"
#include "interp/subcommands.h"
#include "interp/subst.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "preprocess/preprocess.h"
#include "support/classify.h"
#include "support/hash_table.h"
#include "support/lists.h"
#include "support/numbers.h"
#include "support/stack.h"
#include "support/strprintf.h"
#include "support/wildcard.h"

namespace {

constexpr const char* kVersion = kNuvexVersion;

// Every backslash doubled and $ [ ] { } quoted, so the text survives one
// pass of substitution.
std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    // Each of these six characters gains one backslash in front, so a[1] becomes a\[1\] and C:\x
    // becomes C:\\x.
    if (c == '\\' || c == '$' || c == '[' || c == ']' || c == '{' || c == '}') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// ---- name listings ---------------------------------------------------------------

// Names of the commands (procedures only with `procs_only`), in table order,
// that match the pattern (every one when there is none).
std::string command_names(Interp* interp, std::optional<std::string_view> pattern, bool procs_only) {
  std::string out;
  for (const Cmd* c : interp->commands) {
    if (procs_only && !(c->flags & CMD_PROC)) continue;
    if (pattern && !wildcard_match(*pattern, c->name, true)) continue;
    if (!out.empty()) out.push_back(' ');
    out += c->name;
  }
  return out;
}

// Word `i` when there is one.
std::optional<std::string_view> word_at(Words args, int i) {
  if (i < args.size()) return args.view(i);
  return std::nullopt;
}

int cmd_commands(Interp* interp, Words args, void*) {
  set_result(interp, command_names(interp, word_at(args, 1), false));
  return RC_OK;
}

int cmd_procs(Interp* interp, Words args, void*) {
  set_result(interp, command_names(interp, word_at(args, 1), true));
  return RC_OK;
}

// ---- predicates -------------------------------------------------------------------

int answer(Interp* interp, bool yes) {
  // The result becomes exactly one character and the code is always RC_OK, so a handler can end
  // with `return answer(...)`. A "no" is a normal result and not an error.
  interp->result.assign(1, yes ? '1' : '0');
  return RC_OK;
}

int cmd_is_command(Interp* interp, Words args, void*) {
  return answer(interp, get_command(interp, args.view(1)) != nullptr);
}

bool is_proc_name(Interp* interp, std::string_view name) {
  Cmd* c = get_command(interp, name);
  return c && (c->flags & CMD_PROC);
}

int cmd_is_proc(Interp* interp, Words args, void*) { return answer(interp, is_proc_name(interp, args.view(1))); }

int cmd_defined(Interp* interp, Words args, void*) {
  const std::string_view name = args[1];
  if (has_option(args, 2, "-funct")) return answer(interp, expr_has_function(interp, name));
  Cmd* c = get_command(interp, name);
  if (has_option(args, 2, "-proc")) return answer(interp, c && (c->flags & CMD_PROC));
  if (has_option(args, 2, "-command")) return answer(interp, c && !(c->flags & CMD_PROC));
  return answer(interp, c != nullptr);
}

// The test of is_set and info exists: words 1.. hold the name (the last
// word not beginning with "-") and the option -nocase.
bool variable_is_set(Interp* interp, Words args) {
  bool nocase = false;
  std::string_view n;
  for (int i = 1; i < args.size(); i++) {
    const std::string_view w = args[i];
    if (!w.empty() && w[0] == '-') {
      if (name_is(w, "-nocase")) nocase = true;
      continue;
    }
    n = w;
  }
  if (n.empty()) return false;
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
    if (name_is(v->name, n, NameCase::ignore)) return true;
  return false;
}

int cmd_is_set(Interp* interp, Words args, void*) { return answer(interp, variable_is_set(interp, args)); }

int cmd_is_null(Interp* interp, Words args, void*) { return answer(interp, args[1].empty()); }

// A table that was never created counts as empty, so callers need not test the pointer.
bool table_is_empty(const hash_table* t) { return !t || t->total_nodes() <= 0; }

int cmd_is_empty(Interp* interp, Words args, void*) {
  const std::string_view name = args[1];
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
    case VK_DICTIONARY: return answer(interp, table_is_empty(t->elements));
    case VK_STACK: return answer(interp, !t->stack || t->stack->is_empty());
    default: return answer(interp, v->value.empty());
  }
}

int cmd_is_numeric(Interp* interp, Words args, void*) {
  std::string text = args[1];
  if (has_option(args, 2, "-comma")) std::replace(text.begin(), text.end(), ',', '.');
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

int cmd_is_mod(Interp* interp, Words args, void*) {
  int64_t a = read_int(args[1]);
  int64_t b = read_int(args[2]);
  bool divides = b != 0 && wrap_rem(a, b) == 0;
  if (args.size() == 3) return answer(interp, divides);
  if (b == 0) return RC_OK;
  if (!divides) return answer(interp, false);
  int code = eval(interp, args[3], false);
  set_result_int(interp, code);
  return RC_OK;
}

// ---- small text commands ----------------------------------------------------------------

int cmd_varname(Interp* interp, Words args, void*) {
  std::string_view name = args.size() >= 2 ? args.view(1) : std::string_view();
  if (name.size() >= 2 && name[0] == ':' && name[1] == ':') name.remove_prefix(2);
  set_result(interp, name.substr(0, name.find('(')));
  return RC_OK;
}

int cmd_unwrap(Interp* interp, Words args, void*) {
  std::string_view t = args[1];
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  if (t.size() >= 2 && t.front() == '{' && t.back() == '}') t = t.substr(1, t.size() - 2);
  set_result(interp, t);
  return RC_OK;
}

int cmd_sizeof(Interp* interp, Words args, void*) {
  const std::string_view t = args[1];
  auto is = [&](std::string_view type) { return name_is(t, type, NameCase::ignore); };
  const char* size = "4";
  if (is("char") || is("byte"))
    size = "1";
  else if (is("short"))
    size = "2";
  else if (is("float") || is("double") || is("int64"))
    size = "8";
  set_result(interp, size);
  return RC_OK;
}

int cmd_setresult(Interp* interp, Words args, void*) {
  set_result(interp, args[1]);
  return RC_OK;
}

// ---- cmdcount, subst -------------------------------------------------------------------

int cmd_cmdcount(Interp* interp, Words args, void*) {
  if (args.size() < 2) {
    set_result_int(interp, interp->exec_count);
    return RC_OK;
  }
  if (has_option(args, 1, "-reset")) {
    interp->exec_count = 0;
    set_result(interp, "0");
    return RC_OK;
  }
  std::string script = args[1];
  std::string varname = args.size() >= 3 ? std::string(args.view(2)) : std::string();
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

int cmd_subst(Interp* interp, Words args, void*) {
  SubstOptions o;
  o.unescape_braced = true;
  std::optional<std::string_view> text;
  for (int i = 1; i < args.size(); i++) {
    const Text& w = args[i];
    if (name_is(w, "-nobackslashes"))
      o.unescape_braced = false;
    else if (name_is(w, "-nocommands"))
      o.commands = false;
    else if (name_is(w, "-novariables"))
      o.variables = false;
    else if (!text)
      text = w;
  }
  std::string out;
  if (!text || !subst_text(interp, *text, o, &out)) out.clear();
  set_result(interp, out);
  return RC_OK;
}

// ---- vars ----------------------------------------------------------------------------

enum class Select { automatic, constants, all };

// Console attribute for one line of the listing. The tests go from special to general: static
// beats the kind, and the kind beats the class of the value. A kind without its own case, such as
// a dictionary, is coloured by what its value looks like.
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
  // Ordinary characters are collected here and written in one go. Bytes from 0x80 up count as
  // ordinary, so multi-byte text is not broken apart.
  std::string run;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == 7) {
      run.push_back(' ');
    } else if (c < 0x20 || c == 0x7f) {
      // The collected text has to go out before the attribute changes, or it would be drawn in the
      // red meant for the dot. Tabs and line ends become dots as well, which keeps a value on one
      // line.
      con::write(run);
      run.clear();
      con::set_attribute(0x0C);
      con::write(".");
      // Back to the caller's colour for the characters that follow.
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
  // The type is padded or cut to exactly 8 characters, so the columns after it line up.
  std::string head = strprintf("%-8.8s", type);
  head += (v->is_field || v->kind == VK_FIELD) ? "* " : "  ";
  // Both short forms are 21 characters wide: a name of up to 20 is padded to 20 plus a blank, a
  // longer one is cut to 19 plus "..". -wide writes the full name and gives up the alignment.
  if (wide)
    head += v->name + " ";
  else if (v->name.size() > 20)
    head += strprintf("%-19.19s..", v->name.c_str());
  else
    head += strprintf("%-20.20s ", v->name.c_str());
  con::write(head);
  // A text value fills 48 columns: 48 or more characters are cut to 46 plus "..", and shorter ones
  // are padded with blanks. The placeholders in angle brackets are not padded.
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
  // A constant shows its value in red while its type and name keep the normal colour of the line.
  uint16_t value_colour = v->is_const ? 0x0C : colour;
  con::set_attribute(value_colour);
  write_value(value, value_colour);
  // The colour is reset before the line end, so the console is left in its normal colour even if
  // this was the last line.
  con::reset_colour();
  con::write("\r\n");
}

int cmd_vars(Interp* interp, Words args, void*) {
  const int argc = args.size();
  Select sel = Select::automatic;
  bool wide = false, as_list = false, quiet = false;
  std::optional<std::string_view> pattern;
  CallFrame* frame = interp->callframe;
  for (int i = 1; i < argc; i++) {
    const Text& w = args[i];
    if (name_is(w, "-wide"))
      wide = true;
    else if (name_is(w, "-const"))
      sel = Select::constants;
    else if (name_is(w, "-auto"))
      sel = Select::automatic;
    else if (name_is(w, "-all"))
      sel = Select::all;
    else if (name_is(w, "-list"))
      as_list = true;
    else if (name_is(w, "-quiet"))
      quiet = true;
    else if (name_is(w, "-level")) {
      if (i + 1 < argc) frame = frame_at_level(interp, static_cast<int>(read_decimal(args[++i])));
    } else if (w.empty() || w.str()[0] != '-')
      pattern = w;
  }
  auto selected = [&](const Var* v) {
    if (sel == Select::automatic && v->is_const) return false;
    if (sel == Select::constants && !v->is_const) return false;
    return !pattern || wildcard_match(*pattern, v->name, true);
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
    if (pattern) head += "matching '" + std::string(*pattern) + "' ";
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
  if (!quiet && listed == 0) con::write(strprintf("<no matches found> (try: %s -const)\r\n", args.c(0)));
  set_result_int(interp, listed);
  return RC_OK;
}

// ---- machine information ------------------------------------------------------------------

std::string os_version() {
  struct utsname u;
  // An empty text stands for failure, and info_report leaves the line out in that case.
  if (uname(&u) != 0) return "";
  return std::string(u.sysname) + " " + u.release;
}

std::string user_name() {
  // The account of the effective user comes first; the USER variable is the fallback for a user id
  // without an entry in the password database.
  if (struct passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  const char* u = getenv("USER");
  return u ? u : "";
}

std::string host_name() {
  // The buffer is zeroed and one byte is held back from the call, so the name ends in a NUL even
  // when gethostname cuts it off without writing one.
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// Network interfaces other than the loopback; `up_with_address` counts only
// those that are up and carry an IPv4 or IPv6 address.
int interface_count(bool up_with_address) {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  // getifaddrs gives one entry per address, so an interface with an IPv4 and an IPv6 address
  // appears at least twice. The set of names counts it once.
  std::set<std::string> names;
  for (struct ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK)) continue;
    if (up_with_address) {
      // ifa_addr can be null for an interface without an address, so it is tested before the
      // family is read from it.
      if (!(a->ifa_flags & IFF_UP) || !a->ifa_addr) continue;
      int family = a->ifa_addr->sa_family;
      if (family != AF_INET && family != AF_INET6) continue;
    }
    names.insert(a->ifa_name);
  }
  // The names were copied into the set, so the list can be freed before they are counted.
  freeifaddrs(list);
  return static_cast<int>(names.size());
}

// Connected display outputs as the kernel's display drivers list them.
int monitor_count() {
  int count = 0;
  DIR* d = opendir("/sys/class/drm");
  // Without this directory the answer is 0.
  if (!d) return 0;
  while (struct dirent* e = readdir(d)) {
    if (!strchr(e->d_name, '-')) continue;  // connectors are named cardN-OUTPUT
    std::ifstream in(std::string("/sys/class/drm/") + e->d_name + "/status");
    std::string status;
    // An entry without a readable status file fails the read and is passed over. The whole word is
    // compared, so "disconnected" does not count.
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
    default: return 3;
  }
}

// Sizes are in bytes and `load` is a percentage from 0 to 100. Figures that could not be read stay
// 0.
struct MemoryFigures {
  uint64_t total = 0, avail = 0, total_page = 0, avail_page = 0, total_virtual = 0, avail_virtual = 0;
  unsigned long load = 0;
};

// The keys begin with a newline and end with a colon, so they match a whole field name at the
// start of a line. strtoull skips the blanks after the key and stops before the unit; the files
// count in kB, so "MemTotal: 2048 kB" gives 2097152. A missing key gives 0.
uint64_t meminfo_field(const std::string& text, const char* key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  return static_cast<uint64_t>(strtoull(text.c_str() + at + strlen(key), nullptr, 10)) * 1024;
}

MemoryFigures memory_figures() {
  MemoryFigures m;
  // Both texts start with a newline so that the first line of each file can be matched by a key
  // that begins with one.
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
  // The page figures are memory and swap added together.
  m.total_page = m.total + meminfo_field(info, "\nSwapTotal:");
  m.avail_page = m.avail + meminfo_field(info, "\nSwapFree:");
  // The process address space: its limit when one is set, else the x86-64
  // user address range.
  struct rlimit r;
  m.total_virtual = 0x7ffffffff000ULL;
  if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY) m.total_virtual = r.rlim_cur;
  uint64_t used = meminfo_field(status, "\nVmSize:");
  // The subtraction is unsigned and would wrap to a huge number if more were in use than the limit
  // allows, so that case gives 0.
  m.avail_virtual = used < m.total_virtual ? m.total_virtual - used : 0;
  // Share of memory in use: a total of 8000 with 2000 available gives 6000 * 100 / 8000 = 75. min
  // stops the unsigned subtraction from wrapping, and the test on total avoids a division by zero.
  if (m.total) m.load = static_cast<unsigned long>((m.total - std::min(m.avail, m.total)) * 100 / m.total);
  return m;
}

// ---- info --------------------------------------------------------------------------

std::string exe_name_value(Interp* interp) {
  Var* v = find_var_in_frame(interp->global_frame, "exe_name");
  // An unset variable and an empty one look the same to the caller; nameofexecutable uses that to
  // fall back to the program path.
  return v ? v->value : std::string();
}

// Every form gets the words of the whole command: word 1 is the form.
using InfoFn = int (*)(Interp* interp, Words args);

int info_commands(Interp* interp, Words args) {
  set_result(interp, command_names(interp, word_at(args, 2), false));
  return RC_OK;
}

int info_procs(Interp* interp, Words args) {
  set_result(interp, command_names(interp, word_at(args, 2), true));
  return RC_OK;
}

// The variable names of a frame, sorted without regard to case (names
// equal when folded keep byte order).
int list_frame_vars(Interp* interp, Words args, CallFrame* frame) {
  std::optional<std::string_view> pattern;
  if (args.size() >= 3 && (args[2].empty() || args.view(2)[0] != '-')) pattern = args.view(2);
  bool nocase = has_option(args, 2, "-nocase");
  bool const_only = has_option(args, 2, "-const");
  std::vector<std::string> names;
  for (const Var* v = frame->vars; v; v = v->next) {
    if (const_only && !v->is_const) continue;
    if (pattern && !wildcard_match(*pattern, v->name, nocase)) continue;
    names.push_back(v->name);
  }
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = compare_folded(a, b);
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

int info_vars(Interp* interp, Words args) { return list_frame_vars(interp, args, interp->callframe); }
int info_globals(Interp* interp, Words args) { return list_frame_vars(interp, args, interp->global_frame); }

int info_exists(Interp* interp, Words args) { return answer(interp, variable_is_set(interp, args.from(1))); }

int info_level(Interp* interp, Words args) {
  int here = cur_level(interp);
  if (args.size() < 3) {
    set_result_int(interp, here);
    return RC_OK;
  }
  int64_t n = read_decimal(args[2]);
  int64_t target = n < 1 ? here + n : n;
  if (target > here) return fail(interp, "%s %s: Invalid callframe reference %li", args.c(0), args.c(1), (long)n);
  CallFrame* f = target < 0 ? nullptr : frame_at_level(interp, static_cast<int>(target));
  // The words that invoked a frame are those of the command its parent was
  // running when the call was made.
  CallFrame* caller = f && f->level == target ? f->parent : nullptr;
  if (!caller || caller->words.size() < 1)
    return fail(interp, "%s %s: Failed to locate level %s", args.c(0), args.c(1), args.c(2));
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

int info_frame(Interp* interp, Words) {
  set_result_int(interp, cur_level(interp));
  return RC_OK;
}

int info_cmdcount(Interp* interp, Words) {
  set_result_int(interp, interp->exec_count);
  return RC_OK;
}

int info_procname(Interp* interp, Words) {
  set_result(interp, cur_level(interp) == 0 ? "" : proc_name(interp));
  return RC_OK;
}

// The definition of a procedure for info args/body/default; reports and
// gives null when there is none.
const ProcDef* proc_definition(Interp* interp, Words args, int index) {
  Cmd* c = get_command(interp, args.view(index));
  if (!c) {
    fail(interp, "proc '%s' not defined", args.c(index));
    return nullptr;
  }
  if (!(c->flags & CMD_PROC) || !c->privdata) {
    fail(interp, "proc '%s' data is empty", args.c(index));
    return nullptr;
  }
  return static_cast<const ProcDef*>(c->privdata);
}

int info_args(Interp* interp, Words args) {
  const ProcDef* def = proc_definition(interp, args, 2);
  if (!def) return RC_ERROR;
  std::string out;
  for (const ProcParam& p : def->params) {
    if (!out.empty()) out.push_back(' ');
    list_append_word(out, p.name);
  }
  set_result(interp, out);
  return RC_OK;
}

int info_body(Interp* interp, Words args) {
  const ProcDef* def = proc_definition(interp, args, 2);
  if (!def) return RC_ERROR;
  set_result(interp, def->body);
  return RC_OK;
}

int info_default(Interp* interp, Words args) {
  const ProcDef* def = proc_definition(interp, args, 2);
  if (!def) return RC_ERROR;
  for (const ProcParam& p : def->params) {
    if (p.name != args.view(3) || !p.has_default) continue;
    if (set_var(interp, args[4], p.default_value) != 0)
      return fail(interp, "%s %s: Failed to set '%s'", args.c(0), args.c(1), args.c(4));
    set_result(interp, "1");
    return RC_OK;
  }
  if (!def->params.empty()) set_var(interp, args[4], "");
  set_result(interp, "0");
  return RC_OK;
}

int info_argcount(Interp* interp, Words args) {
  Var* v = get_var(interp, args[2], -1);
  if (!v) return fail(interp, "%s: Array '%s' does not exist", args.c(0), args.c(2));
  Var* a = array_target(v);
  if (a->kind != VK_ARRAY) return fail(interp, "%s: '%s' is not an array", args.c(0), args.c(2));
  long count = 0;
  if (a->elements)
    a->elements->walk([&](const hash_node& n) {
      if (n.key.empty() || n.key[0] != '/') count++;
    });
  set_result_int(interp, count);
  return RC_OK;
}

int info_memory(Interp* interp, Words args) {
  MemoryFigures m = memory_figures();
  const std::string_view form = args[1];
  auto is = [&](std::string_view name) { return name_is(form, name, NameCase::ignore); };
  uint64_t bytes;
  if (is("memavail"))
    bytes = m.avail;
  else if (is("memtotal"))
    bytes = m.total;
  else if (is("memavailpage"))
    bytes = m.avail_page;
  else if (is("memtotalpage"))
    bytes = m.total_page;
  else if (is("memavailvirtual"))
    bytes = m.avail_virtual;
  else if (is("memtotalvirtual"))
    bytes = m.total_virtual;
  else {
    set_result(interp, strprintf("%lu", m.load));
    return RC_OK;
  }
  if (has_option(args, 2, "-mb"))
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
    // A copy, because unescape changes its argument in place and the variable must keep its
    // escaped text.
    std::string exe = v->value;
    unescape(exe);
    out += "Executable:\t" + exe + "\r\n";
  }
  out += strprintf("Commands:\t%li\r\n", (long)interp->exec_count);
  con::write(out);
  // The report goes to the console, so the result is cleared to keep an older one from being taken
  // for the answer.
  set_result(interp, "");
}

// Forms answered by the network command. They are handed to the command
// named `hostname` as it stands in the table, by that name: whatever a
// script or a plug-in made of it answers them.
int info_to_hostname(Interp* interp, Words args) {
  Cmd* c = get_command(interp, "hostname");
  if (!c) return fail(interp, "%s: Unknown argument '%s'", args.c(0), args.c(1));
  WordVec words;
  words.push(std::string_view("hostname"));
  for (int i = 1; i < args.size(); i++) words.push(args[i]);
  return call_handler(interp, c, words.words());
}

int info_hostname(Interp* interp, Words args) {
  if (args.size() > 2) return info_to_hostname(interp, args);
  set_result(interp, host_name());
  return RC_OK;
}

// Paths go to the system as C texts: one holding a NUL byte is refused,
// never cut short.
bool path_has_nul(Interp* interp, Words args, int index) {
  if (args.view(index).find('\0') == std::string_view::npos) return false;
  fail(interp, "%s %s: Path holds a NUL byte", args.c(0), args.c(1));
  return true;
}

int info_disksize(Interp* interp, Words args) {
  if (path_has_nul(interp, args, 2)) return RC_ERROR;
  struct statvfs s;
  uint64_t size = statvfs(args.c(2), &s) == 0 ? static_cast<uint64_t>(s.f_blocks) * s.f_frsize : 0;
  set_result(interp, strprintf("%lu", static_cast<unsigned long>(size)));
  return RC_OK;
}

int info_disktype(Interp* interp, Words args) {
  if (path_has_nul(interp, args, 2)) return RC_ERROR;
  set_result_int(interp, drive_type(args.c(2)));
  return RC_OK;
}

int info_functions(Interp* interp, Words) {
  std::string out;
  for (size_t i = 0; i < kFunctionCount; i++) {
    if (i) out.push_back(' ');
    out += kExprFunctions[i].name;
  }
  set_result(interp, out);
  return RC_OK;
}

int info_scriptpath(Interp* interp, Words) {
  size_t cut = interp->script_name.find_last_of("/\\");
  if (cut == std::string::npos)
    set_result(interp, "{}");
  else
    set_result(interp, escaped(interp->script_name.substr(0, cut ? cut : 1)));
  return RC_OK;
}

int info_nameofexecutable(Interp* interp, Words) {
  std::string exe = exe_name_value(interp);
  set_result(interp, exe.empty() ? escaped(paths::program_path()) : exe);
  return RC_OK;
}

// Forms whose answer is one text made from the interpreter or the machine.
template <std::string (*Make)(Interp*)>
int info_text(Interp* interp, Words) {
  set_result(interp, Make(interp));
  return RC_OK;
}
std::string tclversion_text(Interp*) { return kVersion; }
std::string zero_text(Interp*) { return "0"; }
std::string executablename_text(Interp* interp) { return exe_name_value(interp); }
std::string script_text(Interp* interp) { return escaped(interp->script_name); }
std::string lib_text(Interp*) { return "\\lib"; }
std::string guid_text(Interp*) { return new_guid(); }
std::string winver_text(Interp*) { return os_version(); }
std::string username_text(Interp*) { return user_name(); }
std::string adapter_count_text(Interp*) { return std::to_string(interface_count(false)); }
std::string monitorcount_text(Interp*) { return std::to_string(monitor_count()); }
// There are no drive letters here.
std::string disks_text(Interp*) { return "{}"; }

int info_is_networked(Interp* interp, Words) { return answer(interp, interface_count(true) > 0); }
int info_is_elevated(Interp* interp, Words) { return answer(interp, geteuid() == 0); }

// Forms compare without regard to case. A form's row checks only the counts
// the form itself needs; any other words are left to the form.
constexpr auto kInfoForms = make_subcommands<InfoFn>({
    {"commands", info_commands, 2, kAnyWords},
    {"procs", info_procs, 2, kAnyWords},
    {"vars", info_vars, 2, kAnyWords},
    {"locals", info_vars, 2, kAnyWords},
    {"globals", info_globals, 2, kAnyWords},
    {"exists", info_exists, 2, kAnyWords},
    {"level", info_level, 2, kAnyWords},
    {"frame", info_frame, 2, kAnyWords},
    {"cmdcount", info_cmdcount, 2, kAnyWords},
    {"procname", info_procname, 2, kAnyWords},
    {"args", info_args, 3, kAnyWords},
    {"body", info_body, 3, kAnyWords},
    {"default", info_default, 5, 5},
    {"argcount", info_argcount, 3, kAnyWords},
    {"tclversion", info_text<tclversion_text>, 2, kAnyWords},
    {"patchlevel", info_text<zero_text>, 2, kAnyWords},
    {"nameofexecutable", info_nameofexecutable, 2, kAnyWords},
    {"executablename", info_text<executablename_text>, 2, kAnyWords},
    {"script", info_text<script_text>, 2, kAnyWords},
    {"scriptpath", info_scriptpath, 2, kAnyWords},
    {"lib", info_text<lib_text>, 2, kAnyWords},
    {"functions", info_functions, 2, kAnyWords},
    {"guid", info_text<guid_text>, 2, kAnyWords},
    {"is_dll", info_text<zero_text>, 2, kAnyWords},
    {"is_networked", info_is_networked, 2, kAnyWords},
    {"is_elevated", info_is_elevated, 2, kAnyWords},
    {"winver", info_text<winver_text>, 2, kAnyWords},
    {"username", info_text<username_text>, 2, kAnyWords},
    {"hostname", info_hostname, 2, kAnyWords},
    {"adapter_count", info_text<adapter_count_text>, 2, kAnyWords},
    {"monitorcount", info_text<monitorcount_text>, 2, kAnyWords},
    {"disks", info_text<disks_text>, 2, kAnyWords},
    {"disksize", info_disksize, 3, kAnyWords},
    {"disktype", info_disktype, 3, kAnyWords},
    {"memavail", info_memory, 2, kAnyWords},
    {"memavailpage", info_memory, 2, kAnyWords},
    {"memtotal", info_memory, 2, kAnyWords},
    {"memtotalpage", info_memory, 2, kAnyWords},
    {"memavailvirtual", info_memory, 2, kAnyWords},
    {"memtotalvirtual", info_memory, 2, kAnyWords},
    {"mempercentfree", info_memory, 2, kAnyWords},
});

int cmd_info(Interp* interp, Words args, void*) {
  if (args.size() < 2) {
    info_report(interp);
    return RC_OK;
  }
  const auto* row = kInfoForms.find(args.view(1));
  if (!row) {
    // An unknown form of one word is refused; a longer one belongs to the
    // network command.
    if (args.size() == 2) return fail(interp, "%s: Unknown argument '%s'", args.c(0), args.c(1));
    return info_to_hostname(interp, args);
  }
  if (int code; !words_fit(interp, args, *row, &code)) return code;
  return row->fn(interp, args);
}

const CommandDef kDefs[] = {
    {"commands", cmd_commands, 1, kAnyWords, "commands ?pattern?"},
    {"procs", cmd_procs, 1, kAnyWords, "procs ?pattern?"},
    {"is_command", cmd_is_command, 2, 2, "is_command name"},
    {"is_proc", cmd_is_proc, 2, kAnyWords, "is_proc name"},
    {"defined", cmd_defined, 2, kAnyWords, "defined name ?-proc? ?-command? ?-funct?"},
    {"is_set", cmd_is_set, 2, kAnyWords, "is_set name ?-nocase?"},
    {"is_null", cmd_is_null, 2, kAnyWords, "is_null text"},
    {"is_empty", cmd_is_empty, 2, kAnyWords, "is_empty name"},
    {"is_numeric", cmd_is_numeric, 2, kAnyWords, "is_numeric text ?-comma?"},
    {"is_mod", cmd_is_mod, 3, kAnyWords, "is_mod a b ?script?"},
    {"varname", cmd_varname, 1, kAnyWords, "varname ?name?"},
    {"unwrap", cmd_unwrap, 2, kAnyWords, "unwrap text"},
    {"sizeof", cmd_sizeof, 2, 2, "sizeof type"},
    {"setresult", cmd_setresult, 2, kAnyWords, "setresult value"},
    {"cmdcount", cmd_cmdcount, 1, kAnyWords, "cmdcount ?script? ?varName? ?-reset?"},
    {"subst", cmd_subst, 2, kAnyWords, "subst ?-nobackslashes? ?-nocommands? ?-novariables? text"},
    {"vars", cmd_vars, 1, kAnyWords, "vars ?pattern? ?options?"},
    {"info", cmd_info, 1, kAnyWords, "info subcommand ?arg ...?"},
};

}  // namespace

NUVEX_FAMILY(kFamilyIntrospect, kDefs);
