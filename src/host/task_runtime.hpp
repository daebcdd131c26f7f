#pragma once
// Worker threads for command tasks and a separate pool for blocking work
// (file I/O, decoding, child processes), so that slow work never occupies the
// threads that start new tasks.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace nuvra {

class ThreadPool {
 public:
  // Threads are detached: work still running when the process ends simply ends with it.
  // `niceness` above 0: the threads yield the cores to the rest of the
  // program (the window's thread, the web view) when both want them.
  explicit ThreadPool(std::size_t threads, int niceness = 0);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  void post(std::function<void()> job);

 private:
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
  };
  std::shared_ptr<Shared> shared_;
};

// Where a task's blocking work runs. The board file has a lane of its own:
// the shared pool can be held for a minute at a time by remote fetches, and a
// save must never wait behind them (the window's close waits for the last one).
// Picture copies have theirs too: a board seen whole asks for hundreds at
// once, which would otherwise hold every shared thread for a second or more.
enum class BlockingLane { Shared, BoardFile, Pictures };

class TaskRuntime {
 public:
  TaskRuntime(std::size_t workers, std::size_t blocking);
  void spawn(std::function<void()> task) { workers_.post(std::move(task)); }
  void spawn_blocking(std::function<void()> work) { blocking_.post(std::move(work)); }
  void spawn_blocking(BlockingLane lane, std::function<void()> work) {
    (lane == BlockingLane::BoardFile ? board_file_ : lane == BlockingLane::Pictures ? pictures_ : blocking_)
        .post(std::move(work));
  }

  // The process-wide runtime, created on first use and never torn down.
  static TaskRuntime& global();

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
  // Board saves and loads take the board lock one at a time anyway; a second
  // thread lets a load or save queue without waiting for a free thread.
  ThreadPool board_file_{2};
  // Decoding is all computing: one thread a core, less the ones the web view
  // draws and runs the page with.
  ThreadPool pictures_{picture_threads(), kPictureNiceness};
  static constexpr int kPictureNiceness = 10;
  static std::size_t picture_threads();
};

}  // namespace nuvra
