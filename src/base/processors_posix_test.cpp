// The processor count follows the affinity that taskset or a scheduler gives,
// not the machine's count.
#include <gtest/gtest.h>
#include <sched.h>

#include "base/processors.h"

namespace tarnpro {
namespace {

TEST(UsableProcessorCount, FollowsTheAffinity) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
  EXPECT_EQ(UsableProcessorCount(), CPU_COUNT(&before));
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const int pinned = UsableProcessorCount();
  ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
  EXPECT_EQ(pinned, 1);
}

}  // namespace
}  // namespace tarnpro
