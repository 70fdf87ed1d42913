/*
 * The libcurl side takes the PEM file itself, so its path is passed through.
 */
#include "test_trust.h"

namespace tarnpro::test_support {

std::string TrustTestAuthority(const std::string& pem_path) { return pem_path; }

}  // namespace tarnpro::test_support
