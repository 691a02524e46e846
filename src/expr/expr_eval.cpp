// The operator reader and the direct evaluator.
//
// The direct evaluator reads an expression once, from left to right, with
// an operand stack, one pending operator and the operand being gathered.
// Whenever the pending operator has its operands it runs "op A B" (or
// "op X") as a command and pushes the command's result. Operands are kept
// as the texts written in the expression, so "$x" is substituted by the
// evaluator when the operator command runs.
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "expr/expr.h"
#include "interp/dispatch.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "support/ascii.h"
#include "support/numbers.h"
#include "support/stack.h"

namespace {

// The top text of a stack, removed (empty when there is none).
std::string pop_text(Stack& st) {
  std::optional<std::string> v = st.popstr();
  return v ? std::move(*v) : std::string();
}

constexpr int32_t kOperandCapacity = 1000;
// Parenthesis levels one expression may nest; each level is a recursive
// evaluation, so this bounds the native stack an expression can use.
constexpr int kMaxDepth = 1000;

// Fixed position numbers shown by the "expr@" messages.
constexpr long kPosSubExpression = 3101;
constexpr long kPosMissingUnary = 3102;
constexpr long kPosMissingBinary = 3103;

// Character classes, looked up once per character of every evaluation.
enum : uint8_t {
  C_BLANK = 1,         // space, tab
  C_OPERAND = 2,       // gathered into an operand
  C_NEGATIVE = 4,      // may follow the '-' of a negative operand
  C_OP_FIRST = 8,      // may start a one- or two-character operator
  C_OP_SECOND = 16,    // second character of a two-character operator
  C_ARITY_FIRST = 32,  // first character of an operator with an arity
};

struct CharClasses {
  uint8_t bits[256] = {};
  constexpr CharClasses() {
    bits[static_cast<unsigned char>(' ')] |= C_BLANK;
    bits[static_cast<unsigned char>('\t')] |= C_BLANK;
    for (int c = 'a'; c <= 'z'; c++) bits[c] |= C_OPERAND | C_NEGATIVE;
    for (int c = 'A'; c <= 'Z'; c++) bits[c] |= C_OPERAND;
    for (int c = '0'; c <= '9'; c++) bits[c] |= C_OPERAND | C_NEGATIVE;
    for (char c : {'.', '$', '_'}) bits[static_cast<unsigned char>(c)] |= C_OPERAND | C_NEGATIVE;
    bits[static_cast<unsigned char>(':')] |= C_OPERAND;
    for (char c : {'~', '^', '+', '-', '&', '|', '<', '>', '=', '!', '?', ','})
      bits[static_cast<unsigned char>(c)] |= C_OP_FIRST;
    for (char c : {'+', '-', '&', '|', '<', '>', '=', '*'}) bits[static_cast<unsigned char>(c)] |= C_OP_SECOND;
    for (char c : {'-', '^', '+', '/', '*', '%', '&', '|', '<', '>', '=', '!'})
      bits[static_cast<unsigned char>(c)] |= C_ARITY_FIRST;
  }
};
constexpr CharClasses kClasses;

inline bool has_class(char c, uint8_t cls) { return (kClasses.bits[static_cast<unsigned char>(c)] & cls) != 0; }
inline bool is_blank(char c) { return has_class(c, C_BLANK); }
inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters an operand is gathered from.
inline bool is_operand_char(char c) { return has_class(c, C_OPERAND); }

// The characters a negative operand is read from after its '-'.
inline bool is_negative_char(char c) { return has_class(c, C_NEGATIVE); }

// One operand stack per running evaluation, kept between evaluations so
// that a condition run millions of times does not allocate its stack anew.
// The operator lookups are cached in 64 slots by the operator's first bytes.
struct OpCache {
  Interp* owner = nullptr;
  uint64_t epoch = 0;
  char name[4] = {0, 0, 0, 0};
  Cmd* cmd = nullptr;
};

struct EvalStacks : LayerState {
  std::vector<std::unique_ptr<Stack>> pool;
  OpCache ops[64];
};

EvalStacks& eval_stacks(Interp* interp) { return layer_state<EvalStacks>(interp, LS_EXPR_STACKS); }

Stack& pooled_stack(Interp* interp, int index) {
  std::vector<std::unique_ptr<Stack>>& pool = eval_stacks(interp).pool;
  while (static_cast<int>(pool.size()) <= index) pool.push_back(std::make_unique<Stack>(kOperandCapacity, true));
  Stack& st = *pool[static_cast<size_t>(index)];
  st.clear();
  return st;
}

struct NestingGuard {
  Interp* interp;
  int index;
  explicit NestingGuard(Interp* in) : interp(in), index(in->expr_nesting++) {}
  ~NestingGuard() {
    eval_stacks(interp).pool[static_cast<size_t>(index)]->clear();
    interp->expr_nesting--;
  }
};

// ---- running operator commands ----------------------------------------------
//
// Every operator costs one command. The plain way is to build the text
// "op A B" and evaluate it. Most operands, though, are numbers or a single
// "$name", and most intermediate values are numbers, for which parsing the
// command text again would give the very same words; and intermediate values
// change from run to run, so their texts would only crowd the evaluator's
// parse cache. Such calls are dispatched here directly with the words the
// evaluator would have built, doing the bookkeeping the evaluator does for a
// command (command count, the frame's words, handler nesting, what a
// `return` code means). Whenever a debugging aid that watches dispatch is on,
// or a word needs real substitution, the text goes through the evaluator.

// A word the parser takes as it stands: no blanks, separators, quotes,
// substitutions or escapes, and no brace group.
bool is_literal_word(std::string_view w) {
  if (w.empty() || w[0] == '{') return false;
  for (char c : w) {
    switch (c) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
      case ';':
      case '"':
      case '$':
      case '[':
      case '\\': return false;
      default: break;
    }
  }
  return true;
}

// The value of a word: a literal word is itself; "$name" (an optional "::",
// then letters, digits, '.' and '_') is the value of a plain variable. False
// when the evaluator has to do it.
bool simple_word_value(Interp* interp, std::string_view w, std::string* out) {
  if (is_literal_word(w)) {
    out->assign(w);
    return true;
  }
  if (w.size() < 2 || w[0] != '$') return false;
  std::string_view name = w.substr(1);
  std::string_view rest = name.substr(0, 2) == "::" ? name.substr(2) : name;
  if (rest.empty()) return false;
  for (char c : rest)
    if (!(is_alpha(c) || is_digit(c) || c == '.' || c == '_')) return false;
  Var* v = get_var(interp, name);
  if (!v || v->kind == VK_FIELD || v->kind == VK_DICTIONARY) return false;  // read through their rows
  out->assign(v->value);
  return true;
}

// The command an operator runs. Every operator is an ordinary command found
// by its name, as the evaluator would find "op A B": a script that replaces
// `+` changes what expressions compute.
Cmd* lookup_operator(Interp* interp, std::string_view op) {
  size_t slot =
      (static_cast<unsigned char>(op[0]) * 31u + (op.size() > 1 ? static_cast<unsigned char>(op[1]) : 0u)) % 64u;
  OpCache& e = eval_stacks(interp).ops[slot];
  if (e.owner == interp && e.epoch == interp->cmd_epoch && std::string_view(e.name) == op) return e.cmd;
  Cmd* cmd = get_command(interp, op);
  e.owner = interp;
  e.epoch = interp->cmd_epoch;
  memset(e.name, 0, sizeof e.name);
  memcpy(e.name, op.data(), op.size() < 3 ? op.size() : 3);
  e.cmd = cmd;
  return cmd;
}

// Dispatch op with the given words directly. False when it cannot be done
// here (nothing has run then).
bool invoke_direct(Interp* interp, std::string_view op, std::string_view a, const std::string_view* b, int* code) {
  if (interp->trace_on || interp->sw.stacktrace || interp->sw.single_step || op.size() > 3) return false;
  Cmd* cmd = lookup_operator(interp, op);
  if (!cmd || !interp->callframe) return false;
  std::string w1, w2;
  if (!simple_word_value(interp, a, &w1)) return false;
  if (b && !simple_word_value(interp, *b, &w2)) return false;
  WordArray words(op, w1, w2);
  interp->result.clear();
  interp->exec_count++;
  int c = invoke_handler(interp, cmd, words.words(b ? 3 : 2));
  if (c == RC_RETURN) {
    // As for any command: a procedure's return ends only its own call, a
    // return elsewhere ends the script the command is in.
    if (cmd->flags & CMD_PROC) {
      c = cur_level(interp) > 0 ? RC_RETURN : RC_OK;
    } else {
      c = interp->nesting > 0 ? RC_RETURN : RC_OK;
    }
  }
  *code = c;
  return true;
}

// Run an operator command: "op A" or "op A B". Codes error, exit and stop
// end the evaluation; with any other code the result is the value.
int run_operator(Interp* interp, std::string_view op, std::string_view a, const std::string_view* b,
                 std::string* value) {
  int code;
  if (!invoke_direct(interp, op, a, b, &code)) {
    std::string cmd;
    cmd.reserve(op.size() + a.size() + (b ? b->size() : 0) + 2);
    cmd.append(op);
    cmd += ' ';
    cmd.append(a);
    if (b) {
      cmd += ' ';
      cmd.append(*b);
    }
    code = eval(interp, cmd);
  }
  if (code == RC_ERROR || code == RC_EXIT || code == RC_STOP) return code;
  *value = interp->result;
  return RC_OK;
}

// The ':' that ends the middle part of a ternary: the first one not inside
// double quotes, a brace group or a "$::" prefix.
size_t find_ternary_colon(std::string_view t, size_t from) {
  bool quoted = false;
  int braces = 0;
  for (size_t i = from; i < t.size(); i++) {
    char c = t[i];
    if (c == '\\') {
      i++;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == '{') {
      braces++;
    } else if (c == '}') {
      if (braces > 0) braces--;
    } else if (braces > 0) {
      continue;
    } else if (c == '$' && t.substr(i + 1, 2) == "::") {
      i += 2;
    } else if (c == ':') {
      return i;
    }
  }
  return std::string_view::npos;
}

// ---- the scan -----------------------------------------------------------------

// Where a scan stands before a character.
struct ScanState {
  size_t p = 0;
  OpToken op;     // the pending operator (size 0: none)
  int arity = 0;  // its arity
  std::string g;  // the operand being gathered
};

// What a scan of a text did, in order: the texts it pushed and the
// operators it ran. The course of a scan depends on run-time values only
// through the number of operands on the stack, and that differs from the
// recording only when an operator gives the empty text (the stack keeps no
// empty texts). So a text is scanned once and its plan replayed; a replay
// that meets an empty result carries on with the scanner from the state the
// recording had after that operator.
enum EventKind : uint8_t {
  EV_PUSH,      // push `text`
  EV_RUN,       // pop `arity` operands and run `op`
  EV_RUN_ZERO,  // at the end: a sign operator with the word 0 in place of an operand
  EV_LOOKUP,    // at the end: the top operand may name a variable
};
struct Event {
  EventKind kind = EV_PUSH;
  bool at_end = false;  // a run of the end of the text
  int arity = 0;
  OpToken op;
  std::string text;
  ScanState resume;  // EV_RUN before the end: the scan state after it
};
struct Plan {
  std::vector<Event> events;
  bool usable = false;  // false: this text is always scanned
};
using PlanPtr = std::shared_ptr<const Plan>;

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct TextEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
constexpr size_t kPlanLimit = 2048;

// Texts seen once, by hash: a plan is made only for a text seen before, so
// texts that differ on every run (conditions substituted before they get
// here) cost no recording.
constexpr size_t kSeenSlots = 4096;

struct ExprPlans : LayerState {
  std::unordered_map<std::string, PlanPtr, TextHash, TextEq> plans;
  size_t seen[kSeenSlots] = {};
};

// One scan: the text, its operand stack and, while recording, the plan.
struct Scan {
  Interp* interp;
  std::string_view t;
  Stack& st;
  int depth;
  Plan* rec = nullptr;
  bool recording_ok = true;
  bool overflow = false;
  std::string result;

  void push(std::string_view s) {
    if (s.empty()) return;  // the stack keeps no empty texts
    if (st.size() >= st.capacity()) {
      overflow = true;
      return;
    }
    st.pushstr(s);
  }
  // Push a text the scan took from the expression itself.
  void push_static(std::string_view s) {
    if (rec && !s.empty()) {
      Event e;
      e.kind = EV_PUSH;
      e.text.assign(s);
      rec->events.push_back(std::move(e));
    }
    push(s);
  }
  int overflow_error() { return fail(interp, "expr: Too many operands (more than %i)", kOperandCapacity); }
  // Pop the operands of `op` and run it; `zero` stands the word 0 in for
  // the missing one (for a unary operator, for its only operand). The result
  // is left in `result`.
  int apply(const OpToken& op, int arity, bool zero) {
    if (arity == 1) {
      std::string x = zero ? std::string("0") : pop_text(st);
      return run_operator(interp, op.view(), x, nullptr, &result);
    }
    std::string b = pop_text(st);
    std::string a = zero ? std::string("0") : pop_text(st);
    std::string_view bv = b;
    return run_operator(interp, op.view(), a, &bv, &result);
  }
  // apply, recorded; the result is pushed.
  int run(const OpToken& op, int arity, bool zero, bool at_end, size_t* resume_index) {
    if (rec) {
      Event e;
      e.kind = zero ? EV_RUN_ZERO : EV_RUN;
      e.at_end = at_end;
      e.arity = arity;
      e.op = op;
      *resume_index = rec->events.size();
      rec->events.push_back(std::move(e));
    }
    int code = apply(op, arity, zero);
    if (code != RC_OK) return code;
    if (result.empty()) recording_ok = false;
    push(result);
    return RC_OK;
  }
  void lookup_top() {
    if (rec) {
      Event e;
      e.kind = EV_LOOKUP;
      rec->events.push_back(std::move(e));
    }
    // A lone name is looked up as a variable: `expr x` gives the value of x.
    std::string top = pop_text(st);
    std::string_view name = top;
    if (name.size() > 1 && name[0] == '$') {
      name.remove_prefix(1);
      if (name.size() > 2 && name.front() == '{' && name.back() == '}') name = name.substr(1, name.size() - 2);
    }
    Var* v = get_var(interp, name);
    if (v && !v->value.empty()) {
      std::string val = v->value;
      push(val);
    } else {
      push(top);
    }
  }
  int finish(std::optional<std::string>* value) {
    if (st.is_empty()) return RC_OK;
    std::string joined;
    for (int32_t i = 0; i < st.size(); i++) {
      if (i) joined += ' ';
      joined += *st.item(i);
    }
    *value = std::move(joined);
    return RC_OK;
  }
};

int direct_eval(Interp* interp, std::string_view t, std::optional<std::string>* value, int depth, bool plannable);

// The scanner: runs the text from `state` on, with the operands already on
// the stack. Returns 0 (with or without a value) or the code that ended the
// evaluation.
int scan_from(Scan& s, ScanState state, std::optional<std::string>* value) {
  Interp* interp = s.interp;
  std::string_view t = s.t;
  Stack& st = s.st;
  size_t n = t.size();
  size_t p = state.p;
  OpToken op = state.op;
  int arity = state.arity;
  std::string g = std::move(state.g);
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t resume_index = kNone;  // recorded run still waiting for its resume state
  auto note_resume = [&](size_t at) {
    if (resume_index == kNone) return;
    ScanState& r = s.rec->events[resume_index].resume;
    r.p = at;
    r.op = op;
    r.arity = arity;
    r.g = g;
    resume_index = kNone;
  };

  while (p < n) {
    note_resume(p);
    char c = t[p];

    // A pending '?' with its condition on the stack: run one branch as a
    // script; its result is the value of the whole expression.
    if (op.size == 1 && op.text[0] == '?' && !st.is_empty()) {
      int64_t cond = read_decimal(pop_text(st));
      size_t q = p;
      while (q < n && is_blank(t[q])) q++;
      size_t colon = find_ternary_colon(t, q);
      if (colon == std::string_view::npos) {
        return fail(interp, "expr: Missing ':' after '?' in '%.*s'", static_cast<int>(n), t.data());
      }
      std::string_view branch;
      if (cond != 0) {
        branch = t.substr(q, colon - q);
      } else {
        size_t r = colon + 1;
        while (r < n && is_blank(t[r])) r++;
        branch = t.substr(r);
      }
      interp->result.clear();
      int code = eval(interp, branch);
      if (code == RC_RETURN) code = RC_OK;
      if (code != RC_OK) return code;
      *value = interp->result;
      return RC_OK;
    }

    // A double-quoted operand, quotes included.
    if (g.empty() && c == '"') {
      size_t q = p + 1;
      while (q < n && t[q] != '"') q += (t[q] == '\\') ? 2 : 1;
      size_t end = q < n ? q + 1 : n;
      g.assign(t.substr(p, end - p));
      p = end;
      continue;
    }

    bool in_operand = false;
    if (is_operand_char(c)) {
      if (c == '$' && p + 1 < n && t[p + 1] == '{') {
        size_t close = expr_match_close(t, p + 1, '{', '}');
        size_t end = close == std::string_view::npos ? n - 1 : close;
        g.append(t.substr(p, end - p + 1));
        p = end;
      } else {
        g += c;
      }
      in_operand = true;
    } else {
      // c ends the operand being gathered.
      if (!g.empty() && is_alpha(g[0]) && c == '(') {
        if (!expr_has_function(interp, g)) return RC_OK;  // no value
        size_t pos = p;
        std::string fv;
        bool has = interp->hooks.expr_call_function(interp, g, t, &pos, &fv);
        p = pos < n ? pos : n - 1;
        if (has) s.push(fv);
        g.clear();
      } else if (!g.empty()) {
        s.push_static(g);
        g.clear();
      } else if (c == '}') {
        s.push_static("{}");
      }
      // A '-' where an operand is due starts a negative operand.
      if (c == '-' && !(p + 1 < n && t[p + 1] == '(') && (st.is_empty() || op.size) && st.size() <= 1) {
        size_t q = p + 1;
        while (q < n && is_negative_char(t[q])) q++;
        s.push_static(t.substr(p, q - p));
        p = q - 1;
        in_operand = true;
      }
    }
    if (s.overflow) return s.overflow_error();

    // Run the pending operator once it has its operands.
    if (op.size) {
      if (op.size == 1 && op.text[0] == ',') {
        op.size = 0;
      } else if ((arity == 1 && st.size() >= 1) || (arity == 2 && st.size() >= 2)) {
        int code = s.run(op, arity, false, false, &resume_index);
        if (code != RC_OK) return code;
        if (s.overflow) return s.overflow_error();
        op.size = 0;
      }
    }

    // Between operands: read the next operator.
    if (!in_operand && !op.size) {
      OpToken found;
      if (read_operator(t, p, &found)) {
        op = found;
        arity = operator_arity(op.view());
        size_t after = found.start + found.length;
        while (after < n && is_blank(t[after])) after++;
        // An operator that ends the text stops the scan before its arity is
        // looked at; the end of the text decides what it does.
        if (after >= n) break;
        if (arity == 0) return fail(interp, "expr: Unhandled operator '%s' arity '%i'", op.text, arity);
        p = found.start + found.length - 1;
      }
    }

    // A parenthesised sub-expression is evaluated on a stack of its own; a
    // failure inside it fails the whole expression.
    if (t[p] == '(') {
      if (!g.empty()) {
        s.push(g);
        g.clear();
      }
      // The matching ')' by plain counting (a backslash hides nothing here).
      size_t close = expr_match_close(t, p, '(', ')');
      size_t end = close == std::string_view::npos ? n : close;
      std::optional<std::string> sub;
      int code = direct_eval(interp, t.substr(p + 1, end - p - 1), &sub, s.depth + 1, false);
      if (code != RC_OK) return code;
      if (sub) s.push(*sub);
      if (s.overflow) return s.overflow_error();
      p = end;
    }
    p++;
  }
  note_resume(n);

  if (!g.empty()) s.push_static(g);
  if (s.overflow) return s.overflow_error();

  if (!op.size) {
    if (!st.is_empty()) s.lookup_top();
  } else if ((op.size == 1 && op.text[0] == ',') || (arity != 1 && arity != 2)) {
    // A trailing ',' is dropped like any other; an operator that is neither
    // unary nor binary (no arity, or the '?' of a ternary with nothing
    // after it) does nothing here: the operands stand as they are.
  } else {
    bool sign = op.size == 1 && (op.text[0] == '+' || op.text[0] == '-');
    int code;
    if (arity == 1 && st.size() >= 1) {
      code = s.run(op, 1, false, true, &resume_index);
    } else if (arity == 1 && sign) {
      code = s.run(op, 1, true, true, &resume_index);
    } else if (arity == 1) {
      return fail(interp, "expr@%li: Missing operand at '%s' (arity %li) in %s", kPosMissingUnary, op.text, 1L,
                  proc_name(interp));
    } else if (arity == 2 && st.size() >= 2) {
      code = s.run(op, 2, false, true, &resume_index);
    } else if (arity == 2 && sign && st.size() == 1) {
      code = s.run(op, 2, true, true, &resume_index);
    } else {
      return fail(interp, "expr@%li: Missing operand at '%s' (arity %li)", kPosMissingBinary, op.text,
                  static_cast<long>(arity));
    }
    if (code != RC_OK) return code;
    if (s.overflow) return s.overflow_error();
  }
  return s.finish(value);
}

// Replay a recorded scan.
int replay(Scan& s, const Plan& plan, std::optional<std::string>* value) {
  for (const Event& e : plan.events) {
    switch (e.kind) {
      case EV_PUSH: s.push(e.text); break;
      case EV_RUN:
      case EV_RUN_ZERO: {
        int code = s.apply(e.op, e.arity, e.kind == EV_RUN_ZERO);
        if (code != RC_OK) return code;
        if (s.result.empty()) {
          // Nothing to push: from here the stack holds one operand fewer
          // than when the plan was made, so the scanner takes over.
          if (!e.at_end) return scan_from(s, e.resume, value);
        } else {
          s.push(s.result);
        }
        break;
      }
      case EV_LOOKUP: s.lookup_top(); break;
    }
    if (s.overflow) return s.overflow_error();
  }
  return s.finish(value);
}

// The direct evaluator. `plannable`: the text is the whole expression as
// written, so its scan may be recorded and replayed.
int direct_eval(Interp* interp, std::string_view t, std::optional<std::string>* value, int depth, bool plannable) {
  value->reset();
  // Only a text with nothing in it is refused; one of blanks only is
  // scanned and simply gives no value.
  if (t.empty()) return fail(interp, "expr: Empty expression");
  if (depth > kMaxDepth) return fail(interp, "expr: Expression nested too deeply (more than %i levels)", kMaxDepth);
  NestingGuard guard(interp);
  Scan s{interp, t, pooled_stack(interp, guard.index), depth, nullptr, true, false, std::string()};
  if (!plannable) return scan_from(s, ScanState{}, value);

  ExprPlans& ep = layer_state<ExprPlans>(interp, LS_EXPR_EVAL);
  auto& plans = ep.plans;
  auto it = plans.find(t);
  if (it != plans.end()) {
    PlanPtr plan = it->second;  // kept alive even if the table is cleared meanwhile
    if (plan->usable) return replay(s, *plan, value);
    return scan_from(s, ScanState{}, value);
  }
  size_t h = TextHash{}(t);
  size_t& seen = ep.seen[h % kSeenSlots];
  if (seen != h) {
    seen = h;
    return scan_from(s, ScanState{}, value);
  }
  if (plans.size() >= kPlanLimit) plans.clear();
  // Ternaries run scripts and parentheses evaluate recursively: such texts
  // are always scanned.
  if (t.find_first_of("(?") != std::string_view::npos) {
    plans.emplace(std::string(t), std::make_shared<const Plan>());
    return scan_from(s, ScanState{}, value);
  }
  auto plan = std::make_shared<Plan>();
  plan->events.reserve(8);
  s.rec = plan.get();
  int code = scan_from(s, ScanState{}, value);
  if (code == RC_OK && s.recording_ok) {
    plan->usable = true;
    plans.emplace(std::string(t), std::move(plan));
  }
  return code;
}

// Copy the text with brace groups opened and bracketed commands replaced by
// their results. Returns 0, or the code that stops the evaluation (already
// reported). *subst_code receives the code of the last plain substitution.
int prepare(Interp* interp, std::string_view t, std::string* out, int* subst_code) {
  out->clear();
  out->reserve(t.size());
  size_t n = t.size();
  for (size_t i = 0; i < n; i++) {
    char c = t[i];
    if (c == '\\') {
      *out += c;
      if (i + 1 < n) *out += t[++i];
      continue;
    }
    if (c == '{') {
      size_t close = expr_match_close(t, i, '{', '}');
      size_t end = close == std::string_view::npos ? n - 1 : close;
      if (i > 0 && t[i - 1] == '$') {
        out->append(t.substr(i, end - i + 1));  // ${name} stays whole
      } else {
        out->append(t.substr(i + 1, end - i));  // content and closing brace
      }
      i = end;
      continue;
    }
    if (c == '[') {
      size_t close = expr_match_close(t, i, '[', ']');
      if (close == std::string_view::npos) {
        *out += c;
        continue;
      }
      std::string_view script = t.substr(i + 1, close - i - 1);
      bool nested = script.find('[') != std::string_view::npos;
      interp->result.clear();
      int code = eval(interp, script);
      bool fails = code == RC_ERROR || code == RC_EXIT || code == RC_STOP;
      if (!nested) {
        interp->subst_code = code;
        *subst_code = code;
      }
      if (fails || (!nested && code != RC_OK && code != RC_RETURN && code != RC_CONTINUE)) {
        report_error(interp, "expr@%li: Code %i (%s) returned from sub-expression '%.*s'\r\n", kPosSubExpression, code,
                     code_name(interp, code), static_cast<int>(script.size()), script.data());
        return code;
      }
      if (!nested || ((code == RC_OK || code == RC_CONTINUE) && !interp->result.empty())) {
        out->append(interp->result);
        *out += ' ';
      }
      i = close;
      continue;
    }
    *out += c;
  }
  return RC_OK;
}

}  // namespace

// ---- operator tokens -------------------------------------------------------

bool read_operator(std::string_view t, size_t pos, OpToken* out) {
  size_t n = t.size(), i = pos;
  while (i < n && is_blank(t[i])) i++;
  if (i >= n) return false;
  char c = t[i];
  char c1 = i + 1 < n ? t[i + 1] : '\0';
  auto take = [&](char a, char b, size_t consumed) {
    out->text[0] = a;
    out->text[1] = b;
    out->text[2] = '\0';
    out->size = b ? 2 : 1;
    out->start = i;
    out->length = consumed;
    return true;
  };
  if (c == '*' && c1 == '*') return take('*', '*', 2);
  if (c == '%' || c == '*' || c == '/') return c1 == '=' ? take(c, '=', 2) : take(c, '\0', 1);
  if (has_class(c, C_OP_FIRST)) {
    if (has_class(c1, C_OP_SECOND)) {
      if ((c == '+' && c1 == '-') || (c == '-' && c1 == '+')) return take('-', '\0', 2);
      if (c1 == '-' || (c == '+' && c1 == '+')) return take(c, '\0', 1);
      return take(c, c1, 2);
    }
    return take(c, '\0', 1);
  }
  if (i + 2 < n && is_blank(t[i + 2])) {
    char a = ascii_lower(c), b = ascii_lower(c1);
    if ((a == 'e' && b == 'q') || (a == 'n' && b == 'e') || ((a == 'l' || a == 'g') && (b == 't' || b == 'e')))
      return take(a, b, 2);
  }
  return false;
}

int operator_arity(std::string_view tok) {
  if (tok.empty()) return 0;
  if (tok == "," || tok == "~") return 1;
  if (tok == "?") return 3;
  if (tok == "eq" || tok == "ne" || tok == "lt" || tok == "le" || tok == "gt" || tok == "ge") return 2;
  if (has_class(tok[0], C_ARITY_FIRST)) {
    if (tok.size() > 1 && tok[1] == '+') return 1;
    if (tok[0] == '!' && (tok.size() == 1 || tok[1] != '=')) return 1;
    return 2;
  }
  return 0;
}

// ---- evaluate expression ---------------------------------------------------

int expr_evaluate(Interp* interp, std::string_view text, std::optional<std::string>* value) {
  value->reset();
  std::string prepared;
  std::string_view pt = text;
  int subst_code = RC_OK;
  long balance = 0;
  bool groups = false;
  for (char c : text) {
    if (c == '(') {
      balance++;
    } else if (c == ')') {
      balance--;
    } else if (c == '{' || c == '[') {
      groups = true;
      break;
    }
  }
  if (groups) {
    int code = prepare(interp, text, &prepared, &subst_code);
    if (code != RC_OK) return code;
    pt = prepared;
    balance = 0;
    for (char c : pt) {
      if (c == '(')
        balance++;
      else if (c == ')')
        balance--;
    }
  }
  if (balance != 0) {
    if (interp->sw.error_echo || interp->sw.debug) {
      std::string line = "expr: bracket mismatch: '";
      line.append(pt);
      line += "' - ";
      line += std::to_string(balance < 0 ? -balance : balance);
      line += balance > 0 ? " too many (\n" : " too many )\n";
      con::write(line);
    }
    return RC_ERROR;
  }
  int code = direct_eval(interp, pt, value, 0, pt.data() == text.data());
  if (code != RC_OK) {
    value->reset();
    return code;
  }
  if (subst_code != RC_OK) return subst_code;
  return value->has_value() ? RC_OK : RC_ERROR;
}

int expr_direct(Interp* interp, std::string_view text, std::optional<std::string>* value) {
  return direct_eval(interp, text, value, interp->expr_nesting, false);
}

int evaluate_expression(Interp* interp, std::string_view text, std::string* value) {
  std::optional<std::string> v;
  int code = expr_evaluate(interp, text, &v);
  if (v) {
    *value = std::move(*v);
  } else {
    value->clear();
  }
  return code;
}
