// The evaluator: runs script text. A text is compiled once into its plan
// (interp/plan.h), which is cached by the text itself; every evaluation runs
// the plan: it substitutes the words of each command (interp/substitute.h)
// and dispatches the command (interp/dispatch.h).
#include "interp/eval.h"

#include <cstring>

#include "interp/dispatch.h"
#include "interp/error_site.h"
#include "interp/errors.h"
#include "interp/eval_state.h"
#include "interp/parser.h"
#include "interp/substitute.h"
#include "interp/vars.h"

volatile sig_atomic_t g_interrupt = 0;

namespace {

using namespace evalplan;

struct DepthGuard {
  int& depth;
  explicit DepthGuard(int& d) : depth(d) { depth++; }
  ~DepthGuard() { depth--; }
};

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
    fail(interp, "eval: Nesting of scripts too deep (%i)", kMaxEvalDepth);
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
          case WK_LIT: words.push_ref(wd.value); break;
          case WK_LATE: push_late(interp, s, c, i, words_only, words); break;
          case WK_VAR: {
            Var* v = get_var_cached(interp, std::string_view(wd.text, wd.len), const_cast<VarCache*>(&wd.vc));
            // Struct members and dictionaries read through their kind's row.
            if (v && v->kind != VK_FIELD && v->kind != VK_DICTIONARY) {
              words.push_value(v->value);
              break;
            }
            // A dictionary hands out its text form as a value that leads
            // back to its pairs (written as text only when read).
            if (v && v->kind == VK_DICTIONARY && interp->var_ops[VK_DICTIONARY].text_value) {
              Text form;
              if (interp->var_ops[VK_DICTIONARY].text_value(interp, v, &form)) {
                words.push_value(form);
                break;
              }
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
      fail(interp, "eval: Script text holds a NUL byte at offset %u", s.error_start);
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
  fail(interp, "eval: Step limit reached");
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

int eval_global(Interp* interp, std::string_view text) {
  CallFrame* saved = interp->callframe;
  interp->callframe = interp->global_frame;
  int code = eval(interp, text, false);
  interp->callframe = saved;
  return code;
}
