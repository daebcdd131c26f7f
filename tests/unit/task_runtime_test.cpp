#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <future>

#include "host/task_runtime.hpp"

using namespace nuvra;

namespace {

// The nice value of the thread a job of LANE runs on.
int niceness_on(TaskRuntime& runtime, BlockingLane lane) {
  std::promise<int> seen;
  runtime.spawn_blocking(lane, [&seen] {
    errno = 0;
    seen.set_value(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
  });
  return seen.get_future().get();
}

}  // namespace

// Picture copies yield the cores to the window's thread and the web view;
// every other lane keeps the program's own priority.
TEST(TaskRuntimeLanes, PictureCopiesRunBelowThePrograms) {
  TaskRuntime runtime{1, 1};
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  ASSERT_EQ(errno, 0);
  const std::pair<BlockingLane, int> lanes[] = {
      {BlockingLane::Shared, own},
      {BlockingLane::BoardFile, own},
      {BlockingLane::Pictures, std::min(19, own + 10)},
  };
  for (const auto& [lane, want] : lanes) EXPECT_EQ(niceness_on(runtime, lane), want) << static_cast<int>(lane);
}
