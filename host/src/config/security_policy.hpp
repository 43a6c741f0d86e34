#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zentick::config {

// The three Open-Meteo origins that the page's own requests go to.
inline constexpr std::string_view geocoding_origin = "https://geocoding-api.open-meteo.com";
inline constexpr std::string_view forecast_origin = "https://api.open-meteo.com";
inline constexpr std::string_view air_quality_origin = "https://air-quality-api.open-meteo.com";

// The page's content security policy, as written in its header.
std::string content_security_policy();

// The policy extended with a script-src that admits the page's own files and exactly the
// scripts the host injects, named by their hash sources ("'sha256-…'").
std::string content_security_policy_with_scripts(std::span<const std::string> script_hashes);

}  // namespace zentick::config
