#pragma once

#include <string_view>

namespace zentick::config {

// Who the program is. The identifier names the per-user data folders, so it never changes.
struct Identity {
  std::string_view product_name = "Zentick";
  std::string_view version = "1.0.2";
  std::string_view identifier = "com.zentick.desktop-clock";
  std::string_view description = "Zentick is a minimal desktop clock widget.";
};

inline constexpr Identity identity{};

}  // namespace zentick::config
