#include "platform/big_stack.h"

#include <pthread.h>
#include <signal.h>

#include <initializer_list>

namespace {

struct Job {
  int (*fn)(void*);
  void* arg;
  int answer;
};

void* trampoline(void* p) {
  Job* job = static_cast<Job*>(p);
  job->answer = job->fn(job->arg);
  return nullptr;
}

}  // namespace

int run_on_big_stack(int (*fn)(void*), void* arg, unsigned long bytes) {
  Job job{fn, arg, 0};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0) return fn(arg);
  bool ok = pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_create(&thread, &attr, trampoline, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return fn(arg);
  // Signals sent to the process (Ctrl-C, a resized terminal, a request to
  // end) go to the thread doing the work, so its handlers see them and its
  // waiting calls are interrupted; this thread only waits.
  sigset_t async;
  sigemptyset(&async);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT}) sigaddset(&async, sig);
  pthread_sigmask(SIG_BLOCK, &async, nullptr);
  pthread_join(thread, nullptr);
  return job.answer;
}
