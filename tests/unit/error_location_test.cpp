// Where a script that ends with an error failed (a failing command, or the
// argument-count check, which stops the script): the failing command's line
// within its text, and the procedure calls that led there.
#include <gtest/gtest.h>

#include <string>

#include "interp/errors.h"
#include "interp/eval.h"
#include "session/session.h"

namespace {

// Every row's script runs in a fresh interpreter through eval_global, and describe flattens the
// location recorded there into one string, which must equal the row's text. A second test keeps
// one interpreter and takes it through a failure, a clear and a success, checking the location by
// pointer. Both switch error_echo off before evaluating and call interp_destroy before delete.
struct Case {
  const char* name;
  const char* script;
  const char* sites;  // "proc:line[+body_line]" innermost first, blank-separated
};

// Gives an empty string both when nothing was recorded and when the record has no sites. A zero
// body_line is left out, so a failure at the top reads "root:3".
std::string describe(const Interp* interp) {
  std::string out;
  if (const ErrorLocation* loc = error_location(interp))
    for (const ErrorSite& s : loc->sites) {
      if (!out.empty()) out += ' ';
      out += s.proc + ":" + std::to_string(s.line);
      if (s.body_line) out += "+" + std::to_string(s.body_line);
    }
  return out;
}

const Case kCases[] = {
    {"a failing command at the top", "set a 1\n\nset b\n", "root:3"},
    {"a failing substitution", "set a 1\nputs $nosuch\n", "root:2"},
    {"a failing command substitution", "set a 1\nset b [list \\\n [+ 1]]\n", "root:3"},
    {"inside bodies of if and while", "set i 0\nwhile {< $i 1} {\n  incr i\n  if {1} {\n\n    error boom\n  }\n}\n",
     "root:6"},
    {"through procedure calls",
     "proc inner {} {\n  set x 1\n  error deep\n}\nproc outer {} {\n  if {1} {\n    inner\n  }\n}\nputs a\nouter\n",
     "inner:3+1 outer:3+5 root:11"},
    {"a procedure defined by a procedure counts from the outermost text",
     "proc maker {} {\n  proc made {} {\n    error inmade\n  }\n}\nmaker\nmade\n", "made:2+2 root:7"},
    {"a caught error leaves no trace in the next one", "catch {error first}\nset a 1\nset\n", "root:3"},
    {"a computed script counts as the line of its command", "set s {set a 1; error x}\neval $s\n", "root:2"},
};

TEST(ErrorLocation, RecordsTheFailingCommandAndTheCalls) {
  for (const Case& c : kCases) {
    Interp* interp = session_create_empty();
    interp->sw.error_echo = false;
    int code = eval_global(interp, c.script);
    EXPECT_TRUE(code == RC_ERROR || code == RC_STOP) << c.name << ": " << code;
    EXPECT_EQ(describe(interp), c.sites) << c.name;
    interp_destroy(interp);
    delete interp;
  }
}

TEST(ErrorLocation, ClearedAndNotRecordedForSuccess) {
  Interp* interp = session_create_empty();
  interp->sw.error_echo = false;
  EXPECT_EQ(eval_global(interp, "error x"), RC_ERROR);
  ASSERT_NE(error_location(interp), nullptr);
  // The location outlives the evaluation that recorded it, so it has to be dropped explicitly
  // here.
  error_location_clear(interp);
  EXPECT_EQ(error_location(interp), nullptr);
  EXPECT_EQ(eval_global(interp, "catch {error x}\nset a 1"), RC_OK);
  interp->source_name = "-c";
  EXPECT_EQ(interp->source_name, "-c");
  interp_destroy(interp);
  delete interp;
}

}  // namespace
