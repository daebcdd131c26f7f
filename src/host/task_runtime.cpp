/*
 * Runs posted jobs on pools of detached threads, each pool with one first-in, first-out queue
 * behind a mutex and a condition variable. TaskRuntime maps tasks and blocking lanes to such
 * pools.
 */
#include "host/task_runtime.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace nuvra {

ThreadPool::ThreadPool(std::size_t threads, int niceness) : shared_(std::make_shared<Shared>()) {
  for (std::size_t i = 0; i < threads; ++i) {
    // Each thread holds its own reference to the shared state, so the queue and mutex outlive the
    // ThreadPool object.
    std::thread([s = shared_, niceness] {
      // Linux gives each thread its own nice value; a failure leaves it at the program's.
      if (niceness > 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(s->mu);
          // The condition also covers spurious wake-ups and jobs posted before this thread began
          // to wait.
          s->cv.wait(lock, [&] { return !s->jobs.empty(); });
          job = std::move(s->jobs.front());
          s->jobs.pop_front();
        }
        // Runs with the lock released, so other threads can take jobs and a job can itself post.
        job();
      }
    }).detach();
  }
}

void ThreadPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(shared_->mu);
    shared_->jobs.push_back(std::move(job));
  }
  shared_->cv.notify_one();
}

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t blocking) : workers_(workers), blocking_(blocking) {}

std::size_t TaskRuntime::picture_threads() {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // 8 cores give 6 threads, 3 or fewer give 1; an unknown count (0) is taken as 1 core.
  return std::max<std::size_t>(1, cores - std::min<std::size_t>(cores - 1, 2));
}

TaskRuntime& TaskRuntime::global() {
  static TaskRuntime* rt = [] {
    // An unknown core count becomes 2, and 16 cores are capped at 8 workers.
    std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
    return new TaskRuntime(std::min<std::size_t>(cores, 8), 32);
  }();
  return *rt;
}

}  // namespace nuvra
