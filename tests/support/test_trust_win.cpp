/*
 * Decodes the PEM file to DER once, then adds that certificate to the ROOT store of the machine
 * and of the current user. Failures are recorded in the running test instead of thrown, and the
 * returned string is empty either way.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "test_trust.h"

namespace tarnpro::test_support {

namespace {

struct StoreCloser {
  void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};

}  // namespace

std::string TrustTestAuthority(const std::string& pem_path) {
  const std::string pem = ReadFile(pem_path);
  DWORD size = 0;
  // Without an output buffer this call just computes the decoded size, which the vector below
  // needs; the second call fills it.
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    ADD_FAILURE() << "not a PEM certificate: " << pem_path;
    return "";
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       der.data(), &size, nullptr, nullptr);

  // Wine's chain engine trusts the machine's root store; Windows reads both.
  for (const DWORD location : {CERT_SYSTEM_STORE_LOCAL_MACHINE, CERT_SYSTEM_STORE_CURRENT_USER}) {
    const std::unique_ptr<void, StoreCloser> store(
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, L"ROOT"));
    // A store that does not open fails the test, but the other location is still tried.
    if (!store) {
      ADD_FAILURE() << "the root store cannot be opened: " << GetLastError();
      continue;
    }
    // Replacing lets a repeated run add the same certificate without a duplicate error.
    if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      ADD_FAILURE() << "the test authority cannot be added: " << GetLastError();
    }
  }
  return "";
}

}  // namespace tarnpro::test_support
