// The limits a host can put on an interpreter: an evaluation budget that
// ends runaway loops (each loop around a spent budget ends too), and a ban
// on outside programs, however they are reached.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "interp/eval.h"
#include "interp/vars.h"
#include "session/session.h"

namespace {

// The tests evaluate script text in new interpreters and judge it by the return code and by
// variables read back as text. Limits are fields of the interpreter, set before eval_global is
// called. A variable that does not exist reads as "<unset>", so a missing errorMsg fails the
// search for its text instead of dereferencing null.
std::string var_text(Interp* interp, const char* name) {
  Var* v = get_var(interp, name, 0);
  return v ? std::string(v->value.str()) : std::string("<unset>");
}

TEST(EvalLimits, SpentBudgetEndsEveryLoop) {
  // In the second and third rows a catch swallows the error inside a loop, so the script ends only
  // if the budget stays spent for what runs outside the catch.
  const char* loops[] = {
      "while {+ 0 1} {}",
      "set i 0\nwhile 1 {catch {while {+ 0 1} {set i [+ $i 1]}}}",
      "proc f {} {while {+ 0 1} {catch {f}}}\nf",
      "for {} {+ 0 1} {} {}",
      "foreach x {1 2 3} {while {+ 0 1} {}}",
  };
  for (const char* script : loops) {
    Interp* interp = session_create_empty();
    interp->sw.error_echo = false;
    interp->eval_budget = 500;
    EXPECT_EQ(eval_global(interp, script), RC_ERROR) << script;
    EXPECT_EQ(interp->eval_budget, 0) << script;
    EXPECT_NE(var_text(interp, "errorMsg").find("Step limit reached"), std::string::npos) << script;
    interp_destroy(interp);
    delete interp;
  }
}

TEST(EvalLimits, NoBudgetMeansNoLimit) {
  Interp* interp = session_create_empty();
  EXPECT_EQ(eval_global(interp, "set i 0\nwhile {< $i 30000} {set i [+ $i 1]}"), RC_OK);
  EXPECT_EQ(var_text(interp, "i"), "30000");
  interp_destroy(interp);
  delete interp;
}

TEST(EvalLimits, OutsideProgramsRefused) {
  const char* scripts[] = {
      "exec touch refused.tmp",
      "option autoexec on\ntouch refused.tmp",
  };
  for (const char* script : scripts) {
    Interp* interp = session_create_empty();
    interp->sw.error_echo = false;
    interp->no_outside_programs = true;
    EXPECT_EQ(eval_global(interp, script), RC_ERROR) << script;
    EXPECT_NE(var_text(interp, "errorMsg").find("Outside programs may not run here"), std::string::npos) << script;
    // access returns nonzero when the file is absent from the working directory, which shows that
    // the program never ran; a file left there earlier would fail this check too.
    EXPECT_NE(access("refused.tmp", F_OK), 0) << script;
    interp_destroy(interp);
    delete interp;
  }
}

}  // namespace
