// The processor count follows the process's affinity, not the machine's
// count.
#include <gtest/gtest.h>
#include <windows.h>

#include <bit>

#include "base/processors.h"

namespace tarnpro {
namespace {

TEST(UsableProcessorCount, FollowsTheAffinity) {
  DWORD_PTR before = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &before, &system));
  EXPECT_EQ(UsableProcessorCount(), std::popcount(static_cast<unsigned long long>(before)));
  const DWORD_PTR lowest = before & (~before + 1);
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest));
  const int pinned = UsableProcessorCount();
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), before));
  EXPECT_EQ(pinned, 1);
}

}  // namespace
}  // namespace tarnpro
