// The evaluator: runs script text. A text is parsed once into its token
// stream, which is cached by the text itself; every evaluation replays the
// tokens, substitutes, assembles the words and dispatches each command.
#include "interp/eval.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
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

namespace evalplan {

struct Tok {
  uint8_t type;
  bool has_sub;
  bool literal;  // a word part whose text needs no substitution
  bool late;     // a long literal part: its terminated copy is made when first needed
  uint32_t start;  // offset of the first byte
  uint32_t len;    // bytes of token text
  uint32_t sub_start, sub_len;
  uint32_t member_start, member_len;  // struct member name after "(...)."
  uint32_t lit_off;  // literal parts: index of their value in Script::lits
                     // (late ones: index in Script::late, kNoCopy until made)
};

// The command lookup of a command whose word 0 is one literal token,
// validated by the table epoch; with the operator the command runs inline
// when it is one of the built-in operators (see run_inline).
struct CmdCache {
  Interp* owner = nullptr;
  Cmd* cmd = nullptr;
  uint64_t epoch = 0;
  InlineOp op = InlineOp::none;
};

// Where a variable name was last found (see get_var_cached).
enum WordKind : uint8_t {
  WK_LIT,      // one literal token: handed to the command as it stands
  WK_LATE,     // one long literal token: its terminated copy is made when
               // first needed (see push_late)
  WK_VAR,      // one plain variable reference: $name or $::name
  WK_CMD,      // one bracketed command
  WK_GENERIC,  // anything else: expansion, several parts, reference chains,
               // array elements; substituted from its tokens at run time
};

constexpr uint32_t kNoCopy = UINT32_MAX;
// Literal parts longer than this are not copied when the script is
// compiled: a braced body of nested evals would be copied at every level.
constexpr uint32_t kLateLit = 256;

struct Word {
  uint8_t kind = WK_GENERIC;
  bool int_ok = false;   // WK_LIT: the text reads as a plain integer
  uint32_t tok = 0;      // first token of the word
  uint32_t ntok = 0;     // tokens of the word
  const char* text = nullptr;  // WK_LIT: the value's text; WK_LATE: the text in the script;
                               // WK_VAR: the name; WK_CMD: the script
  uint32_t len = 0;
  // WK_LIT: the value handed to the command (the script's own, so the
  // readings a command makes of it stay for the next run); WK_LATE: the
  // same once made (null until then).
  const Text* value = nullptr;
  int64_t ival = 0;      // WK_LIT with int_ok
  VarCache vc;           // WK_VAR, and literal names of the inline counters
  struct Script* sub = nullptr;  // WK_CMD: the compiled command, held once made
};

struct Command {
  uint32_t first_word = 0;
  uint32_t nwords = 0;
  uint32_t line = 0;       // line of word 0, counted from 1
  bool complete = true;    // false for the words before a parse error
  bool cached = false;     // word 0 is one literal token: its lookup is cached
  bool simple = false;     // every word is WK_LIT or WK_VAR (and word 0 has no "::")
  bool literal = false;    // every word is WK_LIT
  CmdCache cache;
};

// A compiled script: the text, its tokens and its plan of commands and words.
struct Script {
  // The text: its own copy, or, for the command of a bracketed word, a view
  // of the text of the script holding it (which outlives it), so nested
  // brackets cost memory linear in the text.
  std::string_view text;
  std::string own_text;
  // Every literal word part as a value, so a word that is one literal part
  // is handed to its command without a copy. Made when the script is
  // compiled and never grown after, so words may point into it.
  std::vector<Text> lits;
  // The late parts' values made so far; a deque, so the ones made already
  // stay where they are while words point at them.
  std::deque<Text> late;
  std::vector<Tok> toks;
  std::vector<Word> words;
  std::vector<Command> cmds;
  bool parse_error = false;
  bool has_nul = false;      // the text holds a NUL byte (at error_start): none of it runs
  uint32_t error_start = 0;  // where the failing token began
  int refs = 0;  // holders: the caches and the evaluations running it
  ~Script();
};

inline void hold(Script* s) { s->refs++; }
inline void release(Script* s) {
  if (--s->refs == 0) delete s;
}
inline Script::~Script() {
  for (Word& w : words)
    if (w.sub) release(w.sub);
}

}  // namespace evalplan

namespace {

using namespace evalplan;

// The words of the command being assembled. One list per evaluation depth is
// kept and reused, so words, their buffers and the argument array are not
// allocated again for every command.
//
// A word is a value (Text). A literal word of the script is the script's own
// value: the list points at it. Any other word is made in a slot of the
// list: a variable's value or a command's result is shared (its buffer and
// readings) when it is long or has a list reading, else its bytes and its
// integer reading are copied, which is cheaper than sharing for short texts.
// A shared buffer is let go when the command is done, so a command that
// changes the variable afterwards does not copy it. Handlers never write
// into their words, so the shared text stays intact.
struct WordList {
  std::vector<Text> w;              // the words made here
  std::vector<const Text*> ref;     // null: word i is w[i]; else the script's value
  std::vector<uint8_t> shared;      // w[i] shares a buffer with a variable or result
  size_t n = 0;
  size_t cap = 0;  // entries of w, ref and shared
  size_t shared_count = 0;
  std::vector<const Text*> argv;    // the words as the handler sees them
  const Script* script = nullptr;  // the script evaluated at this depth
  const char* text = nullptr;      // and the text eval was given for it
  const Command* cmd = nullptr;     // its command now dispatched
  // Word 1 of the command, when it is a late literal handed to the built-in
  // eval as a view of the script's text (see eval_word_body): the handler
  // sees the empty placeholder, and asks for the view.
  const Word* body = nullptr;
  Text body_placeholder;
  bool empty() const { return n == 0; }
  size_t size() const { return n; }
  void clear() {
    if (shared_count) {
      for (size_t i = 0; i < n; i++)
        if (shared[i]) {
          w[i] = Text();
          shared[i] = 0;
        }
      shared_count = 0;
    }
    // A word's ref entry is reset when the word is pushed again.
    n = 0;
    body = nullptr;
  }
  // One more entry in each of w, ref and shared: out of the way of the
  // pushes, which run for every word of every command.
  [[gnu::noinline]] void grow() {
    w.emplace_back();
    ref.emplace_back();
    shared.emplace_back();
    cap++;
  }
  void push_ref(const Text* t) {
    if (n == cap) [[unlikely]]
      grow();
    ref[n++] = t;
  }
  const Text* ptr(size_t i) const { return ref[i] ? ref[i] : &w[i]; }
  std::string_view view(size_t i) const { return *ptr(i); }
  // The words of a command that are all literal parts.
  void push_literals(const Word* words, uint32_t count) {
    while (cap < n + count) grow();
    const Text** r = ref.data() + n;
    for (uint32_t i = 0; i < count; i++) r[i] = words[i].value;
    n += count;
  }
  Text& push() {
    if (n == cap) [[unlikely]] {
      grow();
    } else {
      w[n].clear();
      ref[n] = nullptr;
    }
    return w[n++];
  }
  // A word that is a value held elsewhere (a variable's, the result).
  void push_value(const Text& v) {
    if (n == cap) [[unlikely]]
      grow();
    ref[n] = nullptr;
    w[n].adopt(v);
    if (w[n].shares(v) && !shared[n]) {
      shared[n] = 1;
      shared_count++;
    }
    n++;
  }
  // Make word i a value of its own (a literal is copied first).
  void own(size_t i) {
    if (ref[i]) {
      w[i].assign_value(*ref[i]);
      ref[i] = nullptr;
    }
  }
  Text& back() {
    own(n - 1);
    return w[n - 1];
  }
  Text& operator[](size_t i) {
    own(i);
    return w[i];
  }
  // The words as the handler sees them.
  Words words() {
    argv.resize(n);
    for (size_t i = 0; i < n; i++) argv[i] = ptr(i);
    return Words(argv.data(), static_cast<int>(n));
  }
};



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

using ScriptCache = std::unordered_map<std::string_view, Script*, SvHash, SvEq>;  // keys view the script's own text

void cache_clear(ScriptCache& cache) {
  for (auto& e : cache) release(e.second);
  cache.clear();
}

// The kind of a word from its tokens.
void classify(Script* s, Word& w) {
  const char* base = s->text.data();
  if (w.ntok != 1) return;
  const Tok& t = s->toks[w.tok];
  if ((t.type == PT_ESC || t.type == PT_STR) && t.late) {
    w.kind = WK_LATE;
    w.text = base + t.start;
    w.len = t.len;
  } else if (t.type == PT_ESC || t.type == PT_STR) {
    w.kind = WK_LIT;
    w.value = &s->lits[t.lit_off];
    w.text = w.value->c_str();
    w.len = t.len;
    w.int_ok = read_plain_int(std::string_view(w.text, w.len), &w.ival);
  } else if (t.type == PT_VAR && !t.has_sub && t.len > 0 && base[t.start] != '$' && base[t.start] != '{') {
    w.kind = WK_VAR;
    w.text = base + t.start;
    w.len = t.len;
  } else if (t.type == PT_CMD) {
    w.kind = WK_CMD;
    w.text = base + t.start;
    w.len = t.len;
  }
}

// Split the tokens into commands and words. A word starts at a token that
// follows a separator or the end of a command; an expansion prefix belongs
// to the word after it.
void plan(Script* s) {
  const size_t ntoks = s->toks.size();
  const char* base = s->text.data();
  uint32_t line = 1;
  uint32_t line_pos = 0;  // newlines counted up to here
  auto line_at = [&](uint32_t pos) {
    for (; line_pos < pos && line_pos < s->text.size(); line_pos++)
      if (base[line_pos] == '\n') line++;
    return line;
  };
  Command cur;
  bool in_cmd = false;
  int prev = PT_EOL;
  auto finish = [&](bool complete) {
    if (!in_cmd) return;
    cur.complete = complete;
    cur.nwords = static_cast<uint32_t>(s->words.size()) - cur.first_word;
    cur.simple = true;
    cur.literal = true;
    for (uint32_t i = 0; i < cur.nwords; i++) {
      classify(s, s->words[cur.first_word + i]);
      uint8_t k = s->words[cur.first_word + i].kind;
      if (k != WK_LIT && k != WK_VAR) cur.simple = false;
      if (k != WK_LIT) cur.literal = false;
    }
    const Word& w0 = s->words[cur.first_word];
    cur.cached = w0.kind == WK_LIT && s->toks[w0.tok].literal;
    // A word 0 with the global prefix runs its command in the global frame:
    // only the dispatch does that.
    if (w0.kind == WK_LIT && w0.len >= 2 && w0.text[0] == ':' && w0.text[1] == ':') cur.simple = false;
    s->cmds.push_back(cur);
    in_cmd = false;
  };
  for (size_t k = 0; k < ntoks; k++) {
    const Tok& t = s->toks[k];
    int type = t.type;
    if (type == PT_EOF) break;
    if (type == PT_EOL) {
      finish(true);
      prev = PT_EOL;
      continue;
    }
    if (type == PT_SEP) {
      prev = PT_SEP;
      continue;
    }
    bool new_word = prev == PT_SEP || prev == PT_EOL || prev == PT_EXPAND;
    bool is_expand = type == PT_EXPAND && !(t.start < s->text.size() && base[t.start] == '"');
    if (new_word && prev != PT_EXPAND) {
      if (!in_cmd) {
        cur = Command{};
        cur.first_word = static_cast<uint32_t>(s->words.size());
        cur.line = line_at(t.start);
        in_cmd = true;
      }
      Word w;
      w.tok = static_cast<uint32_t>(k);
      w.ntok = 1;
      s->words.push_back(w);
    } else {
      s->words.back().ntok++;
    }
    prev = is_expand ? PT_EXPAND : type;
  }
  // Commands cut short by a parse error still substitute their words.
  finish(false);
}

Script* compile(std::string_view text, bool borrow = false) {
  Script* s = new Script;
  if (borrow) {
    s->text = text;
  } else {
    s->own_text.assign(text.data(), text.size());
    s->text = s->own_text;
  }
  const char* base = s->text.data();
  // Words reach their commands as terminated texts, so a NUL byte would cut
  // the script where it stands: such a text is refused whole.
  if (const void* nul = memchr(base, 0, s->text.size())) {
    s->parse_error = s->has_nul = true;
    s->error_start = static_cast<uint32_t>(static_cast<const char*>(nul) - base);
    return s;
  }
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
    if ((ps.type == PT_STR || ps.type == PT_ESC) && t.len > kLateLit) {
      t.late = true;
      t.lit_off = kNoCopy;
    } else if (ps.type == PT_STR || ps.type == PT_ESC) {
      t.lit_off = static_cast<uint32_t>(s->lits.size());
      s->lits.emplace_back(std::string_view(base + t.start, t.len));
    }
    s->toks.push_back(t);
    if (ps.type == PT_EOF) break;
  }
  plan(s);
  return s;
}

// Loop bodies and conditions come back with the same text at the same
// address on every pass: a small table keyed by the address finds them
// without hashing; the text is still compared, so a reused address with
// other contents simply misses.
struct RecentEntry {
  const char* data = nullptr;
  size_t size = 0;
  Script* script = nullptr;
};
constexpr size_t kRecentSlots = 256;

}  // namespace

// The evaluator's state of one interpreter: the compiled scripts, the table
// of recently run texts and one word list per evaluation depth.
struct EvalState {
  std::vector<std::unique_ptr<WordList>> word_lists;
  int depth = 0;
  ScriptCache cache;
  RecentEntry recent[kRecentSlots];
  ~EvalState() {
    cache_clear(cache);
    for (RecentEntry& r : recent)
      if (r.script) release(r.script);
  }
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

// The compiled form of a text, held once for the caller.
Script* get_script(EvalState& es, std::string_view text) {
  size_t slot = (reinterpret_cast<uintptr_t>(text.data()) >> 3 ^ text.size()) % kRecentSlots;
  RecentEntry& r = es.recent[slot];
  if (r.data == text.data() && r.size == text.size() && r.script &&
      memcmp(r.script->text.data(), text.data(), text.size()) == 0) {
    hold(r.script);
    return r.script;
  }
  Script* s;
  if (text.size() > kCacheMaxText) {
    s = compile(text);
    hold(s);
    return s;
  }
  auto it = es.cache.find(text);
  if (it != es.cache.end()) {
    s = it->second;
  } else {
    if (es.cache.size() >= kCacheLimit) cache_clear(es.cache);
    s = compile(text);
    hold(s);
    es.cache.emplace(std::string_view(s->text), s);
  }
  if (r.script) release(r.script);
  r.data = text.data();
  r.size = text.size();
  r.script = s;
  hold(s);  // the recent slot
  hold(s);  // the caller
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
  std::string_view t = s.text;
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

// Nested evaluations without procedure frames (a script that evals itself)
// are bounded here, well within the interpreter thread's stack.
constexpr int kMaxEvalDepth = 100000;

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
  // "$name" of a plain variable reads the value the evaluation would give
  // (the text up to any NUL, as a one-word result), without running it.
  if (sub.size() >= 2 && sub[0] == '$' && interp->eval_budget < 0 && interp->eval_state->depth < kMaxEvalDepth) {
    std::string_view name = std::string_view(sub).substr(1);
    bool simple = true;
    for (char c : name)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
        simple = false;
        break;
      }
    Var* v = simple ? get_var(interp, name, -1) : nullptr;
    if (v && v->kind != VK_FIELD && v->kind != VK_DICTIONARY) {
      CHECKPOINT(interp);
      std::string_view value = v->value;
      out->assign(value.substr(0, value.find('\0')));
      return !out->empty();
    }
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
  for (const Tok& t : s.toks) {
    if ((t.type != PT_STR && t.type != PT_ESC) || t.lit_off == kNoCopy) continue;
    const Text& c = t.late ? s.late[t.lit_off] : s.lits[t.lit_off];
    if (!c.empty() && p >= c.data() && p <= c.data() + c.size()) {
      *offset = t.start + static_cast<size_t>(p - c.data());
      return true;
    }
  }
  return false;
}

// An error leaves `text` (evaluated as `s`) at byte `offset`: the failing
// command, or the command whose nested evaluation failed. `called` is the
// word 0 of that command when there is one.
[[gnu::cold]] [[gnu::noinline]] void note_failure(Interp* interp, std::string_view text, const Script& s,
                                                  size_t offset, std::string_view called, long known_line = 0) {
  ErrorLocation& rec = interp->error_location;
  // A failing command's line is in its plan; any other place is counted.
  long line = known_line > 0 ? known_line : line_at(s, offset);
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

namespace {

long line_at_depth(Interp* interp, int depth, const char* p);

// The line of the outermost text at which the text evaluated at `depth`
// begins: 1 at the outermost depth; a body written in the text of the depth
// below begins where it stands there; a procedure body begins at its
// recorded definition line; 0 when not known (a computed text).
long base_line(Interp* interp, int depth) {
  if (depth <= 1) return 1;
  const char* text = interp->eval_state->word_lists[static_cast<size_t>(depth)]->text;
  if (long line = line_at_depth(interp, depth - 1, text)) return line;
  for (Cmd* c : interp->commands)
    if ((c->flags & CMD_PROC) && c->privdata && static_cast<ProcDef*>(c->privdata)->body.data() == text)
      return static_cast<ProcDef*>(c->privdata)->body_line;
  return 0;
}

long line_at_depth(Interp* interp, int depth, const char* p) {
  EvalState& es = *interp->eval_state;
  if (!p || depth <= 0 || static_cast<size_t>(depth) >= es.word_lists.size()) return 0;
  const Script* s = es.word_lists[static_cast<size_t>(depth)]->script;
  size_t offset = 0;
  if (!s || !offset_in_script(*s, p, &offset)) return 0;
  long base = base_line(interp, depth);
  return base > 0 ? base + line_at(*s, offset) - 1 : 0;
}

}  // namespace

long eval_line_of(Interp* interp, const char* p) { return line_at_depth(interp, interp->eval_state->depth, p); }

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

std::string call_stack_line(Words args) {
  std::string line(args.c(0), strnlen(args.c(0), 80));
  for (int i = 1; i < args.size(); i++) {
    size_t n = strlen(args.c(i));
    line += " {";
    line.append(args.c(i), n > 79 ? 79 : n);
    if (n > 79) line += "...";
    line += "}";
  }
  return line;
}

int single_step_prompt(Interp* interp, const char* word0);

// Where the inline operators take their operands from: the words of a
// compiled command (literals with their reading, variables through the
// word's lookup cache), or the substituted words of a command.
struct PlanOperands {
  Interp* interp;
  const Word* w;
  // Operand i as a plain integer (no command may run, no report be made).
  bool num(uint32_t i, int64_t* out) const {
    if (w[i].kind == WK_LIT) {
      *out = w[i].ival;
      return w[i].int_ok;
    }
    Var* v = get_var_cached(interp, std::string_view(w[i].text, w[i].len), const_cast<VarCache*>(&w[i].vc));
    if (!v || v->kind == VK_FIELD || v->kind == VK_DICTIONARY) return false;
    return v->value.plain_int(out);
  }
  // The step word of a counter: a literal integer.
  bool step(int64_t* out) const {
    *out = w[2].ival;
    return w[2].kind == WK_LIT && w[2].int_ok;
  }
  Var* target() const {
    if (w[1].kind != WK_LIT) return nullptr;
    return get_var_cached(interp, std::string_view(w[1].text, w[1].len), const_cast<VarCache*>(&w[1].vc));
  }
};

struct WordOperands {
  Interp* interp;
  const WordList& words;
  bool num(uint32_t i, int64_t* out) const { return words.ptr(i)->plain_int(out); }
  bool step(int64_t* out) const { return words.ptr(2)->plain_int(out); }
  Var* target() const { return get_var(interp, words.view(1), -1); }
};

// Run a built-in operator, comparison or counter on plain integers without
// calling its handler, with the handler's effects: the result and its text,
// the variable's value and modified flag. False when the words are not of
// that form; nothing has changed then.
template <class Operands>
bool run_inline(Interp* interp, InlineOp op, uint32_t n, const Operands& ops) {
  int64_t x, y;
  switch (op) {
    case InlineOp::none:
      return false;
    case InlineOp::add:
    case InlineOp::sub:
    case InlineOp::mul:
    case InlineOp::div:
    case InlineOp::mod:
      if (n != 3 || !ops.num(1, &x) || !ops.num(2, &y)) return false;
      switch (op) {
        case InlineOp::add: interp->result.assign_int(wrap_add(x, y)); break;
        case InlineOp::sub: interp->result.assign_int(wrap_sub(x, y)); break;
        case InlineOp::mul: interp->result.assign_int(wrap_mul(x, y)); break;
        case InlineOp::div:
          if (y == 0) return false;
          interp->result.assign_int(wrap_div(x, y));
          break;
        default:
          if (y == 0) return false;
          interp->result.assign_int(wrap_rem(x, y));
          break;
      }
      return true;
    case InlineOp::lt:
    case InlineOp::le:
    case InlineOp::gt:
    case InlineOp::ge:
    case InlineOp::eq:
    case InlineOp::ne: {
      if (n != 3 || !ops.num(1, &x) || !ops.num(2, &y)) return false;
      bool r = op == InlineOp::lt   ? x < y
               : op == InlineOp::le ? x <= y
               : op == InlineOp::gt ? x > y
               : op == InlineOp::ge ? x >= y
               : op == InlineOp::eq ? x == y
                                    : x != y;
      interp->result.assign_int_text(r ? "1" : "0", r ? 1 : 0);
      return true;
    }
    case InlineOp::incr:
    case InlineOp::decr:
    case InlineOp::add_assign:
    case InlineOp::sub_assign: {
      bool counter = op == InlineOp::incr || op == InlineOp::decr;
      if (counter) {
        // "++ name" or "++ name step" with an integer step.
        if (n == 2)
          y = 1;
        else if (n != 3 || !ops.step(&y))
          return false;
      } else if (n != 3 || !ops.num(2, &y)) {
        return false;
      }
      // What the handlers write with assign_var: a plain variable.
      Var* v = ops.target();
      if (!v || v->kind != VK_AUTO || v->is_field || (v->link && v->has_subscript)) return false;
      if (v->value.empty()) {
        // An empty value is 0 to the compound assignments; the counters
        // leave it to their handler.
        if (counter) return false;
        x = 0;
      } else if (!v->value.plain_int(&x)) {
        return false;
      }
      int64_t r = (op == InlineOp::incr || op == InlineOp::add_assign) ? wrap_add(x, y) : wrap_sub(x, y);
      assign_var_int(interp, v, r);
      interp->result.assign_int_text(v->value.str(), r);
      return true;
    }
  }
  return false;
}

// Dispatch answers: end the evaluation with code 0 (a built-in `return` in
// the outermost script).
constexpr int kEndOk = -100;

// What the script running the command makes of its handler's code.
inline int handler_code(Interp* interp, const Cmd* cmd, int code) {
  if (code != RC_RETURN) return code;
  // Only a procedure's own return keeps running the script it is in.
  if (cmd->flags & CMD_PROC) return cur_level(interp) > 0 ? -RC_RETURN : RC_OK;
  return interp->nesting > 0 ? RC_RETURN : kEndOk;
}

// Dispatch the assembled words in every case: no cached lookup, a name to
// look up or run outside, the global prefix, traces, stack trace, single
// step, an interrupt.
int dispatch_general(Interp* interp, WordList& words, CmdCache* cache, bool words_only) {
  int argc = static_cast<int>(words.size());
  if (argc == 0) return RC_OK;
  if (words_only) {
    for (int i = 1; i < argc; i++) {
      std::string& m = words[static_cast<size_t>(i)].mut();
      m.resize(unescape(m.data(), m.size()));
    }
    interp->result = join_words(words.words());
    return RC_OK;
  }
  const Words args = words.words();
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
      // Under the name "set" a command keeps the one-shot result hint, which
      // the inline form would clear.
      cache->op = cmd && w0 != "set" ? inline_op_of(interp, handler_id(cmd)) : InlineOp::none;
    }
  }
  if (!cmd) {
    if (interp->sw.autoexec) {
      interp->exec_count++;
      return run_external(interp, args, false);
    }
    Cmd* unknown = get_command(interp, "unknown");
    if (!unknown) {
      report_error(interp, "eval: Command, proc or sub '%.50s' was not found at level %i in %s (autoexec is OFF)\r\n",
                   args.c(0), cur_level(interp), proc_name(interp));
      return RC_ERROR;
    }
    WordVec uw;
    uw.push("unknown");
    for (int i = 0; i < argc; i++) uw.push(args[i]);
    interp->exec_count++;
    return invoke_handler(interp, unknown, uw.words());
  }
  // An operator whose operands came out of substitutions runs inline too.
  if (cache && cache->op != InlineOp::none && cache->cmd == cmd && !interp->trace_on && !interp->sw.stacktrace &&
      !interp->sw.single_step && run_inline(interp, cache->op, static_cast<uint32_t>(argc), WordOperands{interp, words})) {
    interp->exec_count++;
    interp->result_kind = 0;
    return RC_OK;
  }
  bool traced = interp->trace_on && trace_passes(interp, cmd->name.c_str());
  int64_t exec_no = interp->exec_count;
  if (traced) {
    std::string line = join_words(args);
    char head[64];
    snprintf(head, sizeof head, "Exec %li (%d)> '", (long)exec_no, cur_level(interp));
    trace_emit(interp, head + (line.empty() ? std::string("{}") : line) + "'", 0x0B);
  }
  interp->exec_count++;
  bool recorded = interp->sw.stacktrace;
  if (recorded) interp->call_stack.push_back(call_stack_line(args));
  if (interp->sw.single_step || g_interrupt) {
    // An interrupt (Ctrl-C at the interactive prompt) stops every command
    // until the prompt takes it back.
    int code = g_interrupt ? RC_STOP : single_step_prompt(interp, args.c(0));
    if (code != RC_OK) {
      if (recorded) interp->call_stack.pop_back();
      return code;
    }
  }
  int code = invoke_handler(interp, cmd, args);
  if (recorded && !interp->call_stack.empty()) interp->call_stack.pop_back();
  if (traced && !interp->sw.trace_to_file) {
    char head[64];
    snprintf(head, sizeof head, "Retn %li (%d)> '", (long)exec_no, cur_level(interp));
    std::string line = head + std::string(w0) + "' -> '" + (interp->result.empty() ? std::string("{}") : interp->result) + "'";
    trace_emit(interp, line, 0x0D);
  }
  return handler_code(interp, cmd, code);
}

// Dispatch the assembled words. The common case, a command found through
// its cached lookup with nothing watching the commands run, goes straight
// to the handler (or inline); all else to dispatch_general.
int dispatch(Interp* interp, WordList& words, CmdCache* cache, bool words_only) {
  if (words_only || !cache || !cache->cmd || cache->epoch != interp->cmd_epoch || cache->owner != interp ||
      interp->trace_on || interp->sw.stacktrace || interp->sw.single_step || g_interrupt || words.empty())
    return dispatch_general(interp, words, cache, words_only);
  const std::string_view w0 = words.view(0);
  if (w0.size() >= 2 && w0[0] == ':' && w0[1] == ':') return dispatch_general(interp, words, cache, words_only);
  Cmd* cmd = cache->cmd;
  int argc = static_cast<int>(words.size());
  // An operator whose operands came out of substitutions runs inline too.
  if (cache->op != InlineOp::none &&
      run_inline(interp, cache->op, static_cast<uint32_t>(argc), WordOperands{interp, words})) {
    interp->exec_count++;
    interp->result_kind = 0;
    return RC_OK;
  }
  interp->exec_count++;
  return handler_code(interp, cmd, invoke_handler(interp, cmd, words.words()));
}

}  // namespace

volatile sig_atomic_t g_interrupt = 0;

std::string_view word_text(Interp* interp, const char* arg) {
  // Transitional: a handler of the older form finds its word's length by
  // the text pointer it was given.
  EvalState& es = *interp->eval_state;
  if (es.depth >= 0 && static_cast<size_t>(es.depth) < es.word_lists.size()) {
    const WordList& wl = *es.word_lists[static_cast<size_t>(es.depth)];
    for (size_t i = 0; i < wl.argv.size() && i < wl.n; i++)
      if (wl.argv[i]->c_str() == arg) return *wl.argv[i];
  }
  return arg;
}

std::string_view word_text_at(Interp* interp, int, const char* arg) { return word_text(interp, arg); }

std::string_view word_view(Interp* interp, Words args, int index) {
  EvalState& es = *interp->eval_state;
  if (index >= 0 && index < args.size() && es.depth >= 0 && static_cast<size_t>(es.depth) < es.word_lists.size()) {
    const WordList& wl = *es.word_lists[static_cast<size_t>(es.depth)];
    if (wl.body && args.data()[index] == &wl.body_placeholder) return std::string_view(wl.body->text, wl.body->len);
  }
  return index >= 0 && index < args.size() ? args.view(index) : std::string_view();
}

namespace {

int out_of_memory(Interp* interp, const char* name) {
  try {
    interp->result.clear();
    report_error(interp, "%.50s: Out of memory at level %i in %s\r\n", name, cur_level(interp), proc_name(interp));
  } catch (const std::bad_alloc&) {
    // Not even the report fits: the failure code alone travels out.
  }
  return RC_ERROR;
}

}  // namespace

namespace {

// A handler of the older form gets its words as terminated texts.
int call_legacy(Interp* interp, const Cmd* cmd, Words args) {
  std::vector<char*> argv(static_cast<size_t>(args.size()) + 1, nullptr);
  for (int i = 0; i < args.size(); i++) argv[static_cast<size_t>(i)] = const_cast<char*>(args.c(i));
  return cmd->legacy(interp, args.size(), argv.data(), cmd->privdata);
}

}  // namespace

int call_handler(Interp* interp, const Cmd* cmd, Words args) {
  if (cmd->handler) [[likely]]
    return cmd->handler(interp, args, cmd->privdata);
  return call_legacy(interp, cmd, args);
}

int call_handler(Interp* interp, const Cmd* cmd, int argc, char** argv) {
  if (cmd->legacy) return cmd->legacy(interp, argc, argv, cmd->privdata);
  std::vector<Text> values(argv, argv + argc);
  std::vector<const Text*> ptrs;
  for (const Text& t : values) ptrs.push_back(&t);
  return cmd->handler(interp, Words(ptrs.data(), argc), cmd->privdata);
}

int invoke_handler(Interp* interp, Cmd* cmd, Words args) {
  CallFrame* frame = interp->callframe;
  const Words saved_words = frame->words;
  frame->words = args;
  if (interp->result_kind && args.view(0) != "set") interp->result_kind = 0;
  const int saved_nesting = interp->nesting, saved_expr_nesting = interp->expr_nesting;
  interp->nesting++;
  int code;
  try {
    // The row's word limits are checked here, once, for every command.
    const int argc = args.size();
    if (argc < cmd->min_words || (cmd->max_words != kAnyWords && argc > cmd->max_words)) [[unlikely]]
      code = arg_check(interp, args);
    else
      code = call_handler(interp, cmd, args);
  } catch (const std::bad_alloc&) {
    // Out of memory is the command's failure: what the handler and the
    // evaluations inside it held is released by now, the call's frame is
    // current again and the interpreter goes on.
    interp->callframe = frame;
    interp->nesting = saved_nesting + 1;
    interp->expr_nesting = saved_expr_nesting;
    code = out_of_memory(interp, args.c(0));
  }
  interp->nesting--;
  // The frame current at the call outlives the handler (a procedure drops
  // only the frame it pushed).
  frame->words = saved_words;
  return code;
}

void eval_cache_clear(Interp* interp) { cache_clear(interp->eval_state->cache); }

void set_inline_op(Interp* interp, const void* handler, InlineOp op) {
  for (auto& e : interp->inline_ops)
    if (e.first == handler) {
      e.second = op;
      return;
    }
  interp->inline_ops.emplace_back(handler, op);
}

InlineOp inline_op_of(const Interp* interp, const void* handler) {
  for (const auto& e : interp->inline_ops)
    if (e.first == handler) return e.second;
  return InlineOp::none;
}

bool is_plain_decimal(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) i++;
  return is_decimal_number(t.substr(i));
}

namespace {
struct DepthGuard {
  int& depth;
  explicit DepthGuard(int& d) : depth(d) { depth++; }
  ~DepthGuard() { depth--; }
};
}  // namespace

namespace {

using namespace evalplan;

// The value of late literal part `tok`, made on first use and kept with
// the script.
const Text* late_copy(const Script& cs, uint32_t tok) {
  Script& s = const_cast<Script&>(cs);
  Tok& t = s.toks[tok];
  if (t.lit_off == kNoCopy) {
    s.late.emplace_back(s.text.substr(t.start, t.len));
    t.lit_off = static_cast<uint32_t>(s.late.size() - 1);
  }
  return &s.late[t.lit_off];
}

// The command about to be dispatched (word 0 `name`, looked up through
// `cache`) is the built-in eval, with nothing (trace, stack trace, single
// step) that shows its words.
bool runs_builtin_eval(Interp* interp, const CmdCache* cache, std::string_view name) {
  if (!cache || !interp->eval_handler || interp->trace_on || interp->sw.stacktrace || interp->sw.single_step)
    return false;
  // A script run once has not cached its lookup yet: dispatch finds the same.
  Cmd* cmd = cache->cmd && cache->epoch == interp->cmd_epoch && cache->owner == interp ? cache->cmd
                                                                                        : get_command(interp, name);
  return cmd && handler_id(cmd) == interp->eval_handler;
}

// Push word `i` of command `c`, a late literal part. The braced body of a
// built-in eval runs as a view of the script's text (see eval_word_body):
// no copy of it is made; any other command gets the terminated copy.
[[gnu::noinline]] void push_late(Interp* interp, const Script& s, const Command& c, uint32_t i, bool words_only,
                                 WordList& words) {
  const Word& wd = s.words[c.first_word + i];
  CmdCache* cache = c.cached ? const_cast<CmdCache*>(&c.cache) : nullptr;
  if (i == 1 && c.nwords == 2 && !words_only && runs_builtin_eval(interp, cache, words.view(0))) {
    words.push_ref(&words.body_placeholder);
    words.body = &wd;
  } else {
    const Text* t = late_copy(s, wd.tok);
    const_cast<Word&>(wd).value = t;
    words.push_ref(t);
  }
}

// Substitute a word that is not one simple part, replaying its tokens as
// the token walk does: parts are joined into one word, an expansion prefix
// splits the first part's value as a list into several words (and later
// parts join the last of them). Returns a code; words may gain no word.
int subst_generic(Interp* interp, std::string_view text, const Script& s, const Word& wd, WordList& words) {
  const Tok* toks = s.toks.data();
  int prev = PT_SEP;
  bool expand = false;
  std::string value;
  for (uint32_t k = wd.tok; k < wd.tok + wd.ntok; k++) {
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
    std::string_view tt(s.text.data() + t.start, t.len);
    bool new_word = prev == PT_SEP;
    prev = type;
    if (type == PT_ESC && new_word) expand = false;
    if (type == PT_ESC || type == PT_STR) {
      if (new_word && !expand) {
        words.push_ref(t.late ? late_copy(s, k) : &s.lits[t.lit_off]);
        continue;
      }
      if (!new_word) {
        if (words.empty()) words.push();
        words.back().append(tt);
        continue;
      }
      value.assign(tt);
    } else if (type == PT_VAR) {
      // A plain variable inside a word is appended to it directly.
      if (!new_word && !words.empty() && !t.has_sub && !tt.empty() && tt[0] != '$' && tt[0] != '{') {
        Var* v = get_var(interp, tt, -1);
        if (v && v->kind != VK_FIELD && v->kind != VK_DICTIONARY) {
          words.back() += v->value.str();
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
      continue;
    }
    if (expand) {
      expand = false;
      interp->result = value;
      interp->subst_code = 0;
      for (std::string& e : list_tokenise(value)) {
        Text& w = words.push();
        if (e.empty())
          w = "{}";
        else
          w.swap(e);
      }
      continue;
    }
    if (value.size() < 64)
      words.push().assign(value);
    else
      words.push().swap(value);
  }
  return RC_OK;
}

// Operators on plain integers run inline when the cached command is the
// built-in one and nothing watches the commands run: counted as a command,
// the one-shot result hint cleared, as the dispatch would.
inline bool try_inline(Interp* interp, const Command& c, const Word* w) {
  const CmdCache& cache = c.cache;
  if (!c.simple || !c.cached || cache.op == InlineOp::none || cache.epoch != interp->cmd_epoch ||
      cache.owner != interp || interp->trace_on || interp->sw.stacktrace || interp->sw.single_step)
    return false;
  if (!run_inline(interp, cache.op, c.nwords, PlanOperands{interp, w})) return false;
  interp->exec_count++;
  interp->result_kind = 0;
  return true;
}

int run_script(Interp* interp, std::string_view text, const Script& s, bool words_only);

// Evaluate a compiled script of one command: inline when it is an
// operator. Kept apart so eval_script needs no frame of its own.
[[gnu::noinline]] int eval_single(Interp* interp, std::string_view text, const Script& s) {
  if (try_inline(interp, s.cmds[0], s.words.data())) return RC_OK;
  return run_script(interp, text, s, false);
}

// Evaluate a compiled script that is not empty, as eval does. One that is a
// single inline operator (a condition, a step, [- $n 1]) needs no more.
int eval_script(Interp* interp, std::string_view text, const Script& s) {
  CHECKPOINT(interp);
  // An interrupt stops loops whose bodies run only inline operators, which
  // never reach dispatch.
  if (g_interrupt) [[unlikely]]
    return RC_STOP;
  if (s.cmds.size() == 1 && !s.parse_error) return eval_single(interp, text, s);
  return run_script(interp, text, s, false);
}

// Run a compiled script (see eval) one evaluation depth further down;
// `text` is the text it was given as (the error locations count in it).
int run_script(Interp* interp, std::string_view text, const Script& s, bool words_only) {
  EvalState& es = *interp->eval_state;
  DepthGuard depth(es.depth);
  if (es.depth > kMaxEvalDepth) {
    report_error(interp, "eval: Nesting of scripts too deep (%i) at level %i in %s\r\n", kMaxEvalDepth,
                 cur_level(interp), proc_name(interp));
    return RC_ERROR;
  }
  interp->result.clear();
  WordList& words = word_list_for_depth(es, es.depth);
  words.script = &s;
  words.cmd = nullptr;
  words.text = text.data();
  int code = RC_OK;
  const Word* const all_words = s.words.data();
  for (const Command& c : s.cmds) {
    const Word* w = all_words + c.first_word;
    CmdCache* cache = c.cached ? const_cast<CmdCache*>(&c.cache) : nullptr;
    if (!words_only && try_inline(interp, c, w)) {
      code = RC_OK;
      continue;
    }
    if (c.literal) {
      words.push_literals(w, c.nwords);
    } else {
      for (uint32_t i = 0; i < c.nwords; i++) {
        const Word& wd = w[i];
        switch (wd.kind) {
          case WK_LIT:
            words.push_ref(wd.value);
            break;
          case WK_LATE:
            push_late(interp, s, c, i, words_only, words);
            break;
          case WK_VAR: {
            Var* v = get_var_cached(interp, std::string_view(wd.text, wd.len), const_cast<VarCache*>(&wd.vc));
            // Struct members and dictionaries read through their kind's row.
            if (v && v->kind != VK_FIELD && v->kind != VK_DICTIONARY) {
              words.push_value(v->value);
              break;
            }
            std::string value;
            int r = subst_var(interp, s, s.toks[wd.tok], &value);
            if (r != RC_OK) {
              interp->result.clear();
              if (r == RC_ERROR || r == RC_STOP) note_failure(interp, text, s, s.toks[wd.tok].start, {});
              return r;
            }
            words.push().swap(value);
            break;
          }
          case WK_CMD: {
            std::string_view tt(wd.text, wd.len);
            if (!tt.empty() && tt[0] >= '0' && tt[0] <= '9') {
              words.push().assign(tt);
              break;
            }
            int r;
            if (tt.empty()) {
              r = eval(interp, tt, false);
            } else {
              // The command's compiled form is kept with the word; it views
              // this script's text instead of copying it.
              if (!wd.sub) {
                Script* sub = compile(tt, true);
                hold(sub);
                const_cast<Word&>(wd).sub = sub;
              }
              r = eval_script(interp, tt, *wd.sub);
            }
            if (r != RC_OK && r != RC_RETURN && r != RC_BREAK) {
              if (r == RC_ERROR || r == RC_STOP) note_failure(interp, text, s, s.toks[wd.tok].start, {});
              return r;
            }
            interp->subst_code = r;
            words.push_value(interp->result);
            break;
          }
          default: {
            int r = subst_generic(interp, text, s, wd, words);
            if (r != RC_OK) return r;
            break;
          }
        }
      }
    }
    if (!c.complete) break;
    if (words.empty()) continue;
    // Only a word 0 that is one literal token has a cached lookup; one that
    // came out of an expansion or a substitution is looked up afresh.
    words.cmd = &c;
    code = dispatch(interp, words, cache, words_only);
    if (words_only) return RC_OK;
    if (code == -RC_RETURN) {
      code = RC_RETURN;
    } else if (code == kEndOk) {
      return RC_OK;
    } else if (code != RC_OK) {
      if (code == RC_ERROR || code == RC_STOP)
        note_failure(interp, text, s, s.toks[w[0].tok].start, words.view(0), static_cast<long>(c.line));
      return code;
    }
    words.clear();
  }
  if (s.parse_error) {
    if (s.has_nul) {
      report_error(interp, "eval: Script text holds a NUL byte at offset %u at level %i in %s\r\n", s.error_start,
                   cur_level(interp), proc_name(interp));
      interp->result.clear();
      return RC_ERROR;
    }
    uint32_t b = s.error_start > 30 ? s.error_start - 30 : 0;
    std::string msg = "eval: Parse error in ";
    msg += proc_name(interp);
    msg += " near term:\r\n'";
    std::string_view near = std::string_view(s.text).substr(b, 30);
    msg.append(near);
    msg += "'...";
    set_error_code(interp, 1, msg.c_str());
    interp->result.clear();
    return RC_ERROR;
  }
  return code;
}

struct ScriptHold {
  Script* s;
  ~ScriptHold() { release(s); }
};

// The evaluation budget (Interp::eval_budget) is spent: every evaluation
// fails from then on, so each loop around it ends too. Callers test for a
// budget first; kept cold so that test is all the common path pays.
[[gnu::cold, gnu::noinline]] bool budget_spent(Interp* interp) {
  if (interp->eval_budget < 0) return false;
  if (interp->eval_budget > 0) {
    interp->eval_budget--;
    return false;
  }
  report_error(interp, "eval: Step limit reached at level %i in %s\r\n", cur_level(interp), proc_name(interp));
  return true;
}

}  // namespace

int eval(Interp* interp, std::string_view text, bool words_only) {
  CHECKPOINT(interp);
  if (interp->eval_budget >= 0 && budget_spent(interp)) return RC_ERROR;
  if (text.data() == nullptr || text.empty()) return RC_OK;
  EvalState& es = *interp->eval_state;
  ScriptHold h{get_script(es, text)};
  if (!words_only) return eval_script(interp, text, *h.s);
  return run_script(interp, text, *h.s, true);
}

int eval_word_body(Interp* interp, Words args, std::string_view body) {
  EvalState& es = *interp->eval_state;
  WordList* wl = es.depth >= 0 && static_cast<size_t>(es.depth) < es.word_lists.size()
                     ? es.word_lists[static_cast<size_t>(es.depth)].get()
                     : nullptr;
  // Only the word's whole text is kept compiled with it.
  if (!wl || !wl->body || args.size() != 2 || args.data()[1] != &wl->body_placeholder || body.empty() ||
      body.data() != wl->body->text || body.size() != wl->body->len)
    return eval(interp, body, false);
  CHECKPOINT(interp);
  if (interp->eval_budget >= 0 && budget_spent(interp)) return RC_ERROR;
  // The body's compiled form is kept with the word and views the text of
  // the script holding it, which outlives it.
  Word& wd = const_cast<Word&>(*wl->body);
  if (!wd.sub) {
    Script* sub = compile(body, true);
    hold(sub);
    wd.sub = sub;
  }
  return eval_script(interp, body, *wd.sub);
}

int eval_word_body(Interp* interp, const char*, std::string_view body) { return eval(interp, body, false); }

CompiledScript::CompiledScript(Interp* interp, std::string_view text) : text_(text) {
  if (!text.empty()) s_ = get_script(*interp->eval_state, text);
}
CompiledScript::~CompiledScript() {
  if (s_) release(s_);
}

int eval_compiled(Interp* interp, const CompiledScript& script) {
  if (interp->eval_budget >= 0 && budget_spent(interp)) return RC_ERROR;
  if (!script.s_) {
    CHECKPOINT(interp);
    return RC_OK;
  }
  return eval_script(interp, script.text_, *script.s_);
}

int eval_word(Interp* interp, Words args, int index) {
  EvalState& es = *interp->eval_state;
  if (index > 0 && index < args.size() && es.depth > 0 && static_cast<size_t>(es.depth) < es.word_lists.size()) {
    const WordList& wl = *es.word_lists[static_cast<size_t>(es.depth)];
    const Command* c = wl.cmd;
    if (c && wl.script && static_cast<uint32_t>(index) < c->nwords) {
      Word& wd = const_cast<Word&>(wl.script->words[c->first_word + static_cast<uint32_t>(index)]);
      // The literal word itself (not a copy of its text): the script
      // running this command holds the word and its compiled form, which
      // views the text of the script.
      if ((wd.kind == WK_LIT || wd.kind == WK_LATE) && wd.value && args.data()[index] == wd.value && wd.len > 0) {
        if (interp->eval_budget >= 0 && budget_spent(interp)) return RC_ERROR;
        const std::string_view text(wd.text, wd.len);
        if (!wd.sub) {
          wd.sub = compile(text, true);
          hold(wd.sub);
        }
        return eval_script(interp, text, *wd.sub);
      }
    }
  }
  return index >= 0 && index < args.size() ? eval(interp, args.view(index)) : RC_OK;
}

int eval_word(Interp* interp, int, const char* arg) { return eval(interp, arg); }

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

std::string join_words(Words words) {
  if (words.size() == 1) return words[0].str();
  std::string out;
  for (int i = 0; i < words.size(); i++) {
    if (i) out.push_back(' ');
    std::string_view w = words[i];
    // As a C text: a word is read up to its first NUL byte.
    w = w.substr(0, std::min(w.find('\0'), w.size()));
    if (w.empty()) {
      out += "{}";
    } else if (w.find(' ') != std::string_view::npos) {
      out.push_back('{');
      out += w;
      out.push_back('}');
    } else {
      out += w;
    }
  }
  return out;
}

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
        if (Cmd* c = get_command(interp, "vars")) call_handler(interp, c, WordArray("vars"));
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
