#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "board/board_test_support.hpp"
#include "platform/single_instance.hpp"

using namespace nuvra;
using nuvra::platform::InstanceClaim;
namespace fs = std::filesystem;

namespace {

// Asks through SECOND while the default main context (where the first serves)
// runs on this thread, as the app's main loop would.
bool ask_while_serving(const InstanceClaim& second) {
  auto asked = std::async(std::launch::async, [&] { return second.ask_first_to_present(std::chrono::seconds(5)); });
  while (asked.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
  return asked.get();
}

}  // namespace

TEST(SingleInstance, OneClaimPerDataFolderAndLaterStartsReachTheFirst) {
  nuvra::testing::TempDir home;
  const fs::path data = home / "data" / "app.nuvra";
  int presented = 0;

  auto first = std::make_unique<InstanceClaim>(InstanceClaim::claim(data));
  ASSERT_EQ(first->role(), InstanceClaim::Role::First);
  EXPECT_TRUE(fs::is_directory(data)) << "the claim creates the data folder";
  EXPECT_EQ(InstanceClaim::claim(home / "other").role(), InstanceClaim::Role::First) << "another folder is another app";

  first->serve_present_requests([&] { ++presented; });
  InstanceClaim second = InstanceClaim::claim(data);
  ASSERT_EQ(second.role(), InstanceClaim::Role::Second);
  EXPECT_TRUE(ask_while_serving(second));
  EXPECT_EQ(presented, 1);

  // The first ends (its socket file stays behind, as after a crash): the next
  // start takes over the folder and serves in its place.
  first.reset();
  InstanceClaim next = InstanceClaim::claim(data);
  ASSERT_EQ(next.role(), InstanceClaim::Role::First);
  next.serve_present_requests([&] { presented += 10; });
  InstanceClaim later = InstanceClaim::claim(data);
  ASSERT_EQ(later.role(), InstanceClaim::Role::Second);
  EXPECT_TRUE(ask_while_serving(later));
  EXPECT_EQ(presented, 11);
}

TEST(SingleInstance, AFolderThatCannotBeClaimedRunsUnguarded) {
  nuvra::testing::TempDir home;
  nuvra::testing::spit(home / "plain-file", "x");
  EXPECT_EQ(InstanceClaim::claim(home / "plain-file" / "data").role(), InstanceClaim::Role::Unguarded);
}
