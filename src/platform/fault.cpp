#include "platform/fault.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/console.h"

namespace {

const long* g_checkpoint_word = nullptr;

// The sanitizer build leaves faults to the sanitizer, which reports them
// better; the report below is built only without it.
#if !defined(__SANITIZE_ADDRESS__)

void put(const char* s) {
  size_t n = strlen(s);
  while (n > 0) {
    ssize_t w = write(1, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

// Decimal text of a number, without the C library (signal handler).
void put_long(long v) {
  char buf[24];
  int i = sizeof buf;
  buf[--i] = '\0';
  bool neg = v < 0;
  unsigned long u = neg ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    buf[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u && i > 1);
  if (neg) buf[--i] = '-';
  put(buf + i);
}

const char* signal_text(int sig) {
  switch (sig) {
    case SIGSEGV: return "Access violation";
    case SIGBUS: return "Bus error";
    case SIGFPE: return "Arithmetic exception";
    case SIGILL: return "Illegal instruction";
    default: return "Fault";
  }
}

[[maybe_unused]] void on_fault(int sig) {
  con::restore_terminal();
  put("\r\nException in 'nuvexEval' at line ");
  put_long(g_checkpoint_word ? *g_checkpoint_word : 0);
  put(" (");
  put(signal_text(sig));
  put(")\r\n");
  _exit(kFaultExitStatus);
}
#endif

}  // namespace

const long* fault_watch_checkpoint(const long* checkpoint) {
  const long* before = g_checkpoint_word;
  g_checkpoint_word = checkpoint;
  return before;
}

void install_fault_handler(const long* checkpoint) {
  g_checkpoint_word = checkpoint;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own report is worth more than ours.
  return;
#else
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_fault;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  // The interpreter thread's own stack may be what overflowed: report from
  // an alternate stack.
  static char alt[64 * 1024];
  stack_t ss;
  ss.ss_sp = alt;
  ss.ss_size = sizeof alt;
  ss.ss_flags = 0;
  sigaltstack(&ss, nullptr);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
#endif
}
