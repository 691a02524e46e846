// Error reporting: the one reporter every failure goes through, the error
// variables, the error-code table, the argument-count check and the
// exception report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "interp/interp.h"

// Format and report a failure (at most 1024 bytes are kept). Stores the text
// in ::errorMsg, runs on_error when defined, prints according to the echo
// switches. Returns 1 when reported, 0 when dropped or taken by on_error.
int report_error(Interp* interp, const char* format, ...) __attribute__((format(printf, 2, 3)));
int report_error_text(Interp* interp, std::string_view text);
// Report a failure in the one form every command's messages share: the
// formatted text (usually "NAME: what went wrong"), then " at level %i in
// %s\r\n" with the current level and procedure name. Returns RC_ERROR, so
// a handler writes `return fail(interp, "%s: Invalid argument", name);`.
int fail(Interp* interp, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same with a text made already.
int fail_text(Interp* interp, std::string_view text);
// The failure of a command whose value would grow past kMaxValueLength.
// Returns RC_ERROR.
int report_too_long(Interp* interp, const char* cmd);

// Store an entry of the error-code table (0..7) in ::errorCode/::errorMsg.
void set_error_code(Interp* interp, int number, const char* text);
// Name of a result code; stores the code in ::errorCode for 0..8.
const char* code_name(Interp* interp, int code);
// Name of a result code without touching any variable ("" when unknown).
const char* code_name_plain(int code);
// Parse a result-code name (case-insensitive) or number; false when neither.
bool parse_code(std::string_view word, int* code);

// The argument-count check every command runs on a wrong word count.
// Dispatch runs it from the command's row; a handler calls it only where
// its count rule depends on what the words say.
int arg_check(Interp* interp, Words args);

// "\r\nException in '%s' at line %li" with the checkpoint word.
void exception_report(Interp* interp, const char* where, const char* detail);

// Short texts of script validation, indexed from 0.
extern const char* const kValidationTexts[7];

// ---- where a script failed --------------------------------------------------
// When a script ends with an error (eval/eval_global return RC_ERROR, or
// RC_STOP from the argument-count check), the location recorded for it: its sites, innermost first (see
// ErrorLocation in interp/interp.h), or null when none was recorded. A
// runner prints it with interp->source_name, e.g. "name:LINE: in PROC,
// called from PROC2 at name:LINE2".
const ErrorLocation* error_location(const Interp* interp);
// Forget the recorded location (a runner clears it before each script).
void error_location_clear(Interp* interp);
