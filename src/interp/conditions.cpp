// Condition evaluation for the flow-control commands.
#include "interp/conditions.h"

#include <string>

#include "interp/errors.h"
#include "interp/eval.h"
#include "interp/vars.h"

int expr_condition(Interp* interp, const char* cmd, std::string_view expression, std::optional<std::string>* value) {
  value->reset();
  if (!interp->hooks.expr_condition) {
    fail(interp, "%s: Expression engine not available to evaluate '%.*s'", cmd, static_cast<int>(expression.size()),
         expression.data());
    return RC_ERROR;
  }
  return interp->hooks.expr_condition(interp, expression, value);
}

int eval_condition(Interp* interp, const char* cmd, std::string_view condition, std::optional<std::string>* value) {
  if (interp->sw.expression) return expr_condition(interp, cmd, condition, value);
  // An empty script leaves the result alone; clear it so an empty condition
  // tests the empty text rather than whatever ran before.
  interp->result.clear();
  int code = eval(interp, condition);
  *value = interp->result;
  return code;
}
