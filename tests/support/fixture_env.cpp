#include "fixture_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarnpro::test_support {

std::string FixtureEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) ADD_FAILURE() << name << " is not set: run through network_fixture.py";
  return value == nullptr ? "" : value;
}

}  // namespace tarnpro::test_support
