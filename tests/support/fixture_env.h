// What tests/support/network_fixture.py tells the program it starts around:
// the servers' ports, folders and logs, as environment variables.
#pragma once

#include <string>

namespace tarnpro::test_support {

// The variable's value; when it is not set (the program was run without
// the fixture) the test fails and "" is returned.
std::string FixtureEnv(const char* name);

}  // namespace tarnpro::test_support
