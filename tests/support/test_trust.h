// Trust in the test certificate authority for the platform's HTTP client.
#pragma once

#include <string>

namespace tarnpro::test_support {

// Makes the authority in the PEM file trusted and returns what to give
// MakeSystemHttpTransport: on Windows the authority goes into the current
// user's root store (of the tests' own Wine prefix; authorities of earlier
// runs are removed) and "" is returned; elsewhere the file is returned for
// libcurl. Fails the test when the authority cannot be trusted.
std::string TrustTestAuthority(const std::string& pem_path);

}  // namespace tarnpro::test_support
