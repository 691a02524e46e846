#include "platform/window_link.h"

#include <dlfcn.h>

namespace {

// The layer once a plug-in has loaded it. The handle taken here keeps it
// loaded for the rest of the process (unloading the plug-in must not leave
// a dangling entry point); like the library itself it is the process's.
using PumpFn = int (*)();
PumpFn g_pump = nullptr;

}  // namespace

int window_pump_messages() {
  if (!g_pump) {
    // RTLD_NOLOAD: only a layer some plug-in already brought in is taken.
    void* handle = dlopen("libnuvex_window.so", RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return 0;
    g_pump = reinterpret_cast<PumpFn>(dlsym(handle, "nvxw_pump_messages"));
    if (!g_pump) {
      dlclose(handle);
      return 0;
    }
  }
  return g_pump();
}
