// The evaluator: runs script text. A text is parsed once into its token
// stream, which is cached by the text itself; every evaluation replays the
// tokens, substitutes, assembles the words and dispatches each command.
#include "interp/eval.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "interp/arrays.h"
#include "interp/errors.h"
#include "interp/parser.h"
#include "interp/procs.h"
#include "interp/tokenise.h"
#include "platform/console.h"
#include "platform/process.h"
#include "support/lists.h"
#include "support/numbers.h"

namespace {

struct Tok {
  uint8_t type;
  bool has_sub;
  bool literal;  // a word part whose text needs no substitution
  uint32_t start;  // offset of the first byte
  uint32_t len;    // bytes of token text
  uint32_t sub_start, sub_len;
  uint32_t member_start, member_len;  // struct member name after "(...)."
  uint32_t lit_off;  // literal parts: offset of their NUL-terminated copy in Script::lits
};

struct CmdCache {
  Interp* owner = nullptr;
  Cmd* cmd = nullptr;
  uint64_t epoch = 0;
};

struct Script {
  std::string text;
  // Every literal word part once more, each followed by a NUL, so a word
  // that is one literal part is handed to its command without a copy.
  std::string lits;
  std::vector<Tok> toks;
  std::vector<CmdCache> caches;  // one per token index of a command's first word
  bool parse_error = false;
  uint32_t error_start = 0;  // where the failing token began
};

using ScriptPtr = std::shared_ptr<Script>;

// The words of the command being assembled. One list per evaluation depth is
// kept and reused, so words, their buffers and the argv array are not
// allocated again for every command.
//
// A word that is exactly the value of a long variable borrows that value's
// buffer instead of copying it: the word keeps the buffer alive, and a
// command that changes the variable gets a copy of its own (copy on write).
// Handlers never write into their words, so the shared text stays intact.
struct WordList {
  std::vector<std::string> w;
  std::vector<std::shared_ptr<std::string>> borrowed;
  // Words that are one literal part point at the script's copy of it.
  struct Ext {
    const char* p = nullptr;
    size_t len = 0;
  };
  std::vector<Ext> ext;
  size_t n = 0;
  size_t borrowed_count = 0;
  size_t ext_count = 0;
  std::vector<char*> argv;
  const Script* script = nullptr;  // the script evaluated at this depth
  bool empty() const { return n == 0; }
  size_t size() const { return n; }
  // w, borrowed and ext always have the same length.
  void clear() {
    if (borrowed_count) {
      for (size_t i = 0; i < n; i++) borrowed[i].reset();
      borrowed_count = 0;
    }
    if (ext_count) {
      for (size_t i = 0; i < n; i++) ext[i].p = nullptr;
      ext_count = 0;
    }
    n = 0;
  }
  void push_ext(const char* p, size_t len) {
    push();
    ext[n - 1] = {p, len};
    ext_count++;
  }
  bool is_ext(size_t i) const { return ext[i].p != nullptr; }
  std::string_view view(size_t i) const {
    if (is_ext(i)) return std::string_view(ext[i].p, ext[i].len);
    if (is_borrowed(i)) return *borrowed[i];
    return w[i];
  }
  std::string& push() {
    if (n == w.size()) {
      w.emplace_back();
      borrowed.emplace_back();
      ext.emplace_back();
    } else {
      w[n].clear();
    }
    return w[n++];
  }
  void push_borrowed(const std::shared_ptr<std::string>& buf) {
    push();
    borrowed[n - 1] = buf;
    borrowed_count++;
  }
  bool is_borrowed(size_t i) const { return borrowed[i] != nullptr; }
  // Make word i a copy of its own.
  void own(size_t i) {
    if (is_ext(i)) {
      w[i].assign(ext[i].p, ext[i].len);
      ext[i].p = nullptr;
      return;
    }
    if (!is_borrowed(i)) return;
    w[i] = *borrowed[i];
    borrowed[i].reset();
  }
  std::string& back() {
    own(n - 1);
    return w[n - 1];
  }
  std::string& operator[](size_t i) {
    own(i);
    return w[i];
  }
  char* arg(size_t i) {
    // Handlers only read their words; the literal copies are never written.
    if (is_ext(i)) return const_cast<char*>(ext[i].p);
    return is_borrowed(i) ? borrowed[i]->data() : w[i].data();
  }
};

// Values at least this long are borrowed by words rather than copied.
constexpr size_t kBorrowMin = 256;


struct SvHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct SvEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

constexpr size_t kCacheLimit = 4096;
constexpr size_t kCacheMaxText = 1 << 20;

ScriptPtr compile(std::string_view text) {
  auto s = std::make_shared<Script>();
  s->text.assign(text.data(), text.size());
  const char* base = s->text.data();
  Parser ps;
  parser_init(&ps, base, s->text.size());
  for (;;) {
    if (parser_next(&ps)) {
      s->parse_error = true;
      s->error_start = static_cast<uint32_t>((ps.start ? ps.start : ps.p) - base);
      break;
    }
    Tok t{};
    t.type = static_cast<uint8_t>(ps.type);
    t.start = static_cast<uint32_t>(ps.start - base);
    t.len = ps.end >= ps.start ? static_cast<uint32_t>(ps.end - ps.start + 1) : 0;
    if (ps.type == PT_VAR && ps.has_subscript) {
      t.has_sub = true;
      t.sub_start = static_cast<uint32_t>(ps.subscript_start - base);
      t.sub_len = static_cast<uint32_t>(ps.subscript_length);
      // A "." right after the subscript names a struct member.
      if (ps.len > 0 && *ps.p == '.') {
        const char* q = ps.p + 1;
        const char* e = base + s->text.size();
        while (q < e && !strchr(" \r\n\\\"", *q)) q++;
        t.member_start = static_cast<uint32_t>(ps.p + 1 - base);
        t.member_len = static_cast<uint32_t>(q - (ps.p + 1));
        size_t skip = static_cast<size_t>(q - ps.p);
        ps.p += skip;
        ps.len -= skip;
      }
    }
    if (ps.type == PT_STR) t.literal = true;
    if (ps.type == PT_ESC) t.literal = memchr(base + t.start, '\\', t.len) == nullptr;
    if (ps.type == PT_STR || ps.type == PT_ESC) {
      t.lit_off = static_cast<uint32_t>(s->lits.size());
      s->lits.append(base + t.start, t.len);
      s->lits.push_back('\0');
    }
    s->toks.push_back(t);
    if (ps.type == PT_EOF) break;
  }
  s->caches.resize(s->toks.size());
  return s;
}

// Loop bodies and conditions come back with the same text at the same
// address on every pass: a small table keyed by the address finds them
// without hashing; the text is still compared, so a reused address with
// other contents simply misses.
struct RecentEntry {
  const char* data = nullptr;
  size_t size = 0;
  ScriptPtr script;
};
constexpr size_t kRecentSlots = 256;

}  // namespace

// The evaluator's state of one interpreter: the parse cache, the table of
// recently run texts and one word list per evaluation depth.
struct EvalState {
  std::vector<std::unique_ptr<WordList>> word_lists;
  int depth = 0;
  std::unordered_map<std::string, ScriptPtr, SvHash, SvEq> cache;
  RecentEntry recent[kRecentSlots];
};

EvalState* eval_state_new() { return new EvalState; }
void eval_state_free(EvalState* state) { delete state; }

namespace {

WordList& word_list_for_depth(EvalState& es, int depth) {
  while (es.word_lists.size() <= static_cast<size_t>(depth)) es.word_lists.push_back(std::make_unique<WordList>());
  WordList& wl = *es.word_lists[depth];
  wl.clear();
  return wl;
}

ScriptPtr get_script(EvalState& es, std::string_view text) {
  size_t slot = (reinterpret_cast<uintptr_t>(text.data()) >> 3 ^ text.size()) % kRecentSlots;
  RecentEntry& r = es.recent[slot];
  if (r.data == text.data() && r.size == text.size() && r.script && std::string_view(r.script->text) == text)
    return r.script;
  ScriptPtr s;
  if (text.size() > kCacheMaxText) {
    s = compile(text);
  } else {
    auto it = es.cache.find(text);
    if (it != es.cache.end()) {
      s = it->second;
    } else {
      if (es.cache.size() >= kCacheLimit) es.cache.clear();
      s = compile(text);
      es.cache.emplace(s->text, s);
    }
  }
  r.data = text.data();
  r.size = text.size();
  r.script = s;
  return s;
}

// ---- variable substitution --------------------------------------------------

std::string collapse_blanks(std::string_view s, bool lines_as_blanks) {
  std::string out;
  bool in_blank = false;
  for (char c : s) {
    if (lines_as_blanks && (c == '\r' || c == '\n')) c = ' ';
    if (c == ' ' || c == '\t') {
      if (!in_blank) out.push_back(' ');
      in_blank = true;
    } else {
      out.push_back(c);
      in_blank = false;
    }
  }
  return out;
}

// The context of a "No variable" report: the script before the term, the
// term itself highlighted.
void print_var_context(const Script& s, uint32_t tok_start, bool lines_as_blanks) {
  uint32_t from = tok_start > 30 ? tok_start - 30 : 0;
  std::string before = collapse_blanks(std::string_view(s.text).substr(from, tok_start - from), lines_as_blanks);
  con::write(before);
  size_t n = 0;
  const std::string& t = s.text;
  while (tok_start + n < t.size() && n < 31) {
    char c = t[tok_start + n];
    if (c == ' ' || c == '\t' || c == '"') break;
    n++;
  }
  con::set_attribute(0xE0);
  con::write(std::string_view(t).substr(tok_start, n));
  con::reset_colour();
  con::write("'\r\n");
  con::flush();
}

// Look a plain variable name up and give its value.
bool plain_value(Interp* interp, std::string_view name, std::string* out) {
  Var* v = get_var(interp, name, -1);
  if (!v) return false;
  if (v->kind == VK_FIELD) {
    // A struct member held as a variable reads through its kind's row.
    auto read = interp->var_ops[VK_FIELD].read;
    return read && read(interp, v, name, out) == RC_OK;
  }
  if (v->kind == VK_DICTIONARY) {
    // A dictionary reads as its text form.
    out->clear();
    auto text_form = interp->var_ops[VK_DICTIONARY].text_form;
    return !text_form || text_form(interp, v, out);
  }
  *out = v->value;
  return true;
}

// Resolve the subscript text of an array reference in words-only mode.
bool subscript_value(Interp* interp, std::string_view raw, std::string* out) {
  size_t b = 0, e = raw.size();
  while (b < e && (raw[b] == ' ' || raw[b] == '\t')) b++;
  while (e > b && (raw[e - 1] == ' ' || raw[e - 1] == '\t')) e--;
  std::string sub;
  sub.reserve(e - b);
  for (size_t i = b; i < e; i++) {
    if (raw[i] == '\\' && i + 1 < e && raw[i + 1] == ' ') {
      sub.push_back(' ');
      i++;
    } else {
      sub.push_back(raw[i]);
    }
  }
  // A plain subscript needs no evaluation.
  bool plain = !sub.empty();
  for (char c : sub)
    if (c == '$' || c == '[' || c == '\\' || c == '{' || c == '"' || c == ' ' || c == '\t' || c == ';' || c == '\n' ||
        c == '\r' || c == '#') {
      plain = false;
      break;
    }
  if (plain) {
    *out = std::move(sub);
    return true;
  }
  std::string saved = std::move(interp->result);
  int code = eval(interp, sub, true);
  *out = std::move(interp->result);
  interp->result = std::move(saved);
  return code == RC_OK && !out->empty();
}

// Read name(subscript) for a PT_VAR token with a subscript. Returns a code.
int resolve_array(Interp* interp, std::string_view name, std::string_view raw_sub, std::string_view member,
                  std::string* out) {
  std::string sub;
  if (!subscript_value(interp, raw_sub, &sub)) {
    report_error(interp, "eval: Error parsing array subscript '%.*s' at level %i in %s\r\n", (int)raw_sub.size(),
                 raw_sub.data(), cur_level(interp), proc_name(interp));
    return RC_ERROR;
  }
  if (!array_get_element(interp, name, sub, out)) {
    report_error(interp, "eval: No array item '%.*s(%s)' at level %i in %s\r\n", (int)name.size(), name.data(),
                 sub.c_str(), cur_level(interp), proc_name(interp));
    return RC_ERROR;
  }
  if (!member.empty()) {
    // Elements holding structs are read through the struct kind's row.
    auto read_member = interp->var_ops[VK_STRUCT].read_member;
    if (!read_member) {
      report_error(interp, "evalResolveArray: Unknown error parsing array at level %i in %s\r\n", cur_level(interp),
                   proc_name(interp));
      return RC_ERROR;
    }
    std::string ref = std::string(name) + "(" + sub + ")." + std::string(member);
    std::string member_text;
    int code = read_member(interp, ref, &member_text);
    if (code != RC_OK) return code;
    *out = std::move(member_text);
  }
  return RC_OK;
}

// A failed reference chain: the report names the missing variable; when the
// preprocessor saw "{*}" in the script it points there instead.
int chain_missing(Interp* interp, const Script& s, const Tok& t, long cp, const char* fmt, std::string_view name,
                  bool with_proc) {
  if (interp->expand_hint_line > 0) {
    uint32_t from = t.start > 30 ? t.start - 30 : 0;
    std::string near = collapse_blanks(std::string_view(s.text).substr(from, 30), true);
    report_error(interp,
                 "(%li) eval: No variable '%.*s' at level %li in %s  near term:'%-.30s'...\r\n\tPossible problem {*} "
                 "was found after line %li\r\n",
                 cp, (int)name.size(), name.data(), (long)cur_level(interp), proc_name(interp), near.c_str(),
                 interp->expand_hint_line);
    return RC_ERROR;
  }
  if (with_proc)
    report_error(interp, fmt, cp, (int)name.size(), name.data(), (long)cur_level(interp), proc_name(interp));
  else
    report_error(interp, fmt, cp, (int)name.size(), name.data(), (long)cur_level(interp));
  return RC_ERROR;
}

// Resolve a reference chain: "{name}" or "$...name" token texts.
int resolve_chain(Interp* interp, const Script& s, const Tok& t, std::string* out) {
  std::string_view text = std::string_view(s.text).substr(t.start, t.len);
  size_t dollars = 0;
  while (dollars < text.size() && text[dollars] == '$') dollars++;
  std::string_view rest = text.substr(dollars);
  std::string value;
  if (!rest.empty() && rest[0] == '{') {
    std::string_view inner = rest.substr(1, rest.size() >= 2 ? rest.size() - 2 : 0);
    if (!plain_value(interp, inner, &value))
      return chain_missing(interp, s, t, 2301, "(%li) eval: No variable reference to '%.*s' at level %li in %s\r\n",
                           inner, true);
  } else if (t.has_sub) {
    std::string_view raw = std::string_view(s.text).substr(t.sub_start, t.sub_len);
    std::string sub;
    if (!subscript_value(interp, raw, &sub) || !array_get_element(interp, rest, sub, &value))
      return chain_missing(interp, s, t, 2302, "(%li) eval: No variable reference to '%.*s' at level %li\r\n", rest,
                           false);
  } else {
    if (!plain_value(interp, rest, &value))
      return chain_missing(interp, s, t, 2303, "(%li) eval: No variable reference to '%.*s' at level %li in %s\r\n",
                           rest, true);
  }
  // Each extra dollar sign dereferences once more.
  for (size_t i = 0; i < dollars; i++) {
    std::string name;
    for (size_t k = 0; k < value.size(); k++) {
      if (value[k] == '\\' && k + 1 < value.size() && value[k + 1] == ' ') {
        name.push_back(' ');
        k++;
      } else {
        name.push_back(value[k]);
      }
    }
    std::string next;
    size_t open = name.find('(');
    bool ok;
    if (open != std::string::npos && open > 0 && name.back() == ')') {
      ok = array_get_element(interp, std::string_view(name).substr(0, open),
                             std::string_view(name).substr(open + 1, name.size() - open - 2), &next);
    } else {
      ok = plain_value(interp, name, &next);
    }
    if (!ok)
      return chain_missing(interp, s, t, 2304, "(%li) eval: No variable reference to '%.*s' at level %li in %s\r\n",
                           name, true);
    value = std::move(next);
  }
  *out = std::move(value);
  return RC_OK;
}

int subst_var(Interp* interp, const Script& s, const Tok& t, std::string* out) {
  std::string_view text = std::string_view(s.text).substr(t.start, t.len);
  if (!text.empty() && (text[0] == '$' || text[0] == '{')) return resolve_chain(interp, s, t, out);
  if (t.has_sub)
    return resolve_array(interp, text, std::string_view(s.text).substr(t.sub_start, t.sub_len),
                         std::string_view(s.text).substr(t.member_start, t.member_len), out);
  if (plain_value(interp, text, out)) return RC_OK;
  long cp = 2305;
  report_error(interp, "(%li) eval: No variable '%.*s' at level %li in %s near term:\r\n'", cp, (int)text.size(),
               text.data(), (long)cur_level(interp), proc_name(interp));
  if (interp->last_report_printed) {
    print_var_context(s, t.start, false);
    if (interp->expand_hint_line > 0) con::write("Check for problematic {*} operator\r\n");
  }
  return RC_ERROR;
}

// ---- error locations -----------------------------------------------------------
// Only failures reach this code: it costs nothing while commands succeed.

long line_at(const Script& s, size_t offset) {
  if (offset > s.text.size()) offset = s.text.size();
  long line = 1;
  for (size_t i = 0; i < offset; i++)
    if (s.text[i] == '\n') line++;
  return line;
}

// The offset in the script's text of a pointer into its text or into the
// copy of one of its literal word parts; false for any other pointer.
bool offset_in_script(const Script& s, const char* p, size_t* offset) {
  const char* text = s.text.data();
  if (p >= text && p <= text + s.text.size()) {
    *offset = static_cast<size_t>(p - text);
    return true;
  }
  const char* lits = s.lits.data();
  if (p < lits || p >= lits + s.lits.size()) return false;
  uint32_t off = static_cast<uint32_t>(p - lits);
  for (const Tok& t : s.toks)
    if ((t.type == PT_STR || t.type == PT_ESC) && off >= t.lit_off && off <= t.lit_off + t.len) {
      *offset = t.start + (off - t.lit_off);
      return true;
    }
  return false;
}

// An error leaves `text` (evaluated as `s`) at byte `offset`: the failing
// command, or the command whose nested evaluation failed. `called` is the
// word 0 of that command when there is one.
[[gnu::cold]] [[gnu::noinline]] void note_failure(Interp* interp, std::string_view text, const Script& s,
                                                  size_t offset, std::string_view called) {
  ErrorLocation& rec = interp->error_location;
  long line = line_at(s, offset);
  int level = cur_level(interp);
  bool travelling = rec.exec_count == interp->exec_count && !rec.sites.empty();
  if (!travelling) {
    rec.sites.assign(1, ErrorSite{proc_name(interp), level, line, 0});
  } else if (rec.sites.back().level > level) {
    // Out of a procedure: this command called it.
    if (!called.empty())
      if (Cmd* c = get_command(interp, called))
        if ((c->flags & CMD_PROC) && c->privdata) rec.sites.back().body_line = static_cast<ProcDef*>(c->privdata)->body_line;
    rec.sites.push_back(ErrorSite{proc_name(interp), level, line, 0});
  } else {
    // Out of a body written in this text (if, while, catch...): its lines
    // count from where it stands here; any other text counts as this line.
    ErrorSite& top = rec.sites.back();
    size_t inner = 0;
    if (top.line > 0 && rec.text && offset_in_script(s, rec.text, &inner))
      top.line = line_at(s, inner) + top.line - 1;
    else
      top.line = line;
  }
  rec.exec_count = interp->exec_count;
  rec.text = text.data();
  rec.text_size = text.size();
}

}  // namespace

long eval_line_of(Interp* interp, const char* p) {
  EvalState& es = *interp->eval_state;
  if (!p || es.depth <= 0 || static_cast<size_t>(es.depth) >= es.word_lists.size()) return 0;
  const Script* s = es.word_lists[es.depth]->script;
  size_t offset = 0;
  return s && offset_in_script(*s, p, &offset) ? line_at(*s, offset) : 0;
}

namespace {

// ---- dispatch ----------------------------------------------------------------

void pad_line(std::string& line) {
  if (line.size() < 79) line.append(79 - line.size(), ' ');
  line += "\r\n";
}

bool trace_passes(Interp* interp, const char* name) {
  for (const std::string& n : interp->trace_names)
    if (n == "*" || n == name) return true;
  return false;
}

void trace_emit(Interp* interp, std::string line, uint16_t attr) {
  if (interp->sw.trace_to_file) {
    if (FILE* f = fopen("trace.log", "ab")) {
      line += "\r\n";
      fwrite(line.data(), 1, line.size(), f);
      fclose(f);
    }
    return;
  }
  pad_line(line);
  con::set_attribute(attr);
  con::write(line);
  con::reset_colour();
  con::flush();
}

std::string call_stack_line(int argc, char** argv) {
  std::string line(argv[0], strnlen(argv[0], 80));
  for (int i = 1; i < argc; i++) {
    size_t n = strlen(argv[i]);
    line += " {";
    line.append(argv[i], n > 79 ? 79 : n);
    if (n > 79) line += "...";
    line += "}";
  }
  return line;
}

int single_step_prompt(Interp* interp, const char* word0);

// Dispatch answers: end the evaluation with code 0 (a built-in `return` in
// the outermost script).
constexpr int kEndOk = -100;

int dispatch(Interp* interp, WordList& words, CmdCache* cache, bool words_only) {
  int argc = static_cast<int>(words.size());
  if (argc == 0) return RC_OK;
  std::vector<char*>& argv = words.argv;
  argv.resize(static_cast<size_t>(argc) + 1);
  for (int i = 0; i < argc; i++) argv[i] = words.arg(static_cast<size_t>(i));
  argv[argc] = nullptr;
  if (words_only) {
    for (int i = 1; i < argc; i++) words[i].resize(unescape(words[i].data(), words[i].size()));
    for (int i = 0; i < argc; i++) argv[i] = words[i].data();
    interp->result = join_words(argc, argv.data());
    return RC_OK;
  }
  const std::string_view w0 = words.view(0);
  CallFrame* saved_frame = nullptr;
  bool global_switch = w0.size() >= 2 && w0[0] == ':' && w0[1] == ':';
  if (global_switch) {
    saved_frame = interp->callframe;
    interp->callframe = interp->global_frame;
  }
  struct Restore {
    Interp* i;
    CallFrame* f;
    ~Restore() {
      if (f) i->callframe = f;
    }
  } restore{interp, saved_frame};

  Cmd* cmd;
  // A cached command for this literal word means the word was already found
  // not to be a number.
  if (cache && cache->cmd && cache->epoch == interp->cmd_epoch && cache->owner == interp) {
    cmd = cache->cmd;
  } else {
    char c0 = w0.empty() ? 0 : w0[0];
    if (((c0 >= '0' && c0 <= '9') || c0 == '.' || c0 == '+' || c0 == '-') && is_plain_decimal(w0)) {
      interp->result.assign(w0);
      return RC_OK;
    }
    cmd = get_command(interp, w0);
    if (cache) {
      cache->owner = interp;
      cache->cmd = cmd;
      cache->epoch = interp->cmd_epoch;
    }
  }
  if (!cmd) {
    if (interp->sw.autoexec) {
      interp->exec_count++;
      return run_external(interp, argc, argv.data(), false);
    }
    Cmd* unknown = get_command(interp, "unknown");
    if (!unknown) {
      report_error(interp, "eval: Command, proc or sub '%.50s' was not found at level %i in %s (autoexec is OFF)\r\n",
                   argv[0], cur_level(interp), proc_name(interp));
      return RC_ERROR;
    }
    std::vector<std::string> uw;
    uw.reserve(words.size() + 1);
    uw.emplace_back("unknown");
    for (size_t i = 0; i < words.size(); i++) uw.push_back(words[i]);
    std::vector<char*> uargv(uw.size() + 1, nullptr);
    for (size_t i = 0; i < uw.size(); i++) uargv[i] = uw[i].data();
    interp->exec_count++;
    return invoke_handler(interp, unknown, static_cast<int>(uw.size()), uargv.data());
  }
  bool traced = interp->trace_on && trace_passes(interp, cmd->name.c_str());
  int64_t exec_no = interp->exec_count;
  if (traced) {
    std::string line = join_words(argc, argv.data());
    char head[64];
    snprintf(head, sizeof head, "Exec %li (%d)> '", (long)exec_no, cur_level(interp));
    trace_emit(interp, head + (line.empty() ? std::string("{}") : line) + "'", 0x0B);
  }
  interp->exec_count++;
  bool recorded = interp->sw.stacktrace;
  if (recorded) interp->call_stack.push_back(call_stack_line(argc, argv.data()));
  if (interp->sw.single_step) {
    int code = single_step_prompt(interp, argv[0]);
    if (code != RC_OK) {
      if (recorded) interp->call_stack.pop_back();
      return code;
    }
  }
  int code = invoke_handler(interp, cmd, argc, argv.data());
  if (recorded && !interp->call_stack.empty()) interp->call_stack.pop_back();
  if (traced && !interp->sw.trace_to_file) {
    char head[64];
    snprintf(head, sizeof head, "Retn %li (%d)> '", (long)exec_no, cur_level(interp));
    std::string line = head + std::string(w0) + "' -> '" + (interp->result.empty() ? std::string("{}") : interp->result) + "'";
    trace_emit(interp, line, 0x0D);
  }
  if (code == RC_RETURN) {
    // Only a procedure's own return keeps running the script it is in.
    if (cmd->flags & CMD_PROC) return cur_level(interp) > 0 ? -RC_RETURN : RC_OK;
    return interp->nesting > 0 ? RC_RETURN : kEndOk;
  }
  return code;
}

}  // namespace


const std::shared_ptr<std::string>* word_buffer(Interp* interp, const char* arg) {
  EvalState& es = *interp->eval_state;
  if (es.depth < 0 || static_cast<size_t>(es.depth) >= es.word_lists.size()) return nullptr;
  WordList& wl = *es.word_lists[es.depth];
  if (!wl.borrowed_count) return nullptr;
  for (size_t i = 0; i < wl.n && i < wl.borrowed.size(); i++)
    if (wl.borrowed[i] && wl.borrowed[i]->data() == arg) return &wl.borrowed[i];
  return nullptr;
}

std::string_view word_text(Interp* interp, const char* arg) {
  if (const std::shared_ptr<std::string>* b = word_buffer(interp, arg)) return **b;
  return arg;
}

int invoke_handler(Interp* interp, Cmd* cmd, int argc, char** argv) {
  CallFrame* frame = interp->callframe;
  int saved_argc = frame->argc;
  char** saved_argv = frame->argv;
  frame->argc = argc;
  frame->argv = argv;
  if (interp->result_kind && strcmp(argv[0], "set") != 0) interp->result_kind = 0;
  interp->nesting++;
  int code = cmd->handler(interp, argc, argv, cmd->privdata);
  interp->nesting--;
  // The frame current at the call outlives the handler (a procedure drops
  // only the frame it pushed).
  frame->argc = saved_argc;
  frame->argv = saved_argv;
  return code;
}

void eval_cache_clear(Interp* interp) { interp->eval_state->cache.clear(); }

bool is_plain_decimal(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) i++;
  return is_decimal_number(t.substr(i));
}

namespace {
// Nested evaluations without procedure frames (a script that evals itself)
// are bounded here, well within the interpreter thread's stack.
constexpr int kMaxEvalDepth = 100000;
struct DepthGuard {
  int& depth;
  explicit DepthGuard(int& d) : depth(d) { depth++; }
  ~DepthGuard() { depth--; }
};
}  // namespace

int eval(Interp* interp, std::string_view text, bool words_only) {
  CHECKPOINT(interp);
  if (text.data() == nullptr || text.empty()) return RC_OK;
  EvalState& es = *interp->eval_state;
  DepthGuard depth(es.depth);
  if (es.depth > kMaxEvalDepth) {
    report_error(interp, "eval: Nesting of scripts too deep (%i) at level %i in %s\r\n", kMaxEvalDepth,
                 cur_level(interp), proc_name(interp));
    return RC_ERROR;
  }
  interp->result.clear();
  ScriptPtr sp = get_script(es, text);
  const Script& s = *sp;
  WordList& words = word_list_for_depth(es, es.depth);
  words.script = &s;
  int code = RC_OK;
  int prev = PT_EOL;
  bool expand = false;
  size_t cmd_first_tok = 0;
  bool word0_literal = true;
  std::string value;
  const Tok* const toks = s.toks.data();
  const size_t ntoks = s.toks.size();
  for (size_t k = 0; k < ntoks; k++) {
    const Tok& t = toks[k];
    int type = t.type;
    if (type == PT_EXPAND) {
      if (!(t.start < s.text.size() && s.text[t.start] == '"')) {
        expand = true;
        prev = PT_SEP;
        continue;
      }
      type = PT_STR;  // "{*}" before a quoted word is taken as it stands
    }
    if (type == PT_EOF) break;
    if (type == PT_SEP) {
      prev = type;
      continue;
    }
    if (type == PT_EOL) {
      if (!words.empty()) {
        CmdCache* cache = word0_literal ? const_cast<CmdCache*>(&s.caches[cmd_first_tok]) : nullptr;
        code = dispatch(interp, words, cache, words_only);
        if (words_only) return RC_OK;
        if (code == -RC_RETURN) {
          code = RC_RETURN;
        } else if (code == kEndOk) {
          return RC_OK;
        } else if (code != RC_OK) {
          if (code == RC_ERROR || code == RC_STOP)
            note_failure(interp, text, s, s.toks[cmd_first_tok].start, words.view(0));
          return code;
        }
        words.clear();
      }
      prev = type;
      expand = false;
      continue;
    }
    std::string_view tt(s.text.data() + t.start, t.len);
    bool new_word = prev == PT_SEP || prev == PT_EOL;
    prev = type;
    if (type == PT_ESC) {
      if (new_word) expand = false;
    }
    // Word parts that need no substitution go straight into their word.
    if (type == PT_ESC || type == PT_STR) {
      if (new_word && !expand) {
        if (words.empty()) {
          cmd_first_tok = k;
          word0_literal = t.literal;
        }
        words.push_ext(s.lits.data() + t.lit_off, t.len);
        continue;
      }
      if (!new_word) {
        if (words.empty()) words.push();
        words.back().append(tt);
        if (words.size() == 1) word0_literal = false;
        continue;
      }
      value.assign(tt);
    } else if (type == PT_VAR) {
      if (new_word && !expand && !t.has_sub && t.len > 0 && tt[0] != '$' && tt[0] != '{' && !words.empty()) {
        Var* v = get_var(interp, tt, -1);
        if (v && v->kind != VK_FIELD && v->kind != VK_DICTIONARY) {
          if (v->value.size() >= kBorrowMin)
            words.push_borrowed(v->value.buffer());
          else
            words.push().assign(v->value.str());
          continue;
        }
      }
      int c = subst_var(interp, s, t, &value);
      if (c != RC_OK) {
        interp->result.clear();
        if (c == RC_ERROR || c == RC_STOP) note_failure(interp, text, s, t.start, {});
        return c;
      }
    } else {  // PT_CMD
      if (!tt.empty() && tt[0] >= '0' && tt[0] <= '9') {
        value.assign(tt);
      } else {
        int c = eval(interp, tt, false);
        if (c == RC_OK || c == RC_RETURN || c == RC_BREAK) {
          interp->subst_code = c;
          value.assign(interp->result);
        } else {
          if (c == RC_ERROR || c == RC_STOP) note_failure(interp, text, s, t.start, {});
          return c;
        }
      }
    }
    if (!new_word) {
      if (words.empty()) words.push();
      words.back() += value;
      if (words.size() == 1) word0_literal = false;
      continue;
    }
    if (expand) {
      expand = false;
      interp->result = value;
      interp->subst_code = 0;
      for (std::string& e : list_tokenise(value)) {
        std::string& w = words.push();
        if (e.empty())
          w = "{}";
        else
          w.swap(e);
      }
      if (words.empty()) word0_literal = false;
      continue;
    }
    if (words.empty()) {
      cmd_first_tok = k;
      word0_literal = false;
    }
    // Short values are cheaper to copy than to swap.
    if (value.size() < 64)
      words.push().assign(value);
    else
      words.push().swap(value);
  }
  if (s.parse_error) {
    uint32_t b = s.error_start > 30 ? s.error_start - 30 : 0;
    char head[64];
    std::string msg = "eval: Parse error in ";
    msg += proc_name(interp);
    msg += " near term:\r\n'";
    std::string_view near = std::string_view(s.text).substr(b, 30);
    msg.append(near);
    msg += "'...";
    (void)head;
    set_error_code(interp, 1, msg.c_str());
    interp->result.clear();
    return RC_ERROR;
  }
  return code;
}

int eval_global(Interp* interp, std::string_view text) {
  CallFrame* saved = interp->callframe;
  interp->callframe = interp->global_frame;
  int code = eval(interp, text, false);
  interp->callframe = saved;
  return code;
}

size_t unescape(char* text, size_t length) {
  size_t r = 0, w = 0;
  while (r < length) {
    char c = text[r];
    if (c == '\\' && r + 1 < length) {
      char n = text[r + 1];
      switch (n) {
        case 'r': text[w++] = '\r'; break;
        case 'n': text[w++] = '\n'; break;
        case 't': text[w++] = '\t'; break;
        default: text[w++] = n; break;
      }
      r += 2;
      continue;
    }
    text[w++] = c;
    r++;
  }
  if (w < length) text[w] = '\0';
  return w;
}

void unescape(std::string& text) { text.resize(unescape(text.data(), text.size())); }

std::string join_words(int count, char* const* words) {
  if (count == 1) return words[0];
  std::string out;
  for (int i = 0; i < count; i++) {
    if (i) out.push_back(' ');
    const char* w = words[i];
    if (!*w) {
      out += "{}";
    } else if (strchr(w, ' ')) {
      out.push_back('{');
      out += w;
      out.push_back('}');
    } else {
      out += w;
    }
  }
  return out;
}

namespace {

int single_step_prompt(Interp* interp, const char* word0) {
  for (;;) {
    std::string line;
    if (interp->watch_on) {
      for (const std::string& name : interp->watch_names) {
        Var* v = get_var(interp, name, -1);
        char buf[128];
        if (!v) {
          line += "'" + name + "' is out of scope ";
          continue;
        }
        snprintf(buf, sizeof buf, "Watch:'%-.30s'->", name.c_str());
        line += buf;
        snprintf(buf, sizeof buf, v->value.size() >= 39 ? "'%-.34s'..." : "'%-.38s'", v->value.c_str());
        line += buf;
      }
    }
    char buf[160];
    snprintf(buf, sizeof buf, "(%lu): Next [%s]  Info Next Trace Resume Vars Watch%s Quit ",
             (unsigned long)interp->exec_count, word0, interp->watch_on ? "(ON) " : "(OFF)");
    line += buf;
    con::write(line);
    con::flush();
    int key = con::read_key(-1);
    con::write("\r\n");
    if (key < 0 || key == 3 || key == 27 || key == 'q' || key == 'Q') {
      interp->sw.single_step = false;
      return RC_STOP;
    }
    switch (key) {
      case 'i':
        report_error(interp, "stack:\r\n");
        continue;
      case 'r':
        interp->sw.single_step = false;
        return RC_OK;
      case ' ':
      case 'n':
        return RC_OK;
      case 't':
        report_error(interp, "stack:\r\n");
        return RC_OK;
      case 'v':
        if (Cmd* c = get_command(interp, "vars")) {
          char w[] = "vars";
          char* argv[] = {w, nullptr};
          c->handler(interp, 1, argv, c->privdata);
        }
        continue;
      case 'w':
        interp->watch_on = !interp->watch_on;
        continue;
      default:
        continue;
    }
  }
}

}  // namespace
