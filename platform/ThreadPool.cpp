#include "platform/ThreadPool.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define WIRE_HAVE_X87 1
#endif

#include "platform/ThreadSetting.h"

namespace {

constexpr int kMaxThreads = 64;
// How long an idle worker keeps looking for the next job before it sleeps: a redraw hands
// out a few jobs back to back, and waking a sleeping thread costs more than this.
constexpr int kIdleSpins = 20000;

int Count = 0;  // 0 until first read

// In a child made by fork only the forking thread lives on: the pool's workers are not there.
// The child then runs every call's tasks on the caller and, at its exit, waits for none.
std::atomic<bool> lostToFork{false};

// The floating-point settings a worker takes over from the caller.
struct TFloatSettings {
  uint16_t X87Control = 0;
  uint32_t SseControl = 0;
};

TFloatSettings CurrentFloatSettings() {
  TFloatSettings settings;
#ifdef WIRE_HAVE_X87
  asm volatile("fnstcw %0" : "=m"(settings.X87Control));
  settings.SseControl = _mm_getcsr();
#endif
  return settings;
}

void ApplyFloatSettings(const TFloatSettings& settings) {
#ifdef WIRE_HAVE_X87
  asm volatile("fldcw %0" : : "m"(settings.X87Control));
  _mm_setcsr(settings.SseControl);
#else
  (void)settings;
#endif
}

struct TJob {
  void (*Task)(void*, int) = nullptr;
  void* Context = nullptr;
  int Tasks = 0;
  int Helpers = 0;  // workers allowed to join
  TFloatSettings Settings;
  std::atomic<int> NextTask{0};
  std::atomic<int> Joined{0};
  std::atomic<int> Unfinished{0};
  std::vector<std::exception_ptr> Failures;
};

class TPool {
 public:
  TPool() {
    ::pthread_atfork(nullptr, nullptr, [] { lostToFork.store(true, std::memory_order_relaxed); });
  }
  ~TPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  void Run(int tasks, void (*task)(void*, int), void* context, int threads) {
    EnsureWorkers(threads - 1);
    TJob& job = job_;
    {
      // A worker that joined the last job late may still be looking at it.
      std::unique_lock<std::mutex> lock(mutex_);
      left_.wait(lock, [&] { return inJob_ == 0; });
      job.Task = task;
      job.Context = context;
      job.Tasks = tasks;
      job.Helpers = threads - 1;
      job.Settings = CurrentFloatSettings();
      job.NextTask.store(0, std::memory_order_relaxed);
      job.Joined.store(0, std::memory_order_relaxed);
      job.Unfinished.store(tasks, std::memory_order_relaxed);
      job.Failures.assign(static_cast<size_t>(tasks), nullptr);
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    insideTask_ = true;
    Work(job);
    insideTask_ = false;
    // Every task taken; wait for those still running elsewhere. A worker that joins after
    // that finds no task left; the next job waits for it to leave.
    for (int spin = 0; job.Unfinished.load(std::memory_order_acquire) != 0; ++spin) {
      if (spin > kIdleSpins) std::this_thread::yield();
    }
    for (const std::exception_ptr& failure : job.Failures) {
      if (failure) std::rethrow_exception(failure);
    }
  }

  static bool InsideTask() { return insideTask_; }

 private:
  void EnsureWorkers(int count) {
    while (static_cast<int>(workers_.size()) < count) {
      // From the generation before the job that starts it, which it must not miss.
      const uint64_t seen = generation_.load(std::memory_order_acquire);
      workers_.emplace_back([this, seen] { WorkerLoop(seen); });
    }
  }

  static void Work(TJob& job) {
    for (;;) {
      const int index = job.NextTask.fetch_add(1, std::memory_order_relaxed);
      if (index >= job.Tasks) return;
      try {
        job.Task(job.Context, index);
      } catch (...) {
        job.Failures[static_cast<size_t>(index)] = std::current_exception();
      }
      job.Unfinished.fetch_sub(1, std::memory_order_acq_rel);
    }
  }

  void WorkerLoop(uint64_t seen) {
    insideTask_ = true;
    for (;;) {
      // A short spin first: jobs often follow each other closely.
      bool fresh = false;
      for (int spin = 0; spin < kIdleSpins; ++spin) {
        if (generation_.load(std::memory_order_acquire) != seen) {
          fresh = true;
          break;
        }
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
      }
      std::unique_lock<std::mutex> lock(mutex_);
      if (!fresh) {
        wake_.wait(
            lock, [&] { return stopping_ || generation_.load(std::memory_order_acquire) != seen; });
      }
      if (stopping_) return;
      seen = generation_.load(std::memory_order_acquire);
      ++inJob_;
      lock.unlock();
      TJob& job = job_;
      if (job.Joined.fetch_add(1, std::memory_order_relaxed) < job.Helpers) {
        const TFloatSettings own = CurrentFloatSettings();
        ApplyFloatSettings(job.Settings);
        Work(job);
        ApplyFloatSettings(own);
      }
      lock.lock();
      if (--inJob_ == 0) left_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable left_;
  std::atomic<uint64_t> generation_{0};
  int inJob_ = 0;  // workers between taking a job and leaving it (guarded by mutex_)
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  TJob job_;
  static thread_local bool insideTask_;
};

thread_local bool TPool::insideTask_ = false;

// The pool lives until the program's end, where its workers are stopped and joined; a child
// made by fork leaves it alone, since joining the workers it lacks would wait forever.
TPool& Pool() {
  static const struct TOwner {
    TPool* pool = new TPool;
    ~TOwner() {
      if (!lostToFork.load(std::memory_order_relaxed)) delete pool;
    }
  } owner;
  return *owner.pool;
}

}  // namespace

int ThreadCount() {
  if (Count == 0) Count = ThreadCountFromEnvironment();
  return Count;
}

void SetThreadCount(int count) {
  Count = count < 1 ? 1 : (count > kMaxThreads ? kMaxThreads : count);
}

void ResetThreadCount() {
  Count = 0;
}

void RunTasks(int tasks, void (*task)(void* context, int index), void* context, int maxThreads) {
  if (tasks <= 0) return;
  int threads = ThreadCount() < tasks ? ThreadCount() : tasks;
  if (maxThreads < threads) threads = maxThreads;
  if (threads <= 1 || TPool::InsideTask() || lostToFork.load(std::memory_order_relaxed)) {
    std::exception_ptr first;
    for (int i = 0; i < tasks; ++i) {
      try {
        task(context, i);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
    if (first) std::rethrow_exception(first);
    return;
  }
  Pool().Run(tasks, task, context, threads);
}
