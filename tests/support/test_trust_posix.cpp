#include "test_trust.h"

namespace tarnpro::testing {

std::string TrustTestAuthority(const std::string& pem_path) { return pem_path; }

}  // namespace tarnpro::testing
