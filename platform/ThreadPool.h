#pragma once
// One small pool of worker threads for the quick roads, kept for the program's life and idle
// between uses. The program still behaves as one thread: a caller hands the pool a set of
// tasks and waits for all of them inside its own call, so no task outlives the operation
// that started it, and nothing else runs meanwhile.

#include <utility>

// The thread count the quick roads use (ThreadSetting.h), read from the environment at the
// first call. 1 means the single-thread roads.
int ThreadCount();
// Sets the count (clamped to 1 .. 64), for tests that compare results across counts.
void SetThreadCount(int count);
// Back to program start: the count from the environment again. Workers already started stay,
// idle.
void ResetThreadCount();

// Runs task(context, i) for i = 0 .. tasks - 1 on at most ThreadCount() threads, the caller
// being one of them, and returns when every task has finished. Each worker computes with the
// caller's floating-point settings (x87 control word and SSE control and status register).
// Tasks are taken in index order but may finish in any order; when tasks throw, every task
// still runs to its end and the exception of the lowest-numbered one is rethrown here. A call
// from inside a task of a job on the pool runs its tasks on the calling thread, in order.
// At most maxThreads threads take part (the caller counts as one). In a child process made
// by fork, whose workers stayed behind, every call runs its tasks on the caller.
void RunTasks(int tasks, void (*task)(void* context, int index), void* context,
              int maxThreads = 64);

// RunTasks with a callable f(int index).
template <typename F>
void ParallelFor(int tasks, F&& f, int maxThreads = 64) {
  using TFunction = std::remove_reference_t<F>;
  RunTasks(
      tasks, [](void* context, int index) { (*static_cast<TFunction*>(context))(index); },
      const_cast<void*>(static_cast<const void*>(&f)), maxThreads);
}

// The parts of [0, total) for part i of parts: contiguous, in order, sizes differing by at
// most one.
inline std::pair<long long, long long> PartRange(long long total, int parts, int i) {
  const long long base = total / parts;
  const long long extra = total % parts;
  const long long begin = base * i + (i < extra ? i : extra);
  return {begin, begin + base + (i < extra ? 1 : 0)};
}
