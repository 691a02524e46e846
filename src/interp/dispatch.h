// Dispatch of an assembled command: the inline operators, the lookup, the
// global prefix, traces, the call-stack record, single stepping and the
// handler call with its bookkeeping. The common case (a cached lookup with
// nothing watching the commands run) is inline here, for the evaluator's
// loop; everything else is in dispatch.cpp.
#pragma once

#include <cstdint>

#include "interp/eval.h"
#include "interp/eval_state.h"
#include "interp/vars.h"
#include "support/numbers.h"

// Call a command's handler with the bookkeeping every dispatched command
// gets: the frame's current words, the one-shot result hint, the handler
// nesting count, the row's word-count check. The caller counts the command
// (exec_count).
int invoke_handler(Interp* interp, Cmd* cmd, Words args);

// True when the text is a plain decimal number as the evaluator treats a
// command word: optional leading blanks and tabs, an optional sign followed
// by a digit or ".", digits with at most one ".", at least one digit.
bool is_plain_decimal(std::string_view text);

// Mark a handler as the built-in form of an inline operator (the operator
// family does this when the interpreter is made), and ask for the mark.
void set_inline_op(Interp* interp, const void* handler, InlineOp op);
InlineOp inline_op_of(const Interp* interp, const void* handler);

namespace evalplan {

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
    case InlineOp::none: return false;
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
      interp->result.assign_int(r ? 1 : 0);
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
      interp->result.assign_int(r);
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
int dispatch_general(Interp* interp, WordList& words, CmdCache* cache, bool words_only);

// Dispatch the assembled words. The common case, a command found through
// its cached lookup with nothing watching the commands run, goes straight
// to the handler (or inline); all else to dispatch_general.
inline int dispatch(Interp* interp, WordList& words, CmdCache* cache, bool words_only) {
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

}  // namespace evalplan
