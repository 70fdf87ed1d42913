/*
 * Builds the Portuguese texts for a transfer refused because of its channel. A CertificateProblem
 * becomes a reason that fits SecureChannelRefusedMessage, and the variable parts of both messages
 * pass through TextForBox before they join the fixed words.
 */
#include "net/secure_channel.h"

#include "base/outside_text.h"

namespace tarnpro {

std::string CertificateProblemText(CertificateProblem problem) {
  switch (problem) {
    case CertificateProblem::kExpired:
      return "certificado expirado";
    case CertificateProblem::kNotYetValid:
      return "certificado ainda não é válido";
    case CertificateProblem::kWrongName:
      return "certificado emitido para outro nome";
    case CertificateProblem::kUntrustedIssuer:
      return "certificado emitido por autoridade não confiável";
    case CertificateProblem::kRevoked:
      return "certificado revogado";
    // Leaves the switch so that kOther and a value outside the enum share the general text below.
    // With no default label, a compiler can still warn about an enumerator left out.
    case CertificateProblem::kOther:
      break;
  }
  return "falha na negociação segura";
}

std::string SecureChannelRefusedMessage(const std::string& host, const std::string& reason) {
  return "Conexão segura com " + TextForBox(host) + " recusada: " + TextForBox(reason);
}

std::string InsecureRedirectMessage(const std::string& from, const std::string& to) {
  return "Redirecionamento recusado de " + TextForBox(from) + " para endereço sem segurança " +
         TextForBox(to);
}

}  // namespace tarnpro
