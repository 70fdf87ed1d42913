#include "server_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "support/temp_dir.h"

namespace tarnpro::publish {
namespace {

TEST(ServerLock, OneHolderAtATimeAndTheWaiterTakesItWhenGiven) {
  test_support::TempDir dir("trava");
  const std::string path = dir.file("area") + "/lock";
  auto first = std::make_unique<ServerLock>(path, 0);
  try {
    ServerLock second(path, 200);
    ADD_FAILURE() << "a second holder";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Another tarnpro-publish command"), std::string::npos);
  }
  // Given up (and its file removed) while another waits: the waiter holds
  // the lock of a file that is there, and a third command cannot.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first->RemoveOnRelease();
    first.reset();
  });
  ServerLock waiter(path, 10000);
  release.join();
  EXPECT_TRUE(FileExists(path));
  EXPECT_THROW(ServerLock(path, 100), Error);
}

}  // namespace
}  // namespace tarnpro::publish
