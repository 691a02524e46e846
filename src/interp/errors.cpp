#include "interp/errors.h"

#include <strings.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <vector>

#include "interp/eval.h"
#include "interp/help_file.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "support/ascii.h"

const char* const kValidationTexts[7] = {
    "Mismatched double quotes", "{} brace mismatch", "[] bracket mismatch", "() bracket mismatch",
    "Empty return string",      "Unhandled error",   "Unknown error"};

namespace {

// The error number is the index, so the order is fixed. A new entry also needs the upper bound in
// set_error_code raised.
const char* const kErrorCodeTexts[8] = {"No error",
                                        "Syntax error",
                                        "Expected integer",
                                        "Stack overflow",
                                        "Error calling Velement",
                                        "Memory allocation",
                                        "Can't unset a struct member",
                                        "Error"};

// Indexed by result code. The bounds 8 and 9 in the functions below must change with the size of
// this table.
const char* const kCodeNames[9] = {"ok", "error", "return", "break", "continue", "exit", "stop", "goto", "defined"};

constexpr size_t kReportLimit = 1024;

void pad_to_79(size_t used) {
  // The test also guards the subtraction: both sides are unsigned, so a longer line would wrap to
  // a huge count.
  if (used < 79) con::write(std::string(79 - used, ' '));
}

// Run the script's on_error command; false when it faulted (never here: code
// faults are not caught as exceptions, so this only reports the call).
void run_on_error(Interp* interp, Cmd* cmd) {
  interp->sw.in_on_error = true;
  WordArray words("on_error");
  call_handler(interp, cmd, words);
  interp->sw.in_on_error = false;
}

}  // namespace

// Returns 0 when on_error took the report or is still running, and 1 when the report was printed
// or silenced by the quiet switch.
int report_error_text(Interp* interp, std::string_view text) {
  long saved_checkpoint = interp->checkpoint;
  interp->last_report_printed = false;
  if (interp->sw.in_on_error) return 0;
  if (text.size() > kReportLimit - 1) text = text.substr(0, kReportLimit - 1);
  if (interp && !text.empty() && !interp->storing_error_msg) {
    // A ::errorMsg that cannot hold text (the script made it an array, say)
    // makes the setter report; that report must not try to store again.
    interp->storing_error_msg = true;
    set_var(interp, "::errorMsg", text);
    interp->storing_error_msg = false;
  }
  // Quiet covers one report only: it is cleared here, and the next error is shown again. The
  // message has already been stored in ::errorMsg.
  if (interp->sw.quiet) {
    interp->sw.quiet = false;
    return 1;
  }
  if (interp) {
    if (Cmd* cmd = get_command(interp, "on_error")) {
      run_on_error(interp, cmd);
      return 0;
    }
  }
  con::show_window();
  if (interp->sw.single_step || interp->sw.debug || interp->sw.error_echo) {
    if (interp->sw.single_step) {
      con::set_attribute(0xE0);
      con::write("Breakpoint ");
    } else if (interp->sw.stacktrace) {
      con::set_attribute(0x4F);
      con::write("Error: ");
    } else {
      con::set_attribute(0x07);
    }
    if (interp->sw.error_echo) {
      interp->last_report_printed = true;
      // The line end is taken off and written again after the colour reset, so that the coloured
      // background does not run into the next row.
      if (!text.empty() && text.back() == '\n') {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        con::write(text);
        con::write(" ");
        con::reset_colour();
        con::write("\r\n");
      } else {
        con::write(text);
        con::write(" ");
        con::reset_colour();
      }
    }
  }
  if (interp->sw.stacktrace) {
    con::write("\r\n");
    // The newest call is last in the stack, so counting down prints it first, marked "At:". With
    // an empty stack the loop does not run.
    for (size_t n = interp->call_stack.size(); n-- > 0;) {
      std::string entry = interp->call_stack[n];
      while (!entry.empty() && strchr("\r\n\t ", entry.back())) entry.pop_back();
      bool top = n + 1 == interp->call_stack.size();
      con::set_attribute(top ? 0x0E : 0x06);
      con::write(top ? "   At:" : "   In:");
      con::reset_colour();
      std::string line = " " + entry;
      con::write(line);
      // The 6 is the width of "   At:" or "   In:". An entry of 20 bytes gives a line of 21, so 27
      // columns are used and 52 blanks follow.
      pad_to_79(6 + line.size());
      con::write("\r\n");
    }
  }
  con::reset_colour();
  con::flush();
  interp->checkpoint = saved_checkpoint;
  return 1;
}

int report_error(Interp* interp, const char* format, ...) {
  char small[256];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) return report_error_text(interp, "");
  // A length of 256 does not fit, since the closing zero needs a byte too. Longer text is
  // formatted again into a string of exactly the measured size, with va_start repeated because the
  // first pass used up the list.
  if (static_cast<size_t>(n) < sizeof small) return report_error_text(interp, std::string_view(small, n));
  std::string text(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, format);
  vsnprintf(text.data(), text.size(), format, ap);
  va_end(ap);
  text.resize(static_cast<size_t>(n));
  return report_error_text(interp, text);
}

namespace {

void append_location(Interp* interp, std::string& text) {
  char tail[64];
  int n = snprintf(tail, sizeof tail, " at level %i in ", cur_level(interp));
  text.append(tail, n > 0 ? static_cast<size_t>(n) : 0);
  text += proc_name(interp);
  text += "\r\n";
}

}  // namespace

int fail_text(Interp* interp, std::string_view message) {
  std::string text(message);
  append_location(interp, text);
  report_error_text(interp, text);
  return RC_ERROR;
}

int fail(Interp* interp, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char small[512];
  int n = vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  std::string text;
  if (n > 0 && static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    va_start(ap, format);
    vsnprintf(text.data(), text.size(), format, ap);
    va_end(ap);
    text.resize(static_cast<size_t>(n));
  }
  append_location(interp, text);
  report_error_text(interp, text);
  return RC_ERROR;
}

int report_too_long(Interp* interp, const char* cmd) {
  fail(interp, "%s: Value would exceed %zu bytes", cmd, kMaxValueLength);
  return RC_ERROR;
}

void set_error_code(Interp* interp, int number, const char* text) {
  // An unknown number changes neither variable and prints nothing.
  if (number < 0 || number > 7) return;
  if ((interp->sw.debug || interp->sw.error_echo) && text) {
    std::string line = std::string(text) + ": " + kErrorCodeTexts[number] + "\r\n";
    con::write(line);
  }
  set_var(interp, "::errorCode", std::to_string(number));
  set_var(interp, "::errorMsg", kErrorCodeTexts[number]);
}

// More than a lookup: a valid code is also stored in ::errorCode. Use code_name_plain where the
// script's variables must stay as they are.
const char* code_name(Interp* interp, int code) {
  if (code < 0 || code > 8) return "Unhandled error";
  set_var(interp, "::errorCode", std::to_string(code));
  return kCodeNames[code];
}

const char* code_name_plain(int code) { return code >= 0 && code <= 8 ? kCodeNames[code] : ""; }

bool parse_code(std::string_view word, int* code) {
  for (int i = 0; i < 9; i++) {
    // The sizes are compared first because the word need not end in a zero byte and a mere prefix
    // must not match. "Break" gives 3, "br" does not match.
    if (word.size() == strlen(kCodeNames[i]) && strncasecmp(word.data(), kCodeNames[i], word.size()) == 0) {
      *code = i;
      return true;
    }
  }
  if (word.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (word[0] == '-' || word[0] == '+') {
    neg = word[0] == '-';
    i = 1;
  }
  if (i == word.size()) return false;
  long long v = 0;
  for (; i < word.size(); i++) {
    if (word[i] < '0' || word[i] > '9') return false;
    v = v * 10 + (word[i] - '0');
    // Checking after each digit keeps v small enough that the next multiplication cannot overflow.
    // 2147483647 passes and 2147483648 fails, with either sign; on failure *code is left alone.
    if (v > 0x7fffffffLL) return false;
  }
  *code = static_cast<int>(neg ? -v : v);
  return true;
}

int arg_check(Interp* interp, Words args) {
  con::reset_colour();
  const int argc = args.size();
  if (argc >= 2) {
    std::string_view last = args[argc - 1];
    if (last == "/?" || ascii_iequal(last, "--help")) {
      WordArray words("help", args[0].str());
      return cmd_help(interp, words, nullptr);
    }
  }
  if (argc < 1) return RC_ERROR;
  std::string out;
  char line[160];
  snprintf(line, sizeof line, "Wrong number of args (%i) for '%.50s' in ", argc, args.c(0));
  out += line;
  out += proc_name(interp);
  out += "\r\n\r\nArg\tValue\r\n";
  for (int i = 0; i < argc; i++) {
    // A word is shown up to its first NUL byte, as a C text would be.
    std::string_view w = args[i];
    w = w.substr(0, std::min(w.find('\0'), w.size()));
    snprintf(line, sizeof line, w.size() >= 30 ? "%i:\t%-.50s...\r\n" : "%i:\t%-.50s\r\n", i, args.c(i));
    out += line;
  }
  out += "\r\nArguments may need enclosing [] {} or \"\". Try: help ";
  out += args.c(0);
  out += "\r\n";
  con::write(out);
  con::flush();
  set_var(interp, "::errorCode", "6");
  set_var(interp, "::errorMsg", "Wrong number of arguments");
  interp->stop_from_arg_check = true;
  return RC_STOP;
}

// Prints only with error_echo or debug on, and leaves ::errorMsg and ::errorCode alone. The detail
// is written separately, so the size of the line buffer does not limit it.
void exception_report(Interp* interp, const char* where, const char* detail) {
  if (!(interp->sw.error_echo || interp->sw.debug)) return;
  con::set_attribute(0x0C);
  char line[200];
  snprintf(line, sizeof line, "\r\nException in '%.120s' at line %li", where, interp->checkpoint);
  con::write(line);
  if (detail) {
    con::write(" (");
    con::write(detail);
    con::write(")");
  }
  con::reset_colour();
  con::write("\r\n");
  con::flush();
}

// The pointer leads into the interpreter, so its contents change with later errors and are emptied
// by error_location_clear. Copy what must be kept.
const ErrorLocation* error_location(const Interp* interp) {
  return interp->error_location.sites.empty() ? nullptr : &interp->error_location;
}

void error_location_clear(Interp* interp) { interp->error_location = ErrorLocation(); }
