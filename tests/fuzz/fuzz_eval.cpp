// Target: the evaluator and every command left in the restricted table, one
// script per input on a fresh interpreter.
#include <string>

#include "fuzz_interp.h"
#include "fuzz_target.h"
#include "interp/eval.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Interp* interp = fuzz_interp_new();
  std::string script(reinterpret_cast<const char*>(data), size);
  eval_global(interp, script);
  fuzz_interp_free(interp);
  return 0;
}
