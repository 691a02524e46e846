// Raising, trapping and inspecting failures, and ending a run: catch, try,
// error, assert, result, exit, die, stop, halt, resume.
#include <strings.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "preprocess/loading.h"
#include "interp/errors.h"
#include "platform/console.h"
#include "support/numbers.h"
#include "support/strprintf.h"

namespace {

#define LVL cur_level(interp), proc_name(interp)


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
int eval_maybe_quiet(Interp* interp, const char* script, bool quiet) {
  if (quiet) interp->sw.quiet = true;
  int code = eval(interp, script, false);
  if (quiet) interp->sw.quiet = false;
  return code;
}

// ---- catch -----------------------------------------------------------------

int cmd_catch(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  const char* var_name = nullptr;
  bool quiet = false;
  if (argc >= 3) {
    var_name = argv[2];
    set_var(interp, var_name, "");
  }
  for (int i = 2; i < argc; i++)
    if (strcmp(argv[i], "-quiet") == 0) quiet = true;
  reset_error_vars(interp);
  // Every code stops here, exit included: a trapped exit does not end the
  // run, so it must not decide the process status either.
  int saved_status = interp->exit_status;
  int code = eval_maybe_quiet(interp, argv[1], quiet);
  interp->exit_status = saved_status;
  std::string kept = interp->result;
  if (code != RC_OK) {
    if (Var* msg = get_var(interp, "::errorMsg", -1)) {
      kept = msg->value;
      if (var_name) set_var(interp, var_name, kept.empty() ? "catch: Exception trapped setting variable arg" : kept);
    } else if (var_name) {
      set_var(interp, var_name, "catch: Exception accessing errorMsg");
    }
  } else if (var_name && !kept.empty()) {
    set_var(interp, var_name, kept);
  }
  set_result_int(interp, code);
  return RC_OK;
}

// ---- try -------------------------------------------------------------------

int cmd_try(Interp* interp, int argc, char** argv, void*) {
  if (argc < 4) return arg_check(interp, argc, argv);
  if (strcmp(argv[2], "catch") != 0) {
    report_error(interp, "%s: Error: Syntax is: try {code} catch {code} at level %i in %s\r\n", argv[0], LVL);
    return RC_ERROR;
  }
  bool quiet = false;
  for (int i = 4; i < argc; i++)
    if (strcmp(argv[i], "-quiet") == 0) quiet = true;
  reset_error_vars(interp);
  int code = eval_maybe_quiet(interp, argv[1], quiet);
  if (code != RC_ERROR && code != RC_STOP) return code;
  return eval_maybe_quiet(interp, argv[3], quiet);
}

// ---- error -----------------------------------------------------------------

int cmd_error(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  int code = RC_ERROR;
  set_var(interp, "::errorMsg", argv[1]);
  if (argc >= 3) set_var(interp, "::errorInfo", argv[2]);
  if (argc >= 4) {
    set_var(interp, "::errorCode", argv[3]);
    code = read_code(argv[3]);
  }
  if (argc >= 5) set_var(interp, "::errorLine", argv[4]);
  set_result(interp, argv[1]);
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

int run_rvalue(Interp* interp, std::string& rvalue) {
  return eval_words(interp, WordArray("eval", rvalue));
}

int cmd_assert(Interp* interp, int argc, char** argv, void*) {
  if (interp->sw.ndebug) return RC_OK;
  if (argc < 2) return arg_check(interp, argc, argv);
  AssertOpts o;
  int taken = 0;  // option words and their values
  for (int i = 2; i < argc; i++) {
    const char* w = argv[i];
    if (!strcmp(w, "-var") || !strcmp(w, "-line")) {
      taken++;
      if (i + 1 < argc) {
        i++;
        taken++;
        if (w[1] == 'v') {
          o.var = argv[i];
        } else {
          o.has_line = true;
          o.line = static_cast<long>(read_decimal(argv[i]));
        }
      }
    } else if (!strcmp(w, "-v")) {
      o.verbose = true, taken++;
    } else if (!strcmp(w, "-crlf")) {
      o.crlf = true, taken++;
    } else if (!strcmp(w, "-trace")) {
      o.trace = true, taken++;
    } else if (!strcmp(w, "-unescape")) {
      o.unescape = true, taken++;
    } else if (!strcmp(w, "-debug")) {
      o.debug = true, taken++;
    }
  }
  bool rvalue_given = argc - 1 - taken >= 2;
  if (o.debug) {
    con::set_attribute(0x0B);
    for (int i = 0; i < argc; i++) con::write(strprintf("assert %i: '%.30s'...\r\n", i, argv[i]));
    con::reset_colour();
  }
  std::string lvalue = argv[1];
  if (o.unescape) unescape(lvalue);
  if (o.trace) {
    con::write(strprintf("assert trace: lvalue '%.40s'...\r\n", lvalue.c_str()));
    con::write(strprintf("assert trace: setting var '%.40s'... to lvalue\r\n", o.var.c_str()));
  }
  if (Var* existing = get_var(interp, o.var, -1)) {
    report_error(interp,
                 existing->is_const ? "%s: Local constant '%s' already exists at level %i in %s\r\n"
                                    : "%s: Local variable '%s' already exists at level %i in %s\r\n",
                 argv[0], o.var.c_str(), LVL);
    return RC_ERROR;
  }
  if (set_var(interp, o.var, lvalue) != 0) {
    report_error(interp, "%s: Failed to set local variable '%s' at level %i in %s\r\n", argv[0], o.var.c_str(), LVL);
    return RC_ERROR;
  }
  std::string rvalue = rvalue_given ? argv[2] : "!= $_ 0";
  if (o.unescape) unescape(rvalue);
  if (o.trace) con::write(strprintf("assert trace: rvalue '%.40s'...\r\n", rvalue.c_str()));
  std::string shown_rvalue = rvalue;  // the evaluation may be handed the buffer
  int code = run_rvalue(interp, rvalue);
  if (o.crlf) con::write("\r\n");
  if (code != RC_OK) {
    if (!remove_temp_var(interp, o.var)) {
      report_error(interp, "assert: Failed to unset temporary variable '%s' at level %i in %s\r\n", o.var.c_str(),
                   LVL);
      return RC_ERROR;
    }
    // Word 2 names what failed; with the default comparison there may be no
    // word 2, and the comparison itself is shown instead.
    std::string text = "assert: Failed to evaluate '";
    text += argc > 2 ? argv[2] : shown_rvalue.c_str();
    text += "'";
    if (o.has_line) text += " at line " + std::to_string(o.line);
    text += "\n";
    report_error_text(interp, text);
    return RC_ERROR;
  }
  bool pass = interp->result == "1";
  if (!remove_temp_var(interp, o.var)) {
    report_error(interp, "assert: Failed to unset temporary var '%s' at level %i in %s\r\n", o.var.c_str(), LVL);
    return RC_ERROR;
  }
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
    con::write(strprintf("%s: Line %li: Assertion failed: '%s' != '%s'\r\n", argv[0], o.line, argv[1],
                         shown_rvalue.c_str()));
  else
    con::write(strprintf("%s: Assertion failed: '%s' != '%s'\r\n", argv[0], argv[1], shown_rvalue.c_str()));
  con::reset_colour();
  return RC_ERROR;
}

// ---- result ----------------------------------------------------------------

int cmd_result(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) {
    const char* name = code_name_plain(interp->subst_code);
    if (!*name) {
      report_error(interp, "%s: Unknown error code %li at level %i in %s\r\n", argv[0], (long)interp->subst_code,
                   LVL);
      set_result(interp, "");
      return RC_ERROR;
    }
    set_result(interp, name);
    return RC_OK;
  }
  if (strcmp(argv[1], "-code") != 0) {
    report_error(interp, "%s: Unknown option '%s' at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  set_result_int(interp, interp->subst_code);
  return RC_OK;
}

// ---- exit, die, stop -------------------------------------------------------

int cmd_exit(Interp* interp, int argc, char** argv, void*) {
  if (argc >= 2) {
    set_result(interp, argv[1]);
    request_exit_status(interp, argv[1]);
  } else {
    request_exit_status(interp, "0");
  }
  return RC_EXIT;
}

int cmd_die(Interp* interp, int argc, char** argv, void*) {
  if (argc >= 2) {
    std::string message = argv[1];
    unescape(message);
    message += "\r\n";
    con::write(message);
  }
  std::string_view status = "0";
  for (int i = 2; i + 1 < argc; i++) {
    if (strcmp(argv[i], "-code") == 0) {
      set_result(interp, argv[i + 1]);
      status = argv[i + 1];
    }
  }
  request_exit_status(interp, status);
  con::reset_colour();
  con::flush();
  return RC_EXIT;
}

int cmd_stop(Interp* interp, int, char**, void*) {
  interp->stop_from_arg_check = false;
  return RC_STOP;
}

// ---- halt, resume ----------------------------------------------------------

// One handler for both: the command word says which (a leading "::" names
// the same command).
int cmd_halt_resume(Interp* interp, int, char** argv, void*) {
  const char* name = argv[0];
  if (name[0] == ':' && name[1] == ':') name += 2;
  if (strcasecmp(name, "halt") == 0) {
    if (interp->sw.breakpoint) interp->sw.single_step = true;
  } else if (strcasecmp(name, "resume") == 0) {
    interp->sw.single_step = false;
  }
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"catch", cmd_catch},   {"try", cmd_try},   {"error", cmd_error}, {"assert", cmd_assert},
    {"result", cmd_result}, {"exit", cmd_exit}, {"die", cmd_die},     {"stop", cmd_stop},
    {"halt", cmd_halt_resume}, {"resume", cmd_halt_resume},
};

}  // namespace

NUVEX_FAMILY(kFamilyErrorCmds, kDefs);
