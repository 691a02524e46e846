// Target: the expression engine (grouping, the direct evaluator, functions,
// the prefix translation) on a fresh interpreter with a few variables set.
#include <optional>
#include <string>

#include "expr/expr.h"
#include "fuzz_interp.h"
#include "fuzz_target.h"
#include "interp/vars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Interp* interp = fuzz_interp_new();
  set_var(interp, "i", "7");
  set_var(interp, "x", "-2.5");
  set_var(interp, "s", "abc");
  set_var(interp, "l", "1 2 {3 4}");
  std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> value;
  expr_evaluate(interp, text, &value);
  std::string prefix;
  compile_calc(interp, text, &prefix);
  std::string grouped = text;
  group_expression(&grouped);
  fuzz_interp_free(interp);
  return 0;
}
