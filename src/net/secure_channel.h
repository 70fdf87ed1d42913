// Why a secure channel was not trusted, in the words the user reads.
#pragma once

#include <string>

namespace tarnpro {

enum class CertificateProblem {
  kExpired,
  kNotYetValid,
  kWrongName,
  kUntrustedIssuer,
  kRevoked,
  kOther,  // handshake failed or the certificate is unusable otherwise
};

// A Portuguese reason, for instance "certificado expirado".
std::string CertificateProblemText(CertificateProblem problem);

// The message of a transfer refused for its channel:
// "Conexão segura com <host> recusada: <reason>", each part as TextForBox
// gives it (a host may come from a server's redirect).
std::string SecureChannelRefusedMessage(const std::string& host, const std::string& reason);

// The message of a redirect from https:// to another scheme, each address as
// TextForBox gives it.
std::string InsecureRedirectMessage(const std::string& from, const std::string& to);

}  // namespace tarnpro
