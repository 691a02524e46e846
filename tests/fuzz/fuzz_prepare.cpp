// Target: script preparation (macro preprocessing with its directives,
// validation and the numeric-literal pass) on a fresh interpreter.
#include <string>

#include "fuzz_interp.h"
#include "fuzz_target.h"
#include "session/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Interp* interp = fuzz_interp_new();
  std::string script(reinterpret_cast<const char*>(data), size);
  session_prepare_script(interp, &script, "fuzz");
  fuzz_interp_free(interp);
  return 0;
}
