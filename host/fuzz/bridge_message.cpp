// The bridge's message decoder: any text the page (or a frame inside it) can post.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "bridge/message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view token = "0123456789abcdef";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = zentick::bridge::decode_message(text, token);
  if (const auto* message = std::get_if<zentick::bridge::Message>(&decoded)) {
    // Only a message carrying the token gets through, and its arguments are always an object.
    if (size > zentick::bridge::max_message_bytes || !message->args.is_object()) std::abort();
    if (text.find(token) == std::string_view::npos && text.find('\\') == std::string_view::npos) {
      std::abort();
    }
  }
  // A launch token that was never set matches nothing.
  if (std::holds_alternative<zentick::bridge::Message>(zentick::bridge::decode_message(text, ""))) {
    std::abort();
  }
  return 0;
}
