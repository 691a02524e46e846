#include "platform/last_error.h"

#include <cerrno>
#include <cstring>

namespace syserr {

namespace {
// Like the Windows thread error code, one per process (there is one thread).
int g_last = 0;
}  // namespace

int last() { return g_last; }
void record(int code) { g_last = code; }
void record_errno() { g_last = errno; }
void clear() { g_last = 0; }
std::string text(int code) { return strerror(code); }

}  // namespace syserr
