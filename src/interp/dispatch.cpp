// Dispatch of a command: lookup, traces, the call-stack record, single
// stepping, the handler call and the inline-operator marks.
#include "interp/dispatch.h"
#include "interp/external.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "interp/errors.h"
#include "interp/step_prompt.h"
#include "interp/vars.h"
#include "platform/console.h"

namespace evalplan {

namespace {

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

}  // namespace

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
      !interp->sw.single_step &&
      run_inline(interp, cache->op, static_cast<uint32_t>(argc), WordOperands{interp, words})) {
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
    std::string line =
        head + std::string(w0) + "' -> '" + (interp->result.empty() ? std::string("{}") : interp->result) + "'";
    trace_emit(interp, line, 0x0D);
  }
  return handler_code(interp, cmd, code);
}

}  // namespace evalplan

using namespace evalplan;

namespace {

int out_of_memory(Interp* interp, const char* name) {
  try {
    interp->result.clear();
    fail(interp, "%.50s: Out of memory", name);
  } catch (const std::bad_alloc&) {
    // Not even the report fits: the failure code alone travels out.
  }
  return RC_ERROR;
}

}  // namespace

int call_handler(Interp* interp, const Cmd* cmd, Words args) {
  // The row's word limits are checked here, once, for every command: a
  // handler never reads past the words its row promises.
  const int argc = args.size();
  if (argc < cmd->min_words || (cmd->max_words != kAnyWords && argc > cmd->max_words)) [[unlikely]]
    return arg_check(interp, args);
  return cmd->handler(interp, args, cmd->privdata);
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
  // A dictionary hint made by a command this one ran is not this one's.
  if (interp->result_kind && interp->result_kind_nesting != interp->nesting) interp->result_kind = 0;
  interp->nesting--;
  // The frame current at the call outlives the handler (a procedure drops
  // only the frame it pushed).
  frame->words = saved_words;
  return code;
}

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
