// The expression commands: expr, calc and explain. Also installs the
// expression engine as the evaluator of flow-control conditions in
// expression mode.
#include "expr/expr.h"

#include <string>

#include "interp/conditions.h"
#include "interp/errors.h"
#include "interp/eval.h"
#include "support/pair_list.h"

namespace {

// Conditions in expression mode go through the direct evaluator.
void install_expr_hooks(Interp* interp) { interp->hooks.expr_condition = expr_evaluate; }

// The words after word 0 joined with blanks; with braces_for_empty an empty
// word stands as "{}".
std::string join_args(Words args, bool braces_for_empty) {
  std::string text;
  for (int i = 1; i < args.size(); i++) {
    if (i > 1) text += ' ';
    if (braces_for_empty && args[i].empty()) {
      text += "{}";
    } else {
      text += args.view(i);
    }
  }
  return text;
}

int report_group_failure(Interp* interp, const char* cmd, int rc, std::string_view text) {
  std::string t(text);
  if (rc == GROUP_IMPROPER_SIGNS) return fail(interp, "%s: Improper combination of + or - in '%s'", cmd, t.c_str());
  return fail(interp, "%s: Failed to decompose expression '%s'", cmd, t.c_str());
}

// expr arg ?arg ...?
// A single word is the expression as it stands: a literal word of a script
// is the script's own text, so the expression engine finds its compiled form
// by the text's address on every run.
int cmd_expr(Interp* interp, Words args, void*) {
  std::string joined;
  std::string_view text;
  if (args.size() == 2 && !args[1].empty()) {
    text = args.view(1);
  } else {
    joined = join_args(args, true);
    text = joined;
  }
  ExprValue value;
  int group_rc;
  int code = expr_command_evaluate(interp, text, &value, &group_rc);
  if (group_rc != GROUP_OK) return report_group_failure(interp, args.c(0), group_rc, text);
  if ((code == RC_OK || code == RC_RETURN) && value.has) {
    if (!value.text.empty()) set_result(interp, value.text);
    return code;
  }
  set_result(interp, "Error found in expr. Check expression arguments");
  return RC_ERROR;
}

// A translation wholly enclosed in one pair of brackets is run as the
// command inside them, so its result is the operator's result rather than a
// command named by it.
std::string_view unbracket(std::string_view t) {
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return t;
  int depth = 0;
  for (size_t i = 0; i < t.size(); i++) {
    char c = t[i];
    if (c == '\\') {
      i++;
    } else if (c == '[') {
      depth++;
    } else if (c == ']') {
      if (--depth == 0 && i + 1 < t.size()) return t;
    }
  }
  return t.substr(1, t.size() - 2);
}

// calc arg ?arg ...?
// Without an expression calc does nothing (no argument-count report).
int cmd_calc(Interp* interp, Words args, void*) {
  if (args.size() < 2) return RC_OK;
  std::string text;
  for (int i = 1; i < args.size(); i++) text += args.view(i);
  // Commas between values become blanks; those inside parentheses separate
  // the arguments of a function call and stay.
  int depth = 0;
  for (char& c : text) {
    if (c == '(') {
      depth++;
    } else if (c == ')') {
      depth--;
    } else if (c == ',' && depth <= 0) {
      c = ' ';
    }
  }
  std::string prefix;
  int rc = compile_calc(interp, text, &prefix);
  if (rc == GROUP_IMPROPER_SIGNS) {
    report_error(interp, "%s: (Runtime) Improper combination of + or - in '%s'\r\n", args.c(0), text.c_str());
    return RC_ERROR;
  }
  if (rc != GROUP_OK) {
    report_error(interp, "%s: (Runtime) Failed to decompose expression '%s'\r\n", args.c(0), text.c_str());
    return RC_ERROR;
  }
  interp->result.clear();
  return eval(interp, unbracket(prefix));
}

// explain arg ?arg ...?
int cmd_explain(Interp* interp, Words args, void*) {
  std::string text = join_args(args, false);
  std::string grouped = text;
  int rc = group_expression(&grouped);
  if (rc != GROUP_OK) return report_group_failure(interp, args.c(0), rc, text);
  PairList defs;
  defs.set_text("True", "1");
  defs.set_text("False", "0");
  bool saved = interp->expr_fold;
  interp->expr_fold = false;
  std::string prefix;
  int failed = DecomposeExpression(interp, grouped, &prefix, &defs);
  interp->expr_fold = saved;
  // A failed translation is an error without a report of its own (the
  // translator has said what it found) and no translated text.
  if (failed) {
    set_result(interp, "");
    return RC_ERROR;
  }
  set_result(interp, prefix);
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"calc", cmd_calc, 1, kAnyWords, "calc ?expression ...?"},
    {"explain", cmd_explain, 2, kAnyWords, "explain expression ..."},
    {"expr", cmd_expr, 2, kAnyWords, "expr expression ..."},
};

}  // namespace

NUVEX_FAMILY_WITH_HOOKS(kFamilyExpr, kDefs, install_expr_hooks);
