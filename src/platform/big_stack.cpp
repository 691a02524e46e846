#include "platform/big_stack.h"

#include <pthread.h>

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
  pthread_join(thread, nullptr);
  return job.answer;
}
