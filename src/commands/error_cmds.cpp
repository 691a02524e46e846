// Raising, trapping and inspecting failures, and ending a run: catch, try,
// error, assert, result, exit, die, stop, halt, resume.
#include <climits>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "preprocess/loading.h"
#include "support/numbers.h"
#include "support/strprintf.h"

namespace {

// A decimal word (leading blanks, sign, digits; no digits give 0) as an int,
// saturating at the ends of the int range.
int read_code(std::string_view text) {
  int64_t v = read_decimal(text);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// The status the script runner ends with when a run ends through `exit` or
// `die`: the value read as a decimal number. A process status holds 8 bits,
// so a code outside 0..255 gives 255: keeping only the low bits would turn
// 256 into 0 and report success for a failing run.
void request_exit_status(Interp* interp, std::string_view value) {
  int64_t code = read_decimal(value);
  interp->exit_status = code >= 0 && code <= 255 ? static_cast<int>(code) : 255;
}

void reset_error_vars(Interp* interp) {
  set_var(interp, "::errorInfo", "");
  set_var(interp, "::errorCode", "0");
  set_var(interp, "::errorLine", "0");
}

// Evaluate a script with the quiet flag raised when asked; the flag never
// outlives the evaluation.
int eval_maybe_quiet(Interp* interp, std::string_view script, bool quiet) {
  if (quiet) interp->sw.quiet = true;
  int code = eval(interp, script, false);
  if (quiet) interp->sw.quiet = false;
  return code;
}

// ---- catch -----------------------------------------------------------------

int cmd_catch(Interp* interp, Words args, void*) {
  std::string_view var_name;
  const bool has_var = args.size() >= 3;
  if (has_var) {
    var_name = args[2];
    set_var(interp, var_name, "");
  }
  const bool quiet = has_option(args, 2, "-quiet");
  reset_error_vars(interp);
  // Every code stops here, exit included: a trapped exit does not end the
  // run, so it must not decide the process status either.
  int saved_status = interp->exit_status;
  int code = eval_maybe_quiet(interp, args[1], quiet);
  interp->exit_status = saved_status;
  std::string kept = interp->result;
  if (code != RC_OK) {
    if (Var* msg = get_var(interp, "::errorMsg", -1)) {
      kept = msg->value;
      if (has_var) set_var(interp, var_name, kept.empty() ? "catch: Exception trapped setting variable arg" : kept);
    } else if (has_var) {
      set_var(interp, var_name, "catch: Exception accessing errorMsg");
    }
  } else if (has_var && !kept.empty()) {
    set_var(interp, var_name, kept);
  }
  set_result_int(interp, code);
  return RC_OK;
}

// ---- try -------------------------------------------------------------------

int cmd_try(Interp* interp, Words args, void*) {
  if (!name_is(args[2], "catch")) return fail(interp, "%s: Error: Syntax is: try {code} catch {code}", args.c(0));
  const bool quiet = has_option(args, 4, "-quiet");
  reset_error_vars(interp);
  int code = eval_maybe_quiet(interp, args[1], quiet);
  if (code != RC_ERROR && code != RC_STOP) return code;
  return eval_maybe_quiet(interp, args[3], quiet);
}

// ---- error -----------------------------------------------------------------

int cmd_error(Interp* interp, Words args, void*) {
  const int argc = args.size();
  int code = RC_ERROR;
  set_var(interp, "::errorMsg", args[1]);
  if (argc >= 3) set_var(interp, "::errorInfo", args[2]);
  if (argc >= 4) {
    set_var(interp, "::errorCode", args[3]);
    code = read_code(args[3]);
  }
  if (argc >= 5) set_var(interp, "::errorLine", args[4]);
  set_result(interp, args[1]);
  return code;
}

// ---- assert ----------------------------------------------------------------

struct AssertOpts {
  std::string var = "_";
  bool has_line = false;
  long line = 0;
  bool verbose = false, crlf = false, trace = false, unescape = false, debug = false;
};

// The frame a variable name lives in and the name without its "::".
CallFrame* name_frame(Interp* interp, std::string_view* name) {
  if (name->size() >= 2 && (*name)[0] == ':' && (*name)[1] == ':') {
    name->remove_prefix(2);
    return interp->global_frame;
  }
  return interp->callframe;
}

// Remove the temporary variable as `unset -nocomplain` would: a variable that
// is already gone is no failure.
bool remove_temp_var(Interp* interp, const std::string& full_name) {
  std::string_view name = full_name;
  CallFrame* frame = name_frame(interp, &name);
  if (!frame) return false;
  Var* v = find_var_in_frame(frame, name);
  return !v || unlink_var(frame, v);
}

int run_rvalue(Interp* interp, std::string& rvalue) { return eval_words(interp, WordArray("eval", rvalue)); }

int cmd_assert(Interp* interp, Words args, void*) {
  if (interp->sw.ndebug) return RC_OK;
  // Disabled assertions do nothing, whatever their words: the count is
  // checked only after that, so the row cannot hold it.
  if (args.size() < 2) return arg_check(interp, args);
  const int argc = args.size();
  AssertOpts o;
  int taken = 0;  // option words and their values
  for (int i = 2; i < argc; i++) {
    const Text& w = args[i];
    const bool is_var = name_is(w, "-var");
    if (is_var || name_is(w, "-line")) {
      taken++;
      if (i + 1 < argc) {
        i++;
        taken++;
        if (is_var) {
          o.var = args[i];
        } else {
          o.has_line = true;
          o.line = static_cast<long>(read_decimal(args[i]));
        }
      }
    } else if (name_is(w, "-v")) {
      o.verbose = true, taken++;
    } else if (name_is(w, "-crlf")) {
      o.crlf = true, taken++;
    } else if (name_is(w, "-trace")) {
      o.trace = true, taken++;
    } else if (name_is(w, "-unescape")) {
      o.unescape = true, taken++;
    } else if (name_is(w, "-debug")) {
      o.debug = true, taken++;
    }
  }
  bool rvalue_given = argc - 1 - taken >= 2;
  if (o.debug) {
    con::set_attribute(0x0B);
    for (int i = 0; i < argc; i++) con::write(strprintf("assert %i: '%.30s'...\r\n", i, args.c(i)));
    con::reset_colour();
  }
  std::string lvalue = args[1];
  if (o.unescape) unescape(lvalue);
  if (o.trace) {
    con::write(strprintf("assert trace: lvalue '%.40s'...\r\n", lvalue.c_str()));
    con::write(strprintf("assert trace: setting var '%.40s'... to lvalue\r\n", o.var.c_str()));
  }
  if (Var* existing = get_var(interp, o.var, -1)) {
    if (existing->is_const) return fail(interp, "%s: Local constant '%s' already exists", args.c(0), o.var.c_str());
    return fail(interp, "%s: Local variable '%s' already exists", args.c(0), o.var.c_str());
  }
  if (set_var(interp, o.var, lvalue) != 0)
    return fail(interp, "%s: Failed to set local variable '%s'", args.c(0), o.var.c_str());
  std::string rvalue = rvalue_given ? std::string(args.view(2)) : std::string("!= $_ 0");
  if (o.unescape) unescape(rvalue);
  if (o.trace) con::write(strprintf("assert trace: rvalue '%.40s'...\r\n", rvalue.c_str()));
  std::string shown_rvalue = rvalue;  // the evaluation may be handed the buffer
  int code = run_rvalue(interp, rvalue);
  if (o.crlf) con::write("\r\n");
  if (code != RC_OK) {
    if (!remove_temp_var(interp, o.var))
      return fail(interp, "assert: Failed to unset temporary variable '%s'", o.var.c_str());
    // Word 2 names what failed; with the default comparison there may be no
    // word 2, and the comparison itself is shown instead. The report ends
    // with a bare line feed and carries no location.
    std::string text = "assert: Failed to evaluate '";
    text += argc > 2 ? args.view(2) : std::string_view(shown_rvalue);
    text += "'";
    if (o.has_line) text += " at line " + std::to_string(o.line);
    text += "\n";
    report_error_text(interp, text);
    return RC_ERROR;
  }
  bool pass = interp->result == "1";
  if (!remove_temp_var(interp, o.var)) return fail(interp, "assert: Failed to unset temporary var '%s'", o.var.c_str());
  if (pass) {
    if (o.verbose) {
      con::set_attribute(0x0A);
      std::string line = "assert: ";
      if (o.has_line) line += strprintf("Line %li: ", o.line);
      line += "PASS '" + shown_rvalue + "'\r\n";
      con::write(line);
      con::reset_colour();
    }
    set_result(interp, "1");
    return RC_OK;
  }
  con::set_attribute(0x0C);
  if (o.has_line)
    con::write(strprintf("%s: Line %li: Assertion failed: '%s' != '%s'\r\n", args.c(0), o.line, args.c(1),
                         shown_rvalue.c_str()));
  else
    con::write(strprintf("%s: Assertion failed: '%s' != '%s'\r\n", args.c(0), args.c(1), shown_rvalue.c_str()));
  con::reset_colour();
  return RC_ERROR;
}

// ---- result ----------------------------------------------------------------

int cmd_result(Interp* interp, Words args, void*) {
  if (args.size() < 2) {
    const char* name = code_name_plain(interp->subst_code);
    if (!*name) {
      fail(interp, "%s: Unknown error code %li", args.c(0), (long)interp->subst_code);
      set_result(interp, "");
      return RC_ERROR;
    }
    set_result(interp, name);
    return RC_OK;
  }
  if (!name_is(args[1], "-code")) return fail(interp, "%s: Unknown option '%s'", args.c(0), args.c(1));
  set_result_int(interp, interp->subst_code);
  return RC_OK;
}

// ---- exit, die, stop -------------------------------------------------------

int cmd_exit(Interp* interp, Words args, void*) {
  if (args.size() >= 2) {
    set_result(interp, args[1]);
    request_exit_status(interp, args[1]);
  } else {
    request_exit_status(interp, "0");
  }
  return RC_EXIT;
}

int cmd_die(Interp* interp, Words args, void*) {
  const int argc = args.size();
  if (argc >= 2) {
    std::string message = args[1];
    unescape(message);
    message += "\r\n";
    con::write(message);
  }
  std::string_view status = "0";
  for (int i = 2; i + 1 < argc; i++) {
    if (name_is(args[i], "-code")) {
      set_result(interp, args[i + 1]);
      status = args[i + 1];
    }
  }
  request_exit_status(interp, status);
  con::reset_colour();
  con::flush();
  return RC_EXIT;
}

int cmd_stop(Interp* interp, Words, void*) {
  interp->stop_from_arg_check = false;
  return RC_STOP;
}

// ---- halt, resume ----------------------------------------------------------

// One handler for both: the command word says which (a leading "::" names
// the same command).
int cmd_halt_resume(Interp* interp, Words args, void*) {
  std::string_view name = args[0];
  if (name.size() >= 2 && name[0] == ':' && name[1] == ':') name.remove_prefix(2);
  if (name_is(name, "halt", NameCase::ignore)) {
    if (interp->sw.breakpoint) interp->sw.single_step = true;
  } else if (name_is(name, "resume", NameCase::ignore)) {
    interp->sw.single_step = false;
  }
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"catch", cmd_catch, 2, kAnyWords, "catch script ?varName? ?-quiet?"},
    {"try", cmd_try, 4, kAnyWords, "try script catch handler ?-quiet?"},
    {"error", cmd_error, 2, kAnyWords, "error message ?info? ?code? ?line?"},
    {"assert", cmd_assert, 1, kAnyWords, "assert lvalue ?rvalue? ?options?"},
    {"result", cmd_result, 1, kAnyWords, "result ?-code?"},
    {"exit", cmd_exit, 1, kAnyWords, "exit ?value?"},
    {"die", cmd_die, 1, kAnyWords, "die ?message? ?-code value?"},
    {"stop", cmd_stop, 1, kAnyWords, "stop"},
    {"halt", cmd_halt_resume, 1, kAnyWords, "halt"},
    {"resume", cmd_halt_resume, 1, kAnyWords, "resume"},
};

}  // namespace

NUVEX_FAMILY(kFamilyErrorCmds, kDefs);
