// Running the interpreter on a thread with a large stack: every procedure
// level nests the evaluator on the native stack, and the call-level limit,
// not the stack size, must be what stops runaway recursion.
#pragma once

// Run fn(arg) on a thread with a stack of `bytes` and wait for it; returns
// fn's answer (or runs it directly when no such thread can be made).
int run_on_big_stack(int (*fn)(void*), void* arg, unsigned long bytes = 1024ul << 20);
