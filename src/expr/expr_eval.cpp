// The operator reader and the direct evaluator.
//
// The direct evaluator reads an expression once, from left to right, with
// an operand stack, one pending operator and the operand being gathered.
// Whenever the pending operator has its operands it runs the operator's
// command on them and pushes the command's result.
//
// Operands and values. An operand written in the expression ("$x", "0.5",
// a quoted text) stays on the stack as written and is substituted once, as
// the evaluator substitutes a word, when the operator that takes it runs (or
// the '?' that tests it). Everything else on the stack is a value: an
// operator's or a function's result, a variable's value that a lone name
// gave, a command's result that a bracketed command left in the text. A
// value is handed to the next operator as it stands and never substituted,
// looked up or run again, so data held in a variable or returned by a
// command cannot become part of the expression or of a script.
//
// Compiled once. The course of a scan depends on run-time values only
// through the number of operands on the stack, and that differs from what
// the text alone says only when an operator, a function call or a
// parenthesised part gives no value or the empty text (the stack keeps no
// empty texts). So a text seen before is compiled: a scan that runs nothing
// records what it would push and run (the plan), with the operands written
// in the text classified once (a literal keeps its number readings, a
// variable its lookup), the operator commands' lookups kept and checked by
// the command table's epoch, parenthesised parts and function arguments
// compiled as plans of their own. A run replays the plan; when a step gives
// no value, the scanner takes over from the state the compile had after that
// step, with the operands actually on the stack. A text's bracketed commands
// run on every run, before the plan; the plan takes their results as
// operands (see "preparing a text").
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "expr/expr.h"
#include "expr/functions.h"
#include "interp/dispatch.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/eval_state.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "support/ascii.h"
#include "support/numbers.h"

namespace {

constexpr int32_t kOperandCapacity = 1000;
// Parenthesis levels one expression may nest; each level is a recursive
// evaluation, so this bounds the native stack an expression can use.
constexpr int kMaxDepth = 1000;

// Fixed position numbers shown by the "expr@" messages.
constexpr long kPosSubExpression = 3101;
constexpr long kPosMissingUnary = 3102;
constexpr long kPosMissingBinary = 3103;

// Character classes, looked up once per character of every scan.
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
inline bool is_operand_char(char c) { return has_class(c, C_OPERAND); }
inline bool is_negative_char(char c) { return has_class(c, C_NEGATIVE); }

// ---- command results placed in the text ----------------------------------------
//
// A text whose bracketed commands ran carries a mask beside it, one entry per
// byte of the text: the number (from 1) of the command whose result the byte
// came from, 0 for the text's own bytes. A run of such bytes is one value:
// the scanner takes it whole, and no operator, quote, parenthesis, comma or
// ':' is read inside it. A text without commands has no mask (null).
//
// A compiled text holds, in place of each result, one byte of its own that
// the mask gives the command's number (its shape); a run of the compiled
// form takes the results from beside the text (Scan::results).
using Mask = uint32_t;

inline bool in_result(const Mask* mask, size_t i) { return mask && mask[i]; }

// The end of the run of result bytes starting at i.
size_t result_end(std::string_view t, const Mask* mask, size_t i) {
  while (i < t.size() && mask[i]) i++;
  return i;
}

// The closing partner of the opener at `open`, as expr_match_close finds it,
// passing over result bytes.
size_t match_close(std::string_view t, const Mask* mask, size_t open, char opener, char closer) {
  return expr_match_close(t, open, opener, closer, mask);
}

// The first ',' outside inner parentheses (and outside results), or npos.
size_t top_comma(std::string_view t, const Mask* mask) {
  int depth = 0;
  for (size_t i = 0; i < t.size(); i++) {
    if (in_result(mask, i)) continue;
    if (t[i] == '(') {
      depth++;
    } else if (t[i] == ')') {
      depth--;
    } else if (t[i] == ',' && depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The mask of a part of a text.
inline const Mask* sub_mask(const Mask* mask, std::string_view t, std::string_view part) {
  return mask ? mask + (part.data() - t.data()) : nullptr;
}

// ---- operands -------------------------------------------------------------------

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

// "$name" or "$::name" with a name of letters, digits, '.' and '_': the
// variable named (without the '$').
bool plain_variable(std::string_view w, std::string_view* name) {
  if (w.size() < 2 || w[0] != '$') return false;
  std::string_view n = w.substr(1);
  std::string_view rest = n.substr(0, 2) == "::" ? n.substr(2) : n;
  if (rest.empty()) return false;
  for (char c : rest)
    if (!(is_alpha(c) || is_digit(c) || c == '.' || c == '_')) return false;
  *name = n;
  return true;
}

// The name a lone operand is looked up by at the end of a text: without a
// leading '$', and without the braces of "${name}".
std::string_view lookup_name(std::string_view w) {
  if (w.size() > 1 && w[0] == '$') {
    w.remove_prefix(1);
    if (w.size() > 2 && w.front() == '{' && w.back() == '}') w = w.substr(1, w.size() - 2);
  }
  return w;
}

enum SlotKind : uint8_t {
  SK_LITERAL,   // taken as it stands
  SK_EMPTY,     // "{}": the empty word
  SK_VARIABLE,  // "$name": the variable's value
  SK_WORD,      // anything else: substituted by the evaluator
};

SlotKind classify_operand(std::string_view w, std::string_view* name) {
  if (w == "{}") return SK_EMPTY;
  if (is_literal_word(w)) return SK_LITERAL;
  if (plain_variable(w, name)) return SK_VARIABLE;
  return SK_WORD;
}

// An operand written in a compiled text, classified once.
struct OperandSlot {
  Text raw;   // as written
  Text word;  // SK_LITERAL, SK_EMPTY: the word it gives (a literal is its own word)
  SlotKind kind = SK_WORD;
  NumReading reading;  // SK_LITERAL, SK_EMPTY: what the operators read of the word
  std::string name;    // SK_VARIABLE: the variable
  VarCache vc;
  std::string lookup;  // the name a lone operand is looked up by at the end
  VarCache lookup_vc;

  explicit OperandSlot(std::string_view w) : raw(w) {
    std::string_view n;
    kind = classify_operand(w, &n);
    if (kind == SK_LITERAL) word = raw;
    if (kind == SK_LITERAL || kind == SK_EMPTY) reading = make_num_reading(word);
    if (kind == SK_VARIABLE) name.assign(n);
    lookup.assign(lookup_name(w));
  }
};

// One entry of an operand stack.
struct Operand {
  Text text;                    // a value, or an operand as written (scanned texts)
  OperandSlot* slot = nullptr;  // an operand of a compiled text (text unused)
  bool value = false;           // a value: taken as it stands
  int32_t recorded = -1;        // while compiling: the slot index it stands for (-1: a value)
  std::string_view raw() const { return slot ? std::string_view(slot->raw) : std::string_view(text); }
};

// An operand an operator took: a value lets go of a buffer it shares (a
// number whose text is not written holds none).
inline void release(Operand& o) {
  if (o.value && !o.text.text_pending()) o.text.clear();
}

// The word 0 that stands in for a sign's missing first operand.
const Operand kZeroWord{Text("0"), nullptr, true, -1};

// The operand stacks: one per running evaluation, kept between evaluations
// so that a condition run millions of times does not allocate its stack
// anew. Entries keep their buffers for the next value.
struct OperandStack {
  std::vector<Operand> items;
  int32_t n = 0;
  bool empty() const { return n == 0; }
  int32_t size() const { return n; }
  [[gnu::always_inline]] Operand& push() {
    if (static_cast<size_t>(n) == items.size()) [[unlikely]]
      items.emplace_back();
    return items[static_cast<size_t>(n++)];
  }
  Operand& pop() { return items[static_cast<size_t>(--n)]; }
  Operand& at(int32_t i) { return items[static_cast<size_t>(i)]; }
  void clear() {
    for (int32_t i = 0; i < n; i++) items[static_cast<size_t>(i)].text.clear();
    n = 0;
  }
};

// The command of an operator, found by its name as the evaluator would find
// "op A B" (a script that replaces `+` changes what expressions compute),
// kept while the command table stays as it is.
struct OperatorSlot {
  OpToken tok;
  Text name;  // word 0 of the command
  const Interp* owner = nullptr;
  uint64_t epoch = 0;
  Cmd* cmd = nullptr;
  int native = 0;  // native_operator(cmd)
  explicit OperatorSlot(const OpToken& t) : tok(t), name(t.view()) {}
  OperatorSlot() = default;
};

Cmd* find_operator(Interp* interp, OperatorSlot& op) {
  if (op.owner == interp && op.epoch == interp->cmd_epoch) return op.cmd;
  op.cmd = get_command(interp, op.tok.view());
  op.owner = interp;
  op.epoch = interp->cmd_epoch;
  op.native = native_operator(op.cmd);
  return op.cmd;
}

struct EvalStacks : LayerState {
  std::vector<std::unique_ptr<OperandStack>> pool;
  // The operators of scanned texts, in 64 slots by their first bytes.
  OperatorSlot ops[64];
};

EvalStacks& eval_stacks(Interp* interp) { return layer_state<EvalStacks>(interp, LS_EXPR_STACKS); }

OperatorSlot& scanned_operator(Interp* interp, const OpToken& op) {
  size_t slot = (static_cast<unsigned char>(op.text[0]) * 31u + static_cast<unsigned char>(op.text[1])) % 64u;
  OperatorSlot& e = eval_stacks(interp).ops[slot];
  if (e.owner != interp || e.tok.view() != op.view()) e = OperatorSlot(op);
  return e;
}

struct NestingGuard {
  Interp* interp;
  int index;
  OperandStack* stack;
  explicit NestingGuard(Interp* in) : interp(in), index(in->expr_nesting++) {
    std::vector<std::unique_ptr<OperandStack>>& pool = eval_stacks(in).pool;
    while (static_cast<int>(pool.size()) <= index) pool.push_back(std::make_unique<OperandStack>());
    stack = pool[static_cast<size_t>(index)].get();
    stack->clear();
  }
  ~NestingGuard() {
    stack->clear();
    interp->expr_nesting--;
  }
};

// ---- substitution and operator commands --------------------------------------------

// The word operand `e` gives the operator (or the '?') that takes it when no
// code has to run for it: a value as it stands, a literal, a variable's
// value (*from_var: *w is the variable's own value). *kept is the readings
// a literal keeps (null for any other word). False when the evaluator has
// to substitute the operand (slow_word).
[[gnu::always_inline]] inline bool quick_word(Interp* interp, const Operand& e, const Text** w, const NumReading** kept,
                                              bool* from_var) {
  *kept = nullptr;
  *from_var = false;
  if (e.value) {
    *w = &e.text;
    return true;
  }
  Var* v;
  if (OperandSlot* slot = e.slot) {
    switch (slot->kind) {
      case SK_LITERAL:
      case SK_EMPTY:
        *w = &slot->word;
        *kept = &slot->reading;
        return true;
      case SK_VARIABLE: v = get_var_cached(interp, slot->name, &slot->vc); break;
      default: return false;
    }
  } else {
    static const Text empty_word;
    std::string_view t = e.text;
    std::string_view name;
    switch (classify_operand(t, &name)) {
      case SK_LITERAL: *w = &e.text; return true;
      case SK_EMPTY: *w = &empty_word; return true;
      case SK_VARIABLE: v = get_var(interp, name); break;
      default: return false;
    }
  }
  // Struct members and dictionaries read through their kind's row.
  if (!v || v->kind == VK_FIELD || v->kind == VK_DICTIONARY) return false;
  *w = &v->value;
  *from_var = true;
  return true;
}

// The word of an operand the evaluator substitutes, held in *scratch.
int slow_word(Interp* interp, const Operand& e, const Text** w, Text* scratch) {
  int code = eval(interp, e.raw(), true);
  if (code != RC_OK) return code;
  *scratch = interp->result;
  *w = scratch;
  return RC_OK;
}

// The word operand `e` gives, held where nothing the operator or a
// substitution does changes it (a variable's value is copied into *scratch,
// which shares its buffer).
int operand_word(Interp* interp, const Operand& e, const Text** w, const NumReading** kept, Text* scratch) {
  bool from_var;
  if (!quick_word(interp, e, w, kept, &from_var)) return slow_word(interp, e, w, scratch);
  if (from_var) {
    *scratch = **w;
    *w = scratch;
  }
  return RC_OK;
}

// What the script running a command makes of a `return` code, as for any
// command: a procedure's return ends only its own call, a return elsewhere
// ends the script the command is in.
int return_code(Interp* interp, const Cmd* cmd, int code) {
  if (code != RC_RETURN) return code;
  if (cmd->flags & CMD_PROC) return cur_level(interp) > 0 ? RC_RETURN : RC_OK;
  return interp->nesting > 0 ? RC_RETURN : RC_OK;
}

// The command with a debugging aid watching (trace, stack trace, single
// step), an interrupt pending or no command of that name: the evaluator's
// general dispatch does all it does for a command with these words.
[[gnu::noinline]] int dispatch_watched(Interp* interp, const OperatorSlot& op, const Text* a, const Text* b) {
  evalplan::WordList words;
  words.push().assign(op.tok.view());
  words.push_value(*a);
  if (b) words.push_value(*b);
  interp->result.clear();
  int code = evalplan::dispatch_general(interp, words, nullptr, false);
  if (code == -RC_RETURN) return RC_RETURN;
  if (code == evalplan::kEndOk) return RC_OK;
  return code;
}

// Run an operator command on "op A" or "op A B", the operands substituted
// in order: any command through its handler, with what the evaluator does
// for a dispatched command (it is counted, the frame's words are the
// command's, the handler nesting rises), or through the general dispatch
// while a debugging aid watches the commands run.
[[gnu::noinline]] int run_operator_general(Interp* interp, OperatorSlot& op, const Operand* a, const Operand* b) {
  Text sa, sb;
  const Text* wa;
  const Text* wb = nullptr;
  const NumReading* ka;
  const NumReading* kb = nullptr;
  bool va, vb = false;
  if (!quick_word(interp, *a, &wa, &ka, &va)) {
    if (int code = slow_word(interp, *a, &wa, &sa); code != RC_OK) return code;
  }
  if (b && !quick_word(interp, *b, &wb, &kb, &vb)) {
    // Substituting b may run commands that change a's variable.
    if (va) {
      sa = *wa;
      wa = &sa;
      va = false;
    }
    if (int code = slow_word(interp, *b, &wb, &sb); code != RC_OK) return code;
  }
  bool plain =
      !(interp->trace_on || interp->sw.stacktrace || interp->sw.single_step || g_interrupt) && interp->callframe;
  Cmd* cmd = plain ? find_operator(interp, op) : nullptr;
  if (cmd && op.native && b) {
    const Text* ptrs[3] = {&op.name, wa, wb};
    interp->exec_count++;
    interp->result_kind = 0;
    return run_native_operator(interp, op.native, Words(ptrs, 3), ka, kb);
  }
  // A command may change the variables whose values it was given.
  if (va) {
    sa = *wa;
    wa = &sa;
  }
  if (vb) {
    sb = *wb;
    wb = &sb;
  }
  if (!cmd) return dispatch_watched(interp, op, wa, wb);
  // The operator slot of a scanned text may be taken by another operator
  // while the command runs.
  const Text name = op.name;
  const Text* ptrs[3] = {&name, wa, wb};
  interp->exec_count++;
  interp->result.clear();
  return return_code(interp, cmd, invoke_handler(interp, cmd, Words(ptrs, b ? 3 : 2)));
}

// The same for the common case first: a built-in arithmetic or comparison
// command on two operands that need no substitution runs natively (it reads
// a variable's value where it is: nothing runs while it holds it).
inline int run_operator(Interp* interp, OperatorSlot& op, const Operand* a, const Operand* b) {
  const Text *wa, *wb;
  const NumReading *ka, *kb;
  bool va, vb;
  if (b && op.native && op.owner == interp && op.epoch == interp->cmd_epoch && !interp->trace_on &&
      !interp->sw.stacktrace && !interp->sw.single_step && !g_interrupt && interp->callframe &&
      quick_word(interp, *a, &wa, &ka, &va) && quick_word(interp, *b, &wb, &kb, &vb)) {
    const Text* ptrs[3] = {&op.name, wa, wb};
    interp->exec_count++;
    interp->result_kind = 0;
    return run_native_operator(interp, op.native, Words(ptrs, 3), ka, kb);
  }
  return run_operator_general(interp, op, a, b);
}

// ---- plans ---------------------------------------------------------------------------

// Where a scan stands: before the character at p (ENTER_TOP), or inside the
// step for the character at p, after the operand it ended was pushed
// (ENTER_AFTER_OPERAND), after the pending operator ran (ENTER_AFTER_RUN) or
// after a parenthesised part was evaluated (ENTER_AFTER_GROUP).
enum : uint8_t { ENTER_TOP, ENTER_AFTER_OPERAND, ENTER_AFTER_RUN, ENTER_AFTER_GROUP };
struct ScanState {
  size_t p = 0;
  OpToken op;     // the pending operator (size 0: none)
  int arity = 0;  // its arity
  std::string g;  // the operand being gathered
  bool g_value = false;
  int g_result = 0;  // while compiling: the command whose result g is (0: none)
  bool in_operand = false;
  uint8_t entry = ENTER_TOP;
};

enum EventKind : uint8_t {
  EV_PUSH,      // push operand `slot`
  EV_RESULT,    // push the result of command `slot`
  EV_RUN,       // run operator `slot` on `arity` operands
  EV_CALL,      // call a function and push its value
  EV_SUB,       // evaluate a parenthesised part and push its value
  EV_LOOKUP,    // at the end: the top operand may name a variable
  EV_TERNARY,   // test the top operand and run a branch
  EV_FAIL,      // report a malformed expression
  EV_NO_VALUE,  // an unknown function: the evaluation ends with no value
};
enum FailKind : uint8_t { FK_MISSING_COLON, FK_UNHANDLED, FK_MISSING_UNARY, FK_MISSING_BINARY };

struct Plan;
struct CallPlan {
  std::string name;  // as written
  int fn = -1;
  bool closed = true;     // false: no ')' (the call prints that and gives no value)
  std::string_view rest;  // then: the text from the '(' on
  CallArgs args;
  std::unique_ptr<Plan> arg_plan[2];
};

struct Event {
  EventKind kind = EV_PUSH;
  bool at_end = false;  // a run at the end of the text
  bool zero = false;    // the word 0 stands for the missing first operand
  uint8_t arity = 0;
  uint8_t fail = 0;
  int32_t slot = -1;  // EV_PUSH, EV_LOOKUP: operand slot; EV_RUN: operator slot
  OpToken op;         // EV_FAIL: the operator named
  std::string_view branch[2];
  std::unique_ptr<Plan> sub;
  std::unique_ptr<CallPlan> call;
  // Steps that may give no value: where the scanner goes on then.
  std::unique_ptr<ScanState> resume;
};

struct Plan {
  std::string_view text;       // views the compiled expression's own text
  const Mask* mask = nullptr;  // its commands' stand-ins (null: none)
  std::vector<Event> events;
  std::vector<OperandSlot> operands;
  std::vector<OperatorSlot> operators;
  bool scan = false;  // nested too deeply to compile: scanned on every run
};

std::unique_ptr<Plan> compile_plan(Interp* interp, std::string_view t, const Mask* mask, int depth, bool* usable);
int run_plan(Interp* interp, Plan& plan, int depth, const Text* results, ExprValue* value);
int run_in_place(Interp* interp, Plan& plan, OperandStack& st, int depth, const Text* results);
int direct_scan(Interp* interp, std::string_view t, const Mask* mask, int depth, ExprValue* value,
                const Text* results = nullptr);

// ---- the scan -------------------------------------------------------------------

// One evaluation level: its text, its stack and, while compiling, the plan
// being recorded (nothing runs then: the stack holds placeholders).
struct Scan {
  Interp* interp;
  std::string_view t;
  const Mask* mask;  // result bytes of t (null: none)
  OperandStack& st;
  int depth;
  Plan* rec = nullptr;
  // This level's operands are those of st from base on. A level that runs
  // in place (a parenthesised part, a function's argument) leaves its value
  // as the one operand at base instead of handing it over.
  int32_t base = 0;
  bool in_place = false;
  // A compiled text's run: the results of its commands, which its stand-ins
  // stand for (null: the results are in the text itself).
  const Text* results = nullptr;
  // While compiling: cleared when the text cannot be compiled (a result
  // that is not an operand of its own).
  bool* usable = nullptr;
  bool overflow = false;

  int32_t size() const { return st.n - base; }
  bool empty() const { return st.n == base; }
  bool full() {
    if (size() < kOperandCapacity) return false;
    overflow = true;
    return true;
  }
  // While compiling: the text is not compiled.
  int give_up() {
    if (usable) *usable = false;
    return RC_ERROR;
  }
  // A part of the text as it reads with its commands' results in place.
  std::string render(std::string_view part) const {
    const Mask* m = sub_mask(mask, t, part);
    if (!results || !m) return std::string(part);
    std::string out;
    for (size_t i = 0; i < part.size(); i++) {
      if (m[i]) {
        out += results[m[i] - 1].str();
      } else {
        out += part[i];
      }
    }
    return out;
  }
  int overflow_error() {
    if (rec) return RC_ERROR;
    return fail(interp, "expr: Too many operands (more than %i)", kOperandCapacity);
  }
  Event& record(EventKind kind) {
    rec->events.emplace_back();
    rec->events.back().kind = kind;
    return rec->events.back();
  }
  // Give the step just recorded the state the scanner goes on from when it
  // gives no value.
  void resume_at(const ScanState& s) {
    if (rec && !rec->events.empty()) rec->events.back().resume = std::make_unique<ScanState>(s);
  }

  // Push an operand gathered from the text (a value when it holds result
  // bytes). The stack keeps no empty texts.
  void push_gathered(std::string_view g, bool is_value, int result = 0) {
    if (g.empty()) return;
    if (rec && is_value) {
      // A command's result as an operand of its own.
      if (!result) {
        give_up();
        return;
      }
      Event& e = record(EV_RESULT);
      e.slot = result - 1;
      push_placeholder();
      return;
    }
    if (rec) {
      // The push is recorded even when the stack is full: the run fails there.
      Event& e = record(EV_PUSH);
      e.slot = static_cast<int32_t>(rec->operands.size());
      rec->operands.emplace_back(g);
      if (full()) return;
      Operand& o = st.push();
      o.recorded = e.slot;
      return;
    }
    if (full()) return;
    Operand& o = st.push();
    o.text.assign(g);
    o.slot = nullptr;
    o.value = is_value;
  }
  void push_slot(OperandSlot* slot) {
    if (full()) return;
    Operand& o = st.push();
    o.slot = slot;
    o.value = false;
  }
  // Push a value; false when it is the empty text (nothing pushed).
  [[gnu::always_inline]] bool push_value(const Text& v) {
    // A number whose text is not written yet is never empty.
    bool number = v.text_pending();
    if (!number && v.empty()) return false;
    if (full()) return true;
    Operand& o = st.push();
    if (number) {
      o.text = v;
    } else {
      o.text.adopt(v);
    }
    o.slot = nullptr;
    o.value = true;
    return true;
  }
  // While compiling: a step's value, taken to be there.
  void push_placeholder() {
    if (full()) return;
    Operand& o = st.push();
    o.recorded = -1;
  }

  // Pop the operands of `op` and run it (`zero`: the word 0 stands in for
  // the first operand); the result is pushed. *pushed: false when it was
  // the empty text.
  int apply(OperatorSlot& op, int arity, bool zero, bool* pushed) {
    int code;
    if (arity == 1) {
      if (zero) {
        code = run_operator(interp, op, &kZeroWord, nullptr);
      } else {
        Operand& x = st.pop();
        code = run_operator(interp, op, &x, nullptr);
        release(x);
      }
    } else {
      Operand& b = st.pop();
      if (zero) {
        code = run_operator(interp, op, &kZeroWord, &b);
      } else {
        Operand& a = st.pop();
        code = run_operator(interp, op, &a, &b);
        release(a);
      }
      release(b);
    }
    if (code == RC_ERROR || code == RC_EXIT || code == RC_STOP) return code;
    *pushed = push_value(interp->result);
    return RC_OK;
  }
  int run(const OpToken& op, int arity, bool zero, bool at_end) {
    if (rec) {
      Event& e = record(EV_RUN);
      e.at_end = at_end;
      e.zero = zero;
      e.arity = static_cast<uint8_t>(arity);
      e.slot = static_cast<int32_t>(rec->operators.size());
      rec->operators.emplace_back(op);
      int pops = arity == 1 ? (zero ? 0 : 1) : (zero ? 1 : 2);
      for (int k = 0; k < pops; k++) st.pop();
      push_placeholder();
      return RC_OK;
    }
    bool pushed;
    return apply(scanned_operator(interp, op), arity, zero, &pushed);
  }

  // The value of argument text `a` of a call (none when it is empty or
  // gives none). Arguments count toward the nesting limit from the number
  // of evaluations running.
  bool argument(std::string_view a, Plan* plan, Text* out) {
    if (a.empty()) return false;
    if (plan) {
      int32_t before = st.n;
      if (run_in_place(interp, *plan, st, interp->expr_nesting, results) != RC_OK || st.n == before) return false;
      // The argument's value is its text, as written when nothing
      // substituted it.
      Operand& v = st.at(before);
      if (v.slot) {
        *out = v.slot->raw;
      } else {
        *out = std::move(v.text);
      }
      truncate(before);
      return true;
    }
    ExprValue v;
    int code = direct_scan(interp, a, sub_mask(mask, t, a), interp->expr_nesting, &v, results);
    if (code != RC_OK || !v.has) return false;
    *out = std::move(v.text);
    return true;
  }
  // Call function `name` with the arguments found in `args`; its value is
  // pushed. *pushed: false when there was none.
  int call_with(std::string_view name, int fn, const CallArgs& args, Plan* const* arg_plans, bool* pushed) {
    Text v[2];
    bool has[2] = {false, false};
    for (int i = 0; i < args.count; i++) has[i] = argument(args.text[i], arg_plans ? arg_plans[i] : nullptr, &v[i]);
    Text out;
    *pushed = false;
    if (function_value(interp, fn, name, args, has[0] ? &v[0] : nullptr, has[1] ? &v[1] : nullptr, &out))
      *pushed = push_value(out);
    return RC_OK;
  }
  // The call of `name` whose '(' is at *pos; *pos is left at its ')', or at
  // the end of the text when there is none.
  int call(std::string_view name, size_t* pos) {
    size_t close = match_close(t, mask, *pos, '(', ')');
    if (close == std::string_view::npos) {
      std::string_view rest = t.substr(*pos);
      *pos = t.size();
      if (rec) {
        Event& e = record(EV_CALL);
        e.call = std::make_unique<CallPlan>();
        e.call->name.assign(name);
        e.call->closed = false;
        e.call->rest = rest;
        return RC_OK;
      }
      report_unclosed_call(interp, name, render(rest));
      return RC_OK;
    }
    std::string_view inside = t.substr(*pos + 1, close - *pos - 1);
    CallArgs args;
    if (!inside.empty()) {
      size_t comma = top_comma(inside, sub_mask(mask, t, inside));
      if (comma == std::string_view::npos) {
        args.count = 1;
        args.text[0] = inside;
      } else {
        args.count = 2;
        args.text[0] = inside.substr(0, comma);
        args.text[1] = inside.substr(comma + 1);
      }
    }
    *pos = close;
    int fn = function_entry(name);
    if (rec) {
      Event& e = record(EV_CALL);
      e.call = std::make_unique<CallPlan>();
      CallPlan& c = *e.call;
      c.name.assign(name);
      c.fn = fn;
      c.args = args;
      for (int i = 0; i < args.count; i++)
        if (!args.text[i].empty())
          c.arg_plan[i] = compile_plan(interp, args.text[i], sub_mask(mask, t, args.text[i]), depth + 1, usable);
      push_placeholder();
      return RC_OK;
    }
    bool pushed;
    return call_with(name, fn, args, nullptr, &pushed);
  }

  // A parenthesised part: evaluated on a stack of its own; a failure inside
  // it fails the whole expression.
  int group(std::string_view inside) {
    if (rec) {
      Event& e = record(EV_SUB);
      e.sub = compile_plan(interp, inside, sub_mask(mask, t, inside), depth + 1, usable);
      push_placeholder();
      return RC_OK;
    }
    ExprValue sub;
    int code = direct_scan(interp, inside, sub_mask(mask, t, inside), depth + 1, &sub, results);
    if (code != RC_OK) return code;
    if (sub.has) push_result(sub);
    return RC_OK;
  }
  // Push the value of a parenthesised part: one operand as written stays one.
  void push_result(const ExprValue& v) {
    if (!v.written) {
      push_value(v.text);
    } else if (!v.text.empty() && !full()) {
      Operand& o = st.push();
      o.text = v.text;
      o.slot = nullptr;
      o.value = false;
    }
  }

  // A lone operand at the end names a variable: `expr x` gives the value of
  // x. A value names nothing.
  void lookup_top() {
    if (rec) {
      Event& e = record(EV_LOOKUP);
      e.slot = st.at(st.n - 1).recorded;
      return;
    }
    Operand& top = st.at(st.n - 1);
    if (top.value) return;
    Var* v = top.slot ? get_var_cached(interp, top.slot->lookup, &top.slot->lookup_vc)
                      : get_var(interp, lookup_name(top.text));
    if (v && !v->value.empty()) {
      top.text.adopt(v->value);
      top.slot = nullptr;
      top.value = true;
    }
  }

  // The branch of a ternary chosen by the operand on top of the stack, read
  // as an integer (leading digits only). Its script's result is the value of
  // the whole evaluation.
  int ternary(std::string_view then_part, std::string_view else_part, ExprValue* value) {
    Operand& c = st.pop();
    Text scratch;
    const Text* w;
    const NumReading* kept;
    int code = operand_word(interp, c, &w, &kept, &scratch);
    if (code != RC_OK) return code;
    int64_t v;
    bool truth = w->plain_int(&v) ? v != 0 : read_decimal(*w) != 0;
    c.text.clear();
    code = run_branch(truth ? then_part : else_part, value);
    // Nothing after the branch is evaluated: its result is the value of the
    // whole level.
    if (in_place && code == RC_OK) {
      truncate(base);
      if (value->has) push_value(value->text);
    }
    return code;
  }
  int run_branch(std::string_view branch, ExprValue* value) {
    const Mask* m = sub_mask(mask, t, branch);
    if (m) {
      size_t b = 0, e = branch.size();
      while (b < e && is_blank(branch[b]) && !m[b]) b++;
      while (e > b && is_blank(branch[e - 1]) && !m[e - 1]) e--;
      bool any = false, all = b < e;
      for (size_t i = b; i < e; i++) {
        any = any || m[i];
        all = all && m[i];
      }
      // A branch that is one command's result gives that result; a result
      // is never run as (part of) a script.
      if (all) {
        if (results) {
          interp->result = results[m[b] - 1];
        } else {
          interp->result.assign(branch.substr(b, e - b));
        }
        value->has = true;
        value->text = interp->result;
        return RC_OK;
      }
      if (any) {
        std::string shown = render(branch);
        return fail(interp, "expr: A command's result cannot run as part of the branch '%s'", shown.c_str());
      }
    }
    interp->result.clear();
    int code = eval(interp, branch);
    if (code == RC_RETURN) code = RC_OK;
    if (code != RC_OK) return code;
    value->has = true;
    value->text = interp->result;
    return RC_OK;
  }

  int fail_missing_colon() {
    if (rec) {
      record(EV_FAIL).fail = FK_MISSING_COLON;
      return RC_ERROR;
    }
    std::string shown = render(t);
    return fail(interp, "expr: Missing ':' after '?' in '%s'", shown.c_str());
  }
  int fail_operator(uint8_t kind, const OpToken& op, int arity) {
    if (rec) {
      Event& e = record(EV_FAIL);
      e.fail = kind;
      e.op = op;
      e.arity = static_cast<uint8_t>(arity);
      return RC_ERROR;
    }
    switch (kind) {
      case FK_UNHANDLED: return fail(interp, "expr: Unhandled operator '%s' arity '%i'", op.text, arity);
      case FK_MISSING_UNARY:
        return fail(interp, "expr@%li: Missing operand at '%s' (arity %li) in %s", kPosMissingUnary, op.text, 1L,
                    proc_name(interp));
      default:
        return fail(interp, "expr@%li: Missing operand at '%s' (arity %li)", kPosMissingBinary, op.text,
                    static_cast<long>(arity));
    }
  }
  int no_value() {
    if (rec) {
      record(EV_NO_VALUE);
    } else if (in_place) {
      truncate(base);
    }
    return RC_OK;
  }

  void truncate(int32_t to) {
    while (st.n > to) st.pop().text.clear();
  }

  // The value of the level: every operand left, bottom first, joined with
  // blanks (none when there is no operand). In place it becomes the one
  // value at base.
  int finish(ExprValue* value) {
    if (rec || empty()) return RC_OK;
    if (in_place) {
      Operand& first = st.at(base);
      if (size() > 1) {
        std::string joined;
        for (int32_t i = base; i < st.n; i++) {
          if (i > base) joined += ' ';
          joined += st.at(i).raw();
        }
        truncate(base + 1);
        first.text.assign(joined);
        first.slot = nullptr;
        first.value = true;
      }
      // One operand stays what it is: an operand as written is substituted
      // when the level that takes it runs an operator on it.
      return RC_OK;
    }
    value->has = true;
    if (size() == 1) {
      Operand& o = st.at(base);
      value->written = !o.value;
      if (o.slot) {
        value->text = o.slot->raw;
      } else {
        value->text = o.text;
      }
      return RC_OK;
    }
    std::string joined;
    for (int32_t i = base; i < st.n; i++) {
      if (i > base) joined += ' ';
      joined += st.at(i).raw();
    }
    value->text = std::move(joined);
    return RC_OK;
  }
};

// The ':' that ends the middle part of a ternary: the first one not inside
// double quotes, a brace group, a "$::" prefix or a command's result.
size_t find_ternary_colon(std::string_view t, const Mask* mask, size_t from) {
  bool quoted = false;
  int braces = 0;
  for (size_t i = from; i < t.size(); i++) {
    if (in_result(mask, i)) continue;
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

// The scanner: runs the text from `state` on, with the operands already on
// the stack. Returns 0 (with or without a value) or the code that ended the
// evaluation. While compiling it records instead of running.
int scan(Scan& s, ScanState state, ExprValue* value) {
  Interp* interp = s.interp;
  const std::string_view t = s.t;
  const Mask* mask = s.mask;
  const size_t n = t.size();
  size_t p = state.p;
  OpToken op = state.op;
  int arity = state.arity;
  std::string g = std::move(state.g);
  bool gv = state.g_value;  // g holds result bytes: it is a value
  int gr = state.g_result;
  bool in_operand = state.in_operand;
  char c = 0;
  // The state here, for a step that may give no value (only while compiling).
  auto here = [&](uint8_t entry) {
    ScanState r;
    r.p = p;
    r.op = op;
    r.arity = arity;
    r.g = g;
    r.g_value = gv;
    r.g_result = gr;
    r.in_operand = in_operand;
    r.entry = entry;
    return r;
  };

  switch (state.entry) {
    case ENTER_AFTER_OPERAND: goto after_operand;
    case ENTER_AFTER_RUN: goto after_run;
    case ENTER_AFTER_GROUP: goto after_group;
    default: break;
  }

  while (p < n) {
    c = t[p];

    // A pending '?' with its condition on the stack: one branch runs as a
    // script; its result is the value of the whole expression.
    if (op.size == 1 && op.text[0] == '?' && !s.empty()) {
      size_t q = p;
      while (q < n && is_blank(t[q]) && !in_result(mask, q)) q++;
      size_t colon = find_ternary_colon(t, mask, q);
      if (colon == std::string_view::npos) return s.fail_missing_colon();
      size_t r = colon + 1;
      while (r < n && is_blank(t[r]) && !in_result(mask, r)) r++;
      if (s.rec) {
        Event& e = s.record(EV_TERNARY);
        e.branch[0] = t.substr(q, colon - q);
        e.branch[1] = t.substr(r);
        return RC_OK;
      }
      return s.ternary(t.substr(q, colon - q), t.substr(r), value);
    }

    // A command's result: one value, joined to the operand being gathered.
    if (in_result(mask, p)) {
      size_t e = result_end(t, mask, p);
      if (s.rec) {
        // Compiled, a result is an operand of its own.
        if (!g.empty()) return s.give_up();
        gr = static_cast<int>(mask[p]);
      }
      if (s.results) {
        g += s.results[mask[p] - 1].str();
      } else {
        g.append(t.substr(p, e - p));
      }
      gv = true;
      in_operand = true;
      p = e;
      continue;
    }

    // A double-quoted operand, quotes included.
    if (g.empty() && c == '"') {
      size_t q = p + 1;
      while (q < n && (t[q] != '"' || in_result(mask, q))) {
        if (in_result(mask, q)) {
          gv = true;
          q++;
        } else {
          q += (t[q] == '\\') ? 2 : 1;
        }
      }
      size_t end = q < n ? q + 1 : n;
      if (gv && s.rec) return s.give_up();
      g = gv ? s.render(t.substr(p, end - p)) : std::string(t.substr(p, end - p));
      p = end;
      continue;
    }

    in_operand = false;
    if (is_operand_char(c)) {
      if (c == '$' && p + 1 < n && t[p + 1] == '{') {
        size_t close = match_close(t, mask, p + 1, '{', '}');
        size_t end = close == std::string_view::npos ? n - 1 : close;
        bool part = false;
        for (size_t i = p; mask && i <= end; i++) part = part || mask[i];
        if (part && s.rec) return s.give_up();
        if (part) {
          gv = true;
          g += s.render(t.substr(p, end - p + 1));
        } else {
          g.append(t.substr(p, end - p + 1));
        }
        p = end;
      } else {
        g += c;
      }
      in_operand = true;
    } else {
      // c ends the operand being gathered.
      if (!g.empty() && !gv && is_alpha(g[0]) && c == '(') {
        if (!expr_has_function(interp, g)) return s.no_value();
        size_t pos = p;
        int code = s.call(g, &pos);
        if (code != RC_OK) return code;
        p = pos < n ? pos : n - 1;
        g.clear();
        if (s.rec) s.resume_at(here(ENTER_AFTER_OPERAND));
      } else if (!g.empty()) {
        s.push_gathered(g, gv, gr);
        g.clear();
        gv = false;
        gr = 0;
      } else if (c == '}') {
        s.push_gathered("{}", false);
      }
      // A '-' where an operand is due starts a negative operand.
      if (c == '-' && !(p + 1 < n && t[p + 1] == '(') && (s.empty() || op.size) && s.size() <= 1) {
        size_t q = p + 1;
        bool value_part = false;
        while (q < n) {
          if (in_result(mask, q)) {
            q = result_end(t, mask, q);
            value_part = true;
          } else if (is_negative_char(t[q])) {
            q++;
          } else {
            break;
          }
        }
        if (value_part && s.rec) return s.give_up();
        s.push_gathered(value_part ? s.render(t.substr(p, q - p)) : std::string(t.substr(p, q - p)), value_part);
        p = q - 1;
        in_operand = true;
      }
    }
  after_operand:
    if (s.overflow) return s.overflow_error();

    // Run the pending operator once it has its operands.
    if (op.size) {
      if (op.size == 1 && op.text[0] == ',') {
        op.size = 0;
      } else if ((arity == 1 && s.size() >= 1) || (arity == 2 && s.size() >= 2)) {
        int code = s.run(op, arity, false, false);
        if (code != RC_OK) return code;
        if (s.overflow) return s.overflow_error();
        op.size = 0;
        if (s.rec) s.resume_at(here(ENTER_AFTER_RUN));
      }
    }
  after_run:
    // Between operands: read the next operator (never inside a result).
    if (!in_operand && !op.size) {
      OpToken found;
      std::string_view readable = t;
      if (mask) {
        size_t q = p;
        while (q < n && !mask[q]) q++;
        readable = t.substr(0, q);
      }
      if (read_operator(readable, p, &found)) {
        op = found;
        arity = operator_arity(op.view());
        size_t after = found.start + found.length;
        while (after < n && is_blank(t[after]) && !in_result(mask, after)) after++;
        // An operator that ends the text stops the scan before its arity is
        // looked at; the end of the text decides what it does.
        if (after >= n) break;
        if (arity == 0) return s.fail_operator(FK_UNHANDLED, op, arity);
        p = found.start + found.length - 1;
      }
    }

    // A parenthesised part is evaluated on a stack of its own.
    if (t[p] == '(' && !in_result(mask, p)) {
      if (!g.empty()) {
        s.push_gathered(g, gv, gr);
        g.clear();
        gv = false;
        gr = 0;
      }
      // The matching ')' by plain counting (a backslash hides nothing here).
      size_t close = match_close(t, mask, p, '(', ')');
      size_t end = close == std::string_view::npos ? n : close;
      int code = s.group(t.substr(p + 1, end - p - 1));
      if (code != RC_OK) return code;
      if (s.overflow) return s.overflow_error();
      p = end;
      if (s.rec) s.resume_at(here(ENTER_AFTER_GROUP));
    }
  after_group:
    p++;
  }

  if (!g.empty()) s.push_gathered(g, gv, gr);
  if (s.overflow) return s.overflow_error();

  if (!op.size) {
    if (!s.empty()) s.lookup_top();
  } else if ((op.size == 1 && op.text[0] == ',') || (arity != 1 && arity != 2)) {
    // A trailing ',' is dropped like any other; an operator that is neither
    // unary nor binary (no arity, or the '?' of a ternary with nothing
    // after it) does nothing here: the operands stand as they are.
  } else {
    bool sign = op.size == 1 && (op.text[0] == '+' || op.text[0] == '-');
    int code;
    if (arity == 1 && s.size() >= 1) {
      code = s.run(op, 1, false, true);
    } else if (arity == 1 && sign) {
      code = s.run(op, 1, true, true);
    } else if (arity == 1) {
      return s.fail_operator(FK_MISSING_UNARY, op, 1);
    } else if (arity == 2 && s.size() >= 2) {
      code = s.run(op, 2, false, true);
    } else if (arity == 2 && sign && s.size() == 1) {
      code = s.run(op, 2, true, true);
    } else {
      return s.fail_operator(FK_MISSING_BINARY, op, arity);
    }
    if (code != RC_OK) return code;
    if (s.overflow) return s.overflow_error();
  }
  return s.finish(value);
}

// Replay a plan. A step that gives no value hands the rest of the text to the
// scanner.
int replay(Scan& s, Plan& plan, ExprValue* value) {
  for (Event& e : plan.events) {
    switch (e.kind) {
      case EV_PUSH: s.push_slot(&plan.operands[static_cast<size_t>(e.slot)]); break;
      case EV_RESULT: s.push_value(s.results[e.slot]); break;
      case EV_RUN: {
        OperatorSlot& op = plan.operators[static_cast<size_t>(e.slot)];
        int code;
        bool pushed = true;
        if (e.arity == 2 && !e.zero) {
          // The common step, "op A B", without the general apply.
          Operand& b = s.st.pop();
          Operand& a = s.st.pop();
          code = run_operator(s.interp, op, &a, &b);
          release(a);
          release(b);
          if (code == RC_ERROR || code == RC_EXIT || code == RC_STOP) return code;
          pushed = s.push_value(s.interp->result);
        } else {
          code = s.apply(op, e.arity, e.zero, &pushed);
          if (code != RC_OK) return code;
        }
        if (!pushed && !e.at_end) return scan(s, *e.resume, value);
        break;
      }
      case EV_CALL: {
        CallPlan& c = *e.call;
        if (!c.closed) {
          // No ')': printed as the call prints it; there is no value.
          report_unclosed_call(s.interp, c.name, s.render(c.rest));
          break;
        }
        Plan* arg_plans[2] = {c.arg_plan[0].get(), c.arg_plan[1].get()};
        bool pushed = false;
        s.call_with(c.name, c.fn, c.args, arg_plans, &pushed);
        if (!pushed) return scan(s, *e.resume, value);
        break;
      }
      case EV_SUB: {
        int32_t before = s.st.n;
        int code = run_in_place(s.interp, *e.sub, s.st, s.depth + 1, s.results);
        if (code != RC_OK) return code;
        if (s.st.n == before) return scan(s, *e.resume, value);
        // The value counts as pushed onto this level.
        if (s.size() > kOperandCapacity) {
          s.truncate(before);
          s.overflow = true;
        }
        break;
      }
      case EV_LOOKUP: s.lookup_top(); break;
      case EV_TERNARY: return s.ternary(e.branch[0], e.branch[1], value);
      case EV_FAIL:
        if (e.fail == FK_MISSING_COLON) return s.fail_missing_colon();
        return s.fail_operator(e.fail, e.op, e.arity);
      case EV_NO_VALUE: return s.no_value();
    }
    if (s.overflow) return s.overflow_error();
  }
  return s.finish(value);
}

// The checks every evaluation of a text makes first.
int check_text(Interp* interp, std::string_view t, int depth) {
  // Only a text with nothing in it is refused; one of blanks only is
  // scanned and simply gives no value.
  if (t.empty()) return fail(interp, "expr: Empty expression");
  if (depth > kMaxDepth) return fail(interp, "expr: Expression nested too deeply (more than %i levels)", kMaxDepth);
  return RC_OK;
}

// The direct evaluator on a text that is not compiled.
int direct_scan(Interp* interp, std::string_view t, const Mask* mask, int depth, ExprValue* value,
                const Text* results) {
  *value = ExprValue();
  if (int code = check_text(interp, t, depth); code != RC_OK) return code;
  NestingGuard guard(interp);
  Scan s{interp, t, mask, *guard.stack, depth};
  s.results = results;
  return scan(s, ScanState{}, value);
}

int run_plan(Interp* interp, Plan& plan, int depth, const Text* results, ExprValue* value) {
  if (plan.scan) return direct_scan(interp, plan.text, plan.mask, depth, value, results);
  *value = ExprValue();
  if (int code = check_text(interp, plan.text, depth); code != RC_OK) return code;
  NestingGuard guard(interp);
  // Run in place on a stack of its own, so the value is taken from its one
  // operand rather than copied out of the level.
  Scan s{interp, plan.text, plan.mask, *guard.stack, depth, nullptr, 0, true, results};
  ExprValue branch;
  int code = replay(s, plan, &branch);
  if (code != RC_OK) return code;
  if (s.st.n == 0) {
    // No operand: only a branch of a ternary gives the empty text.
    if (branch.has) *value = std::move(branch);
    return RC_OK;
  }
  Operand& o = s.st.at(0);
  value->has = true;
  value->written = !o.value;
  if (o.slot) {
    value->text = o.slot->raw;
  } else {
    value->text = std::move(o.text);
  }
  return RC_OK;
}

// A plan run on the stack of the level that needs its value, above that
// level's operands, as an evaluation of its own (it counts toward the
// nesting): on success it leaves its value there as one operand, or nothing
// when it has none.
int run_in_place(Interp* interp, Plan& plan, OperandStack& st, int depth, const Text* results) {
  if (plan.scan) {
    ExprValue v;
    int code = direct_scan(interp, plan.text, plan.mask, depth, &v, results);
    if (code != RC_OK) return code;
    if (v.has && !v.text.empty()) {
      Operand& o = st.push();
      o.text.adopt(v.text);
      o.slot = nullptr;
      o.value = !v.written;
    }
    return RC_OK;
  }
  if (int code = check_text(interp, plan.text, depth); code != RC_OK) return code;
  struct Level {
    Interp* interp;
    explicit Level(Interp* in) : interp(in) { interp->expr_nesting++; }
    ~Level() { interp->expr_nesting--; }
  } level(interp);
  Scan s{interp, plan.text, plan.mask, st, depth, nullptr, st.n, true, results};
  ExprValue unused;
  int code = replay(s, plan, &unused);
  if (code != RC_OK) s.truncate(s.base);
  return code;
}

std::unique_ptr<Plan> compile_plan(Interp* interp, std::string_view t, const Mask* mask, int depth, bool* usable) {
  auto plan = std::make_unique<Plan>();
  plan->text = t;
  plan->mask = mask;
  // Each level is compiled by a recursive call, as it runs: beyond the
  // limit the text is left to the scanner, which reports it.
  if (t.empty() || depth > kMaxDepth) {
    plan->scan = true;
    return plan;
  }
  OperandStack placeholders;
  Scan s{interp, t, mask, placeholders, depth, plan.get()};
  s.usable = usable;
  ExprValue unused;
  scan(s, ScanState{}, &unused);
  return plan;
}

// ---- preparing a text -----------------------------------------------------------------
//
// Preparing a text opens its brace groups and runs its bracketed commands,
// each replaced by its result followed by a blank. It is done in three steps:
// the shape (a function of the text alone: brace groups opened, each command
// a one-byte stand-in followed by a blank, the commands in order), the run of
// the commands, and the prepared text put together from the shape and the
// results. A compiled text keeps its shape and replays its plan on it.

struct Shape {
  std::string text;
  std::vector<Mask> mask;  // the stand-ins' command numbers
  struct Command {
    std::string_view script;
    bool nested;  // holds brackets itself
  };
  std::vector<Command> commands;
  bool any_mask() const { return !commands.empty(); }
};

void make_shape(std::string_view t, Shape* out) {
  std::string& s = out->text;
  s.clear();
  s.reserve(t.size());
  out->mask.clear();
  out->commands.clear();
  size_t n = t.size();
  for (size_t i = 0; i < n; i++) {
    char c = t[i];
    if (c == '\\') {
      s += c;
      if (i + 1 < n) s += t[++i];
      continue;
    }
    if (c == '{') {
      size_t close = expr_match_close(t, i, '{', '}');
      size_t end = close == std::string_view::npos ? n - 1 : close;
      if (i > 0 && t[i - 1] == '$') {
        s.append(t.substr(i, end - i + 1));  // ${name} stays whole
      } else {
        s.append(t.substr(i + 1, end - i));  // content and closing brace
      }
      i = end;
      continue;
    }
    if (c == '[') {
      size_t close = expr_match_close(t, i, '[', ']');
      if (close == std::string_view::npos) {
        s += c;
        continue;
      }
      std::string_view script = t.substr(i + 1, close - i - 1);
      out->commands.push_back({script, script.find('[') != std::string_view::npos});
      out->mask.resize(s.size(), 0);
      s += '\x01';
      out->mask.push_back(static_cast<Mask>(out->commands.size()));
      s += ' ';
      i = close;
      continue;
    }
    s += c;
  }
  out->mask.resize(s.size(), 0);
}

// The results of a shape's commands: for each, the result without the blanks
// and line ends around it (they only separate it from its neighbours), or
// none (a command holding brackets that gave no result, or another code).
struct Results {
  std::vector<Text> text;
  std::vector<uint8_t> used;
  bool all_there() const {
    for (size_t k = 0; k < text.size(); k++)
      if (!used[k] || text[k].empty()) return false;
    return true;
  }
};

// Run the commands of a shape in order. Returns 0, or the code that stops
// the evaluation (already reported). *subst_code receives the code of the
// last command that holds no brackets.
int run_commands(Interp* interp, const Shape& shape, Results* r, int* subst_code) {
  r->text.assign(shape.commands.size(), Text());
  r->used.assign(shape.commands.size(), 0);
  for (size_t k = 0; k < shape.commands.size(); k++) {
    std::string_view script = shape.commands[k].script;
    bool nested = shape.commands[k].nested;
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
      std::string_view v = interp->result;
      size_t b = v.find_first_not_of(" \t\r\n");
      if (b == std::string_view::npos) {
        r->text[k].clear();
      } else if (b == 0 && v.find_last_not_of(" \t\r\n") == v.size() - 1) {
        r->text[k] = interp->result;
      } else {
        r->text[k].assign(v.substr(b, v.find_last_not_of(" \t\r\n") - b + 1));
      }
      r->used[k] = 1;
    }
  }
  return RC_OK;
}

// The prepared text of a shape and its results, with its mask.
void assemble(const Shape& shape, const Results& r, std::string* out, std::vector<Mask>* mask) {
  out->clear();
  mask->clear();
  const std::string& s = shape.text;
  for (size_t i = 0; i < s.size(); i++) {
    Mask k = shape.mask[i];
    if (!k) {
      *out += s[i];
      continue;
    }
    if (r.used[k - 1]) {
      mask->resize(out->size(), 0);
      out->append(r.text[k - 1]);
      mask->resize(out->size(), k);
    }
  }
  mask->resize(out->size(), 0);
}

// '(' minus ')' outside results.
long paren_balance(std::string_view t, const Mask* mask) {
  long balance = 0;
  for (size_t i = 0; i < t.size(); i++) {
    if (in_result(mask, i)) continue;
    if (t[i] == '(') {
      balance++;
    } else if (t[i] == ')') {
      balance--;
    }
  }
  return balance;
}

int bracket_mismatch(Interp* interp, std::string_view t, long balance) {
  if (interp->sw.error_echo || interp->sw.debug) {
    std::string line = "expr: bracket mismatch: '";
    line.append(t);
    line += "' - ";
    line += std::to_string(balance < 0 ? -balance : balance);
    line += balance > 0 ? " too many (\n" : " too many )\n";
    con::write(line);
  }
  return RC_ERROR;
}

// The codes of a whole evaluation: a failing one, else the last plain
// substitution's code, else whether there is a value.
int outcome(int code, int subst_code, ExprValue* value) {
  if (code != RC_OK) {
    *value = ExprValue();
    return code;
  }
  if (subst_code != RC_OK) return subst_code;
  return value->has ? RC_OK : RC_ERROR;
}

// The rest of an evaluation once the commands of its shape ran: the
// prepared text put together and scanned.
int scan_prepared(Interp* interp, const Shape& shape, const Results& r, int subst_code, ExprValue* value) {
  std::string prepared;
  std::vector<Mask> mask;
  assemble(shape, r, &prepared, &mask);
  const Mask* m = shape.any_mask() ? mask.data() : nullptr;
  long balance = paren_balance(prepared, m);
  if (balance != 0) return bracket_mismatch(interp, prepared, balance);
  return outcome(direct_scan(interp, prepared, m, 0, value), subst_code, value);
}

// Evaluate a text that is not compiled: its commands run, then the scan.
int evaluate_text(Interp* interp, std::string_view text, ExprValue* value) {
  *value = ExprValue();
  if (text.find_first_of("{[") == std::string_view::npos) {
    long balance = paren_balance(text, nullptr);
    if (balance != 0) return bracket_mismatch(interp, text, balance);
    return outcome(direct_scan(interp, text, nullptr, 0, value), RC_OK, value);
  }
  Shape shape;
  make_shape(text, &shape);
  Results r;
  int subst_code = RC_OK;
  if (int code = run_commands(interp, shape, &r, &subst_code); code != RC_OK) return code;
  return scan_prepared(interp, shape, r, subst_code, value);
}

// ---- compiled texts -------------------------------------------------------------------

// One text as expr or a condition gives it, with what is made of it once:
// the grouping pass (for expr), its shape and the plan made on the shape.
// Its commands run on every run; when one gives no result the prepared text
// is scanned instead of the plan.
struct Compiled {
  std::string text;  // as given
  int group_rc = GROUP_OK;
  std::string source;  // what is evaluated: the text, or its grouping
  Shape shape;
  long balance = 0;            // of the shape, outside the commands
  std::unique_ptr<Plan> plan;  // null: not compiled (the shape is scanned)
};
using CompiledPtr = std::shared_ptr<Compiled>;

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct TextEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
constexpr size_t kCompiledLimit = 2048;
// Texts seen once, by hash: a text is compiled only when it comes again, so
// texts that differ on every run (words substituted before expr sees them)
// cost no compile.
constexpr size_t kSeenSlots = 4096;
// The compiled texts of the call sites run last, by the address of their
// text: a literal word of a script is the script's own value, so the same
// `expr` in a loop body hands over the same buffer on every pass.
constexpr size_t kRecentSlots = 256;

struct ExprCache : LayerState {
  // [0]: conditions (no grouping pass), [1]: expr.
  std::unordered_map<std::string, CompiledPtr, TextHash, TextEq> texts[2];
  struct Recent {
    const char* data = nullptr;
    size_t size = 0;
    CompiledPtr entry;
  };
  Recent recent[2][kRecentSlots];
  size_t seen[kSeenSlots] = {};
};

CompiledPtr compile_text(Interp* interp, std::string_view text, bool grouping) {
  auto c = std::make_shared<Compiled>();
  c->text.assign(text);
  c->source = c->text;
  if (grouping) {
    c->group_rc = group_expression(&c->source);
    if (c->group_rc != GROUP_OK) return c;
  }
  make_shape(c->source, &c->shape);
  const Mask* mask = c->shape.any_mask() ? c->shape.mask.data() : nullptr;
  c->balance = paren_balance(c->shape.text, mask);
  if (c->balance == 0) {
    bool usable = true;
    c->plan = compile_plan(interp, c->shape.text, mask, 0, &usable);
    if (!usable) c->plan.reset();
  }
  return c;
}

// The compiled form of a text seen before, or null for one seen the first
// time.
CompiledPtr find_compiled(Interp* interp, std::string_view text, bool grouping) {
  ExprCache& cache = layer_state<ExprCache>(interp, LS_EXPR_EVAL);
  ExprCache::Recent& r = cache.recent[grouping][(reinterpret_cast<uintptr_t>(text.data()) >> 3) % kRecentSlots];
  if (r.data == text.data() && r.size == text.size() && r.entry && r.entry->text == text) return r.entry;
  auto& texts = cache.texts[grouping];
  auto it = texts.find(text);
  CompiledPtr c;
  if (it != texts.end()) {
    c = it->second;
  } else {
    size_t h = TextHash{}(text) ^ (grouping ? 0x9e3779b97f4a7c15ULL : 0);
    size_t& seen = cache.seen[h % kSeenSlots];
    if (seen != h) {
      seen = h;
      return nullptr;
    }
    if (texts.size() >= kCompiledLimit) {
      // Entries still running are held by their runs.
      for (auto& t : cache.texts) t.clear();
      for (auto& row : cache.recent)
        for (auto& e : row) e = ExprCache::Recent();
    }
    c = compile_text(interp, text, grouping);
    // A failed grouping pass is not kept: it says what failed (a group
    // inside parentheses prints) on every run.
    if (c->group_rc != GROUP_OK) return c;
    texts.emplace(c->text, c);
  }
  r.data = text.data();
  r.size = text.size();
  r.entry = c;
  return c;
}

int run_compiled(Interp* interp, Compiled& c, ExprValue* value) {
  *value = ExprValue();
  const Shape& shape = c.shape;
  if (!shape.any_mask()) {
    if (c.balance != 0) return bracket_mismatch(interp, shape.text, c.balance);
    return outcome(run_plan(interp, *c.plan, 0, nullptr, value), RC_OK, value);
  }
  Results r;
  int subst_code = RC_OK;
  if (int code = run_commands(interp, shape, &r, &subst_code); code != RC_OK) return code;
  if (!c.plan || !r.all_there()) return scan_prepared(interp, shape, r, subst_code, value);
  return outcome(run_plan(interp, *c.plan, 0, r.text.data(), value), subst_code, value);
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

int expr_evaluate_value(Interp* interp, std::string_view text, ExprValue* value) {
  CompiledPtr c = find_compiled(interp, text, false);
  if (!c) return evaluate_text(interp, text, value);
  return run_compiled(interp, *c, value);
}

int expr_command_evaluate(Interp* interp, std::string_view text, ExprValue* value, int* group_rc) {
  *group_rc = GROUP_OK;
  CompiledPtr c = find_compiled(interp, text, true);
  if (!c) {
    std::string grouped(text);
    *group_rc = group_expression(&grouped);
    if (*group_rc != GROUP_OK) {
      *value = ExprValue();
      return RC_ERROR;
    }
    return evaluate_text(interp, grouped, value);
  }
  if (c->group_rc != GROUP_OK) {
    *group_rc = c->group_rc;
    *value = ExprValue();
    return RC_ERROR;
  }
  return run_compiled(interp, *c, value);
}

int expr_evaluate(Interp* interp, std::string_view text, std::optional<std::string>* value) {
  ExprValue v;
  int code = expr_evaluate_value(interp, text, &v);
  if (v.has) {
    *value = v.text.str();
  } else {
    value->reset();
  }
  return code;
}

int expr_direct(Interp* interp, std::string_view text, std::optional<std::string>* value) {
  ExprValue v;
  int code = direct_scan(interp, text, nullptr, interp->expr_nesting, &v);
  if (v.has) {
    *value = v.text.str();
  } else {
    value->reset();
  }
  return code;
}

int evaluate_expression(Interp* interp, std::string_view text, std::string* value) {
  ExprValue v;
  int code = expr_evaluate_value(interp, text, &v);
  if (v.has) {
    *value = v.text.str();
  } else {
    value->clear();
  }
  return code;
}
