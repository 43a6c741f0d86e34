#include "config/security_policy.hpp"

namespace zentick::config {

std::string content_security_policy() {
  std::string csp = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; ";
  csp += "connect-src 'self' ";
  csp += geocoding_origin;
  csp += ' ';
  csp += forecast_origin;
  csp += ' ';
  csp += air_quality_origin;
  return csp;
}

std::string content_security_policy_with_scripts(std::span<const std::string> script_hashes) {
  std::string csp = content_security_policy();
  csp += "; script-src 'self'";
  for (const auto& hash : script_hashes) {
    csp += ' ';
    csp += hash;
  }
  return csp;
}

}  // namespace zentick::config
