// Structs: variables that own a zero-filled block of memory laid out as
// named fixed-size members. The struct variable (kind 'struct') holds the
// block's address in decimal and the block size as its length; each member
// is a variable of its own, named struct.member (kind 'field'), whose value
// is the address of its bytes. Commands: struct, ->, =>, =>>, @>,
// is_pointer; `new` lays a struct out like another.
#include <cstdarg>
#include <cstring>
#include <memory>

#include "commands/commands.h"
#include "commands/structs.h"
#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/subcommands.h"
#include "interp/subst.h"
#include "interp/vars.h"
#include "support/ascii.h"
#include "support/numbers.h"
#include "support/strprintf.h"
#include "support/wildcard.h"

namespace {

// The longest member name a declaration accepts, and the largest block: a
// layout beyond it is refused rather than allocated.
constexpr size_t kMaxMemberName = 256;
constexpr int64_t kMaxBlock = 64LL * 1024 * 1024;

// What a struct variable and its members share: the block (never resized,
// so member addresses stay valid; gone once the struct is released) and the
// live member variables in declaration order. The struct variable and each
// member hold one reference; the record goes with the last of them, so a
// member never points at freed memory whatever order variables are freed in.
struct StructData {
  std::unique_ptr<unsigned char[]> block;
  int64_t size = 0;
  std::vector<Var*> members;
  int refs = 0;
};

void unref(StructData* d) {
  if (--d->refs <= 0) delete d;
}

StructData* data_of(const Var* v) { return v ? static_cast<StructData*>(v->members) : nullptr; }

std::string decimal_address(const void* p) { return std::to_string((unsigned long long)(uintptr_t)p); }

// The variable that owns the struct: a link stands for its target.
Var* owner_of(Var* v) {
  while (v && v->link && !v->has_subscript) v = v->link;
  return v;
}

// A struct variable with a block, a positive length and a member list.
Var* live_struct(Var* v) {
  v = owner_of(v);
  StructData* d = data_of(v);
  return v && v->kind == VK_STRUCT && d && d->block && v->length > 0 ? v : nullptr;
}

// The member of struct s whose name after "struct." is member.
Var* find_member(Var* s, std::string_view member) {
  StructData* d = data_of(s);
  for (Var* m : d->members) {
    std::string_view rest = std::string_view(m->name).substr(std::min(m->name.size(), s->name.size() + 1));
    if (rest == member) return m;
  }
  return nullptr;
}

// The member's bytes inside its struct's block, bounds checked.
unsigned char* member_bytes(const Var* m, size_t* size) {
  StructData* d = data_of(m);
  if (!d || !d->block || m->length <= 0) return nullptr;
  uintptr_t base = reinterpret_cast<uintptr_t>(d->block.get());
  uint64_t at = static_cast<uint64_t>(read_int(m->value.str()));
  if (at < base || at - base + static_cast<uint64_t>(m->length) > static_cast<uint64_t>(d->size)) return nullptr;
  *size = static_cast<size_t>(m->length);
  return d->block.get() + (at - base);
}

bool struct_member_content(const Var* member, std::string* out) {
  size_t size = 0;
  const unsigned char* p = member_bytes(member, &size);
  if (!p) return false;
  size_t n = 0;
  while (n < size && p[n]) n++;
  out->assign(reinterpret_cast<const char*>(p), n);
  return true;
}

bool struct_member_write(Var* member, std::string_view value) {
  size_t size = 0;
  unsigned char* p = member_bytes(member, &size);
  if (!p) return false;
  memset(p, 0, size);
  memcpy(p, value.data(), std::min(size, value.size()));
  for (Var* v = member; v; v = v->link) v->modified = true;
  return true;
}

bool resolve_struct_member(Interp* interp, std::string_view struct_name, std::string_view member, std::string* out) {
  if (member.substr(0, 2) == "::") member.remove_prefix(2);
  size_t dot = member.find('.');
  if (dot != std::string_view::npos) member.remove_prefix(dot + 1);
  Var* s = live_struct(get_var(interp, struct_name, -1));
  if (!s) return false;
  Var* m = find_member(s, member);
  return m && struct_member_content(m, out);
}

// ---- declaring ----------------------------------------------------------------

struct Member {
  std::string name;
  int64_t size;
};

// Split a field list: one field per line, or per braced group (inner braces
// kept); fields trimmed of tabs and spaces, empty ones dropped.
std::vector<std::string> split_fields(std::string_view text) {
  std::vector<std::string> fields;
  std::string cur;
  auto flush = [&]() {
    size_t b = cur.find_first_not_of(" \t");
    size_t e = cur.find_last_not_of(" \t");
    if (b != std::string::npos) fields.push_back(cur.substr(b, e - b + 1));
    cur.clear();
  };
  int depth = 0;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (depth == 0) {
      if (c == '{') {
        flush();
        depth = 1;
      } else if (c == '\n') {
        flush();
      } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        // CR LF ends the line with the LF.
      } else {
        cur.push_back(c);
      }
      continue;
    }
    if (c == '{') depth++;
    if (c == '}' && --depth == 0) {
      flush();
      continue;
    }
    cur.push_back(c);
  }
  flush();
  return fields;
}

std::vector<std::string> blank_words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') i++;
    if (i > b) out.emplace_back(s.substr(b, i - b));
  }
  return out;
}

// Check and read the members of the fields. False when reported.
bool parse_members(Interp* interp, const std::string& sname, const std::vector<std::string>& fields,
                   std::vector<Member>* out) {
  for (const std::string& f : fields) {
    if (f.find_first_of("{}\"") != std::string::npos) {
      fail(interp, "struct create '%s': field '%s' contains illegal {, } or \"", sname.c_str(), f.c_str());
      return false;
    }
    size_t blank = f.find_first_of(" \t");
    if (blank == std::string::npos) {
      fail(interp, "struct create '%s': field '%s' missing arg", sname.c_str(), f.c_str());
      return false;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> words = blank_words(f);
    if (words.size() > 2 && words.size() % 2 == 0) {
      for (size_t i = 0; i < words.size(); i += 2) pairs.emplace_back(words[i], words[i + 1]);
    } else {
      std::string rest = f.substr(blank);
      size_t b = rest.find_first_not_of(" \t");
      pairs.emplace_back(f.substr(0, blank), b == std::string::npos ? std::string() : rest.substr(b));
    }
    for (auto& [name, size_text] : pairs) {
      int64_t size = 0;
      if (!name.empty() && name.size() <= kMaxMemberName) size = read_int(size_text);
      if (name.empty() || name.size() > kMaxMemberName || size <= 0) {
        fail(interp, "struct create: Syntax error in struct '%s' field => '%s'", sname.c_str(), f.c_str());
        return false;
      }
      out->push_back({name, size});
    }
  }
  return true;
}

// A failure reported only while error echo is on; the command fails either
// way.
__attribute__((format(printf, 2, 3))) int quiet_failure(Interp* interp, const char* fmt, ...) {
  if (!interp->sw.error_echo) return RC_ERROR;
  va_list ap;
  va_start(ap, fmt);
  std::string text = vstrprintf(fmt, ap);
  va_end(ap);
  return fail_text(interp, text);
}

// Declare struct name in the current frame (or the global one for "::").
// With init, its text (cut to each member's size) fills every member.
int declare(Interp* interp, std::string_view name_word, int64_t declared, std::string_view fields, const Text* init) {
  std::string sname(name_word);
  set_result(interp, "0");
  if (get_var(interp, sname, -1))
    return quiet_failure(interp, "%s: Variable '%s' already exists", "struct", sname.c_str());
  std::vector<std::string> parts = split_fields(fields);
  if (parts.empty()) return fail(interp, "struct: Failed to parse struct field(s)");
  std::vector<Member> members;
  if (!parse_members(interp, sname, parts, &members)) return RC_ERROR;
  // Summed in 64 bits, held at the largest value rather than wrapping.
  int64_t sum = 0;
  for (const Member& m : members) sum = m.size > INT64_MAX - sum ? INT64_MAX : sum + m.size;
  if (declared > 0 && declared < sum)
    return quiet_failure(interp, "Combined struct fields '%lli' exceed struct size '%lli'", (long long)sum,
                         (long long)declared);
  int64_t size = std::max(declared, sum);
  if (size <= 0 || size > kMaxBlock)
    return quiet_failure(interp, "struct create '%s': Invalid struct size '%lli'", sname.c_str(), (long long)size);
  // Every member name is checked before anything is made, so a failed
  // declaration leaves nothing behind.
  std::string bare = sname.substr(0, 2) == "::" ? sname.substr(2) : sname;
  std::string prefix = sname.substr(0, sname.size() - bare.size());
  for (size_t i = 0; i < members.size(); i++) {
    std::string mname = sname + "." + members[i].name;
    bool twice = false;
    for (size_t k = 0; k < i; k++) twice = twice || members[k].name == members[i].name;
    if (twice || get_var(interp, mname, -1)) {
      return fail(interp, "struct create: Member variable '%s' already exists", members[i].name.c_str());
    }
  }
  auto d = std::make_unique<StructData>();
  d->refs = 1;
  d->block.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size)]());
  if (!d->block) return fail(interp, "struct: Failed to create root struct var '%s'", sname.c_str());
  d->size = size;
  unsigned char* base = d->block.get();
  Var* s = nullptr;
  if (set_var(interp, sname, decimal_address(base)) != 0 || !(s = get_var(interp, sname, -1))) {
    return fail(interp, "struct: Failed to create root struct var '%s'", sname.c_str());
  }
  s->kind = VK_STRUCT;
  s->length = static_cast<int>(size);
  StructData* data = d.release();
  s->members = data;
  int64_t offset = 0;
  for (const Member& m : members) {
    std::string mname = sname + "." + m.name;
    Var* mv = nullptr;
    if (set_var(interp, mname, decimal_address(base + offset)) != 0 || !(mv = get_var(interp, mname, -1))) {
      fail(interp, "struct: Failed to create member variable '%s->%s'", sname.c_str(), m.name.c_str());
      CallFrame* f = prefix.empty() ? interp->callframe : interp->global_frame;
      struct_release(interp, f, s, false);
      set_result(interp, "0");
      return RC_ERROR;
    }
    mv->kind = VK_FIELD;
    mv->is_field = true;
    mv->length = static_cast<int>(m.size);
    mv->members = data;
    data->refs++;
    data->members.push_back(mv);
    if (init) memcpy(base + offset, init->data(), std::min<size_t>(init->size(), static_cast<size_t>(m.size)));
    offset += m.size;
  }
  set_result(interp, decimal_address(base));
  return RC_OK;
}

// struct ?create? name ?size? fields ?-init text?: the form any word 1 that
// is no subcommand takes.
int struct_declare(Interp* interp, Words args) {
  const Text* init = nullptr;
  std::vector<const Text*> w;
  for (int i = 0; i < args.size(); i++) {
    if (i >= 3 && name_is(args[i], "-init", NameCase::exact) && i + 1 < args.size()) {
      init = &args[++i];
      continue;
    }
    w.push_back(&args[i]);
  }
  bool create = name_is(*w[1], "create", NameCase::ignore);
  size_t name_at = create ? 2 : 1;
  // The words counted are those left once "-init text" is taken out, which
  // no row can say.
  if (w.size() < name_at + 2) return arg_check(interp, args);
  int64_t declared = 0;
  if (w.size() == name_at + 3) declared = read_int(*w[name_at + 1]);
  return declare(interp, *w[name_at], declared, *w.back(), init);
}

// ---- members -------------------------------------------------------------------

enum class Access { item, put };

// Find the member named by a word "struct.member"; reports with the forms of
// struct item or struct put.
Var* member_of_word(Interp* interp, const char* cmd_word, std::string_view word, Access how) {
  if (word.find('.') == std::string_view::npos) {
    fail(interp, "struct %s: Member field '%.*s' is invalid (Requires .)", cmd_word, (int)word.size(), word.data());
    return nullptr;
  }
  std::string_view w = word;
  bool global = w.substr(0, 2) == "::";
  if (global) w.remove_prefix(2);
  size_t dot = w.find('.');
  std::string sname = (global ? "::" : "") + std::string(w.substr(0, dot));
  std::string_view member = w.substr(dot + 1);
  Var* v = get_var(interp, sname, -1);
  if (!v) {
    if (how == Access::put)
      fail(interp, "struct put: Struct variable '%s' not found", sname.c_str());
    else
      fail(interp, "struct item: struct variable '%s' not found", sname.c_str());
    return nullptr;
  }
  Var* s = live_struct(v);
  if (!s) {
    fail(interp, "%s %s: Unexpected error", "struct", cmd_word);
    return nullptr;
  }
  Var* m = find_member(s, member);
  if (!m) {
    if (how == Access::put)
      fail(interp, "struct put: Struct member '%.*s' not found", (int)word.size(), word.data());
    else
      fail(interp, "struct item: struct member '%.*s' not found", (int)word.size(), word.data());
    return nullptr;
  }
  return m;
}

int item(Interp* interp, const char* cmd_word, std::string_view word) {
  Var* m = member_of_word(interp, cmd_word, word, Access::item);
  if (!m) return RC_ERROR;
  std::string out;
  if (!struct_member_content(m, &out)) return fail(interp, "struct %s: Unexpected error", cmd_word);
  set_result(interp, out);
  return RC_OK;
}

// struct set and =>: write value (at most length bytes) into the member.
int put(Interp* interp, const char* cmd_word, std::string_view word, std::string_view value, const Text* length) {
  if (word.find('.') == std::string_view::npos)
    return fail(interp, "struct %s: Member field '%.*s' is invalid (Requires .)", cmd_word, (int)word.size(),
                word.data());
  if (length) {
    int64_t n = read_int(*length);
    if (n <= 0) return fail(interp, "struct %s: Invalid struct member length '%s'", cmd_word, length->c_str());
    if (static_cast<uint64_t>(n) < value.size()) value = value.substr(0, static_cast<size_t>(n));
  }
  Var* m = member_of_word(interp, cmd_word, word, Access::put);
  if (!m) return RC_ERROR;
  if (m->length <= 0) return fail(interp, "struct put: Field size %li <= 0", (long)m->length);
  if (!struct_member_write(m, value)) return fail(interp, "struct put: Invalid address");
  set_result(interp, m->value);
  return RC_OK;
}

// ---- subcommands -----------------------------------------------------------------

// struct set name.member ?value ?length??: with the member word alone, the
// member's content.
int sub_set(Interp* interp, Words args) {
  if (args.size() == 3) return item(interp, "set", args.view(2));
  return put(interp, "set", args.view(2), args.view(3), args.size() > 4 ? &args[4] : nullptr);
}

int sub_item(Interp* interp, Words args) { return item(interp, "item", args.view(2)); }

int sub_size(Interp* interp, Words args) {
  Var* v = get_var(interp, args.view(2), -1);
  if (!v) return fail(interp, "%s: '%s' not found", "struct size", args.c(2));
  set_result(interp, std::to_string(static_cast<uint32_t>(v->length)));
  return RC_OK;
}

int sub_elements(Interp* interp, Words args) {
  Var* s = live_struct(get_var(interp, args.view(2), -1));
  if (!s) return fail(interp, "%s: Struct '%s' not found or not a struct", "struct elements", args.c(2));
  bool sizes = args.size() > 3 && name_is(args[3], "-size", NameCase::exact);
  bool values = args.size() > 3 && name_is(args[3], "-value", NameCase::exact);
  StructData* d = data_of(s);
  if (d->members.empty()) return RC_ERROR;
  std::string out;
  for (const Var* m : d->members) {
    out += sizes ? std::to_string(m->length) : values ? m->value.str() : m->name;
    out.push_back(' ');
  }
  set_result(interp, out);
  return RC_OK;
}

int sub_copy(Interp* interp, Words args) {
  Var* tv = get_var(interp, args.view(2), -1);
  if (!tv) return fail(interp, "struct copy: Target struct '%s' does not exist", args.c(2));
  Var* t = live_struct(tv);
  if (!t) return fail(interp, "struct copy: Invalid target struct '%s'", args.c(2));
  Var* sv = get_var(interp, args.view(3), -1);
  // Copying from a raw address the script supplies would read any memory.
  if (!sv) return fail(interp, "struct copy: Copying from an address ('%s') is not available", args.c(3));
  Var* s = live_struct(sv);
  if (!s) return fail(interp, "struct copy: Invalid source struct '%s'", args.c(3));
  if (s->length != t->length)
    return fail(interp, "struct copy: Source struct (%li) differs from target (%li)", (long)s->length, (long)t->length);
  if (s != t) memcpy(data_of(t)->block.get(), data_of(s)->block.get(), static_cast<size_t>(t->length));
  set_result_int(interp, t->length);
  return RC_OK;
}

int sub_clear(Interp* interp, Words args) {
  Var* s = live_struct(get_var(interp, args.view(2), -1));
  if (!s) return fail(interp, "%s: Variable '%s' not found", "struct clear", args.c(2));
  memset(data_of(s)->block.get(), 0, static_cast<size_t>(s->length));
  set_result(interp, "");
  return RC_OK;
}

int sub_unset(Interp* interp, Words args) {
  bool nocomplain = false, with_const = false, glob = false, nocase = false;
  std::vector<std::string_view> names{args.view(2)};
  for (int i = 3; i < args.size(); i++) {
    const Text& w = args[i];
    if (name_is(w, "-nocomplain", NameCase::exact))
      nocomplain = true;
    else if (name_is(w, "-const", NameCase::exact))
      with_const = true;
    else if (name_is(w, "-glob", NameCase::exact))
      glob = true;
    else if (name_is(w, "-nocase", NameCase::exact))
      nocase = true;
    else
      names.push_back(w);
  }
  bool complain = !nocomplain;
  int code = RC_OK;
  set_result(interp, "");
  for (std::string_view name : names) {
    std::string_view n = name;
    CallFrame* f = interp->callframe;
    if (n.substr(0, 2) == "::") {
      f = interp->global_frame;
      n.remove_prefix(2);
    }
    if (!glob) {
      Var* v = find_var_in_frame(f, n);
      if (!v || v->kind != VK_STRUCT) {
        if (complain) code = fail(interp, "%s: '%.*s' not found", "struct unset", (int)name.size(), name.data());
        continue;
      }
      code = struct_release(interp, f, v, complain);
      continue;
    }
    // Structs of the frame whose names match, in list order; the walk
    // restarts after each release, which removes several variables.
    std::vector<std::string> matches;
    for (Var* v = f->vars; v; v = v->next)
      if (v->kind == VK_STRUCT && wildcard_match(n, v->name, nocase)) matches.push_back(v->name);
    for (const std::string& m : matches) {
      Var* v = find_var_in_frame(f, m);
      if (!v) continue;
      if (v->is_const && !with_const) {
        set_result(interp, "0");
        if (!complain) return RC_OK;
        return fail(interp, "%s %s: Can't unset const '%s' (use -const)", args.c(0), "unset", m.c_str());
      }
      code = struct_release(interp, f, v, complain);
    }
  }
  return code;
}

// struct setb, ofaddressb and dump hand over to the raw-memory and display
// commands of the same names, found by name as a script would find them,
// with the words after "struct". Their rows' word limits are checked here
// as dispatch would check them.
int sub_hand_over(Interp* interp, Words args) {
  std::string name(args.view(1));
  for (char& c : name) c = ascii_lower(c);
  Cmd* c = get_command(interp, name);
  if (!c) return fail(interp, "%s %s: Command '%s' is not available", args.c(0), args.c(1), name.c_str());
  WordVec words;
  words.push(name);
  for (int i = 2; i < args.size(); i++) words.push(args[i]);
  // call_handler checks the command's own row on these words.
  return call_handler(interp, c, words.words());
}

// The subcommand word is compared without regard to case.
using SubFn = int (*)(Interp* interp, Words args);
constexpr auto kSubs = make_subcommands<SubFn>({
    {"set", sub_set, 3, kAnyWords},
    {"item", sub_item, 3, kAnyWords},
    {"size", sub_size, 3, kAnyWords},
    {"elements", sub_elements, 3, kAnyWords},
    {"copy", sub_copy, 4, kAnyWords},
    {"clear", sub_clear, 3, kAnyWords},
    {"unset", sub_unset, 3, kAnyWords},
    {"setb", sub_hand_over, 4, kAnyWords},
    {"ofaddressb", sub_hand_over, 3, kAnyWords},
    {"dump", sub_hand_over, 3, kAnyWords},
});

int cmd_struct(Interp* interp, Words args, void*) {
  const auto* row = kSubs.find(args.view(1));
  if (!row) return struct_declare(interp, args);
  // The check's own outcome is the command's, whatever it is: it may show
  // the help (code ok) instead of the report, and the subcommand then does
  // not run with too few words.
  if (!row->takes(args.size())) return arg_check(interp, args);
  return row->fn(interp, args);
}

// -> name.member: the member's content, as struct item gives it.
int cmd_arrow(Interp* interp, Words args, void*) {
  if (args.size() < 2) {
    // The argument-count report names "struct item", the routine `->` is,
    // which a check from the row (naming word 0) cannot do.
    WordArray words("struct item");
    return arg_check(interp, words);
  }
  return item(interp, "item", args.view(1));
}

int cmd_put(Interp* interp, Words args, void*) {
  return put(interp, args.c(0), args.view(1), args.view(2), args.size() > 3 ? &args[3] : nullptr);
}

// A word that the parser reads back unchanged between braces: balanced
// braces, no backslash and no double quote (both are read inside braces).
bool brace_literal(std::string_view w) {
  int depth = 0;
  for (char c : w) {
    if (c == '\\' || c == '"') return false;
    if (c == '{') depth++;
    if (c == '}' && --depth < 0) return false;
  }
  return depth == 0;
}

// =>> name.member ?arg ...?: run the member's content as a command with the
// words as its arguments.
int cmd_call(Interp* interp, Words args, void*) {
  int code = item(interp, "item", args.view(1));
  if (code != RC_OK) return code;
  std::string script = interp->result;
  if (script.empty()) return RC_OK;
  for (int i = 2; i < args.size(); i++) {
    // An argument is passed as one word or not at all: text that would end
    // the braces early could otherwise add commands to the script.
    if (!brace_literal(args.view(i)))
      return fail(interp, "%s: Argument '%s' cannot be passed as one word", args.c(0), args.c(i));
    script += " {";
    script += args.view(i);
    script += "}";
  }
  return eval(interp, script);
}

// @> text: substitute commands and backslash sequences, then run the text.
int cmd_subst_run(Interp* interp, Words args, void*) {
  SubstOptions opts;
  opts.variables = false;
  std::string text;
  if (!subst_text(interp, args.view(1), opts, &text)) return RC_ERROR;
  set_result(interp, text.empty() ? std::string("{}") : text);
  return eval(interp, text);
}

int cmd_is_pointer(Interp* interp, Words args, void*) {
  if (args[1].empty()) {
    set_result(interp, "0");
    return RC_OK;
  }
  Var* v = get_var(interp, args.view(1), -1);
  if (!v) return fail(interp, "%s: Variable '%s' not found", args.c(0), args.c(1));
  set_result(interp, v->is_field ? "1" : "0");
  return RC_OK;
}

// ---- rows of the typed-variable operations ----------------------------------

// The frame that lists v (a live variable), or null.
CallFrame* frame_holding(Interp* interp, const Var* v) {
  for (CallFrame* f : interp->vars.frames)
    for (const Var* w = f->vars; w; w = w->next)
      if (w == v) return f;
  return nullptr;
}

// A struct variable is being freed: its members go, then its block.
void release_struct(Interp* interp, Var* v) {
  StructData* d = data_of(v);
  if (!d) return;
  v->members = nullptr;
  std::vector<Var*> members = d->members;
  for (Var* m : members)
    if (CallFrame* f = frame_holding(interp, m)) unlink_var(f, m);
  d->block.reset();
  unref(d);
}

// A member variable is being freed: it leaves its struct's member list.
void release_field(Interp*, Var* m) {
  StructData* d = data_of(m);
  if (!d) return;
  m->members = nullptr;
  for (size_t i = 0; i < d->members.size(); i++)
    if (d->members[i] == m) {
      d->members.erase(d->members.begin() + static_cast<long>(i));
      break;
    }
  unref(d);
}

int read_field(Interp* interp, Var* v, std::string_view name, std::string* out) {
  if (struct_member_content(v, out)) return RC_OK;
  return fail(interp, "struct item: struct member '%.*s' not found", (int)name.size(), name.data());
}

int write_field(Interp* interp, Var* v, std::string_view name, std::string_view value) {
  if (struct_member_write(v, value)) return RC_OK;
  return fail(interp, "struct put: Struct member '%.*s' not found", (int)name.size(), name.data());
}

// A member reference that names no variable: "name.member" (a struct
// reached through a link, read as `set` reads it) or "name(sub).member"
// (an array element holding a struct's name). An element whose value names
// no struct gives its value with ".member" left as written.
int read_member(Interp* interp, std::string_view ref, std::string* out) {
  size_t open = ref.find('(');
  size_t dot = ref.find('.');
  if (open != std::string_view::npos && open < dot) {
    size_t close = ref.find(").", open);
    if (close == std::string_view::npos) return RC_ERROR;
    std::string element;
    if (!array_get_element(interp, ref.substr(0, open), ref.substr(open + 1, close - open - 1), &element))
      return RC_ERROR;
    std::string_view member = ref.substr(close + 2);
    if (resolve_struct_member(interp, element, member, out)) return RC_OK;
    *out = element + "." + std::string(member);
    return RC_OK;
  }
  if (dot != std::string_view::npos && resolve_struct_member(interp, ref.substr(0, dot), ref, out)) return RC_OK;
  return fail(interp, "%s: Variable '%.*s' not found", "set", (int)ref.size(), ref.data());
}

void install(Interp* interp) {
  VarKindOps& s = interp->var_ops[VK_STRUCT];
  s.release = release_struct;
  s.read_member = read_member;
  VarKindOps& f = interp->var_ops[VK_FIELD];
  f.read = read_field;
  f.write = write_field;
  f.release = release_field;
}

const CommandDef kDefs[] = {
    {"struct", cmd_struct, 3, kAnyWords, "struct name ?size? fields"},
    // `->` makes its own argument-count report (see cmd_arrow).
    {"->", cmd_arrow, 1, kAnyWords, "-> name.member"},
    {"=>", cmd_put, 3, kAnyWords, "=> name.member value ?length?"},
    {"=>>", cmd_call, 2, kAnyWords, "=>> name.member ?arg ...?"},
    {"@>", cmd_subst_run, 2, kAnyWords, "@> text"},
    {"is_pointer", cmd_is_pointer, 2, kAnyWords, "is_pointer name"},
};

}  // namespace

NUVEX_FAMILY_WITH_HOOKS(kFamilyStructs, kDefs, install);

int struct_release(Interp* interp, CallFrame* frame, Var* var, bool complain) {
  std::string name = var->name;
  if (var->kind != VK_STRUCT) {
    if (complain) fail(interp, "%s: '%s' not found", "struct unset", name.c_str());
    return complain ? RC_ERROR : RC_OK;
  }
  // Freeing the variable releases its members and block (a link only lets
  // go of the struct it stands for).
  if (!unlink_var(frame, var)) {
    if (complain) fail(interp, "%s: Failed to delete '%s'", "struct unset", name.c_str());
    return RC_ERROR;
  }
  return RC_OK;
}

bool struct_new(Interp* interp, Var* tmpl, std::string_view name, int* code) {
  Var* t = live_struct(tmpl);
  StructData* d = data_of(t);
  if (!t || d->members.empty()) return false;
  std::string fields;
  int64_t sum = 0;
  for (const Var* m : d->members) {
    std::string_view member = std::string_view(m->name).substr(std::min(m->name.size(), t->name.size() + 1));
    fields += std::string(member) + " " + std::to_string(m->length) + "\n";
    sum += m->length;
  }
  *code = declare(interp, name, sum, fields, nullptr);
  return true;
}
