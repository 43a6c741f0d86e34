#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "bridge/message.hpp"
#include "config/security_policy.hpp"

namespace zentick::bridge {
namespace {

constexpr std::string_view token = "0123456789abcdef";

std::string refused(std::string_view text) {
  auto result = decode_message(text, token);
  auto* r = std::get_if<MessageRefused>(&result);
  return r ? r->reason : "accepted";
}

TEST(BridgeMessage, AcceptsOnlyMessagesCarryingTheLaunchToken) {
  auto ok =
      decode_message(R"({"token":"0123456789abcdef","cmd":"quit_app","args":{"a":1}})", token);
  ASSERT_TRUE(std::holds_alternative<Message>(ok));
  EXPECT_EQ(std::get<Message>(ok).command, "quit_app");
  EXPECT_EQ(std::get<Message>(ok).args["a"], 1);

  auto no_args = decode_message(R"({"token":"0123456789abcdef","cmd":"ntp_offset"})", token);
  ASSERT_TRUE(std::holds_alternative<Message>(no_args));
  EXPECT_TRUE(std::get<Message>(no_args).args.is_object());

  for (std::string_view bad : {
           R"({"cmd":"quit_app"})",
           R"({"token":"","cmd":"quit_app"})",
           R"({"token":"0123456789abcdeF","cmd":"quit_app"})",
           R"({"token":"0123456789abcdef0","cmd":"quit_app"})",
           R"({"token":1,"cmd":"quit_app"})",
       }) {
    EXPECT_EQ(refused(bad), "message refused") << bad;
  }
  // An empty launch token never matches.
  auto empty = decode_message(R"({"token":"","cmd":"quit_app"})", "");
  EXPECT_TRUE(std::holds_alternative<MessageRefused>(empty));
}

TEST(BridgeMessage, MalformedMessagesAreRefusedNotThrown) {
  for (std::string_view bad :
       {"", "null", "[]", "\"text\"", "{", "{\"token\":", "\xff\xfe",
        R"({"token":"0123456789abcdef"})", R"({"token":"0123456789abcdef","cmd":7})",
        R"({"token":"0123456789abcdef","cmd":"x","args":[1]})",
        R"({"token":"0123456789abcdef","cmd":"x","args":"a"})"}) {
    EXPECT_NE(refused(bad), "accepted") << bad;
  }
  std::string deep(100000, '[');
  EXPECT_EQ(refused(deep), "message too large");
  std::string nested = R"({"token":"0123456789abcdef","cmd":"x","args":{"a":)" +
                       std::string(20000, '[') + std::string(20000, ']') + "}}";
  EXPECT_EQ(refused(nested), "accepted");
}

// The limit holds for every message, well-formed and tokened or not, and the deepest nesting that
// fits under it decodes without exhausting the stack.
TEST(BridgeMessage, HugeArgumentsAreRefusedAtTheSizeLimit) {
  const std::string head = R"({"token":"0123456789abcdef","cmd":"quit_app","args":{"pad":")";
  const std::string tail = "\"}}";
  const auto padded = [&](std::size_t size) {
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  EXPECT_EQ(refused(padded(max_message_bytes)), "accepted");
  EXPECT_EQ(refused(padded(max_message_bytes + 1)), "message too large");
  EXPECT_EQ(refused(padded(8 * 1024 * 1024)), "message too large");

  const std::string open = R"({"token":"0123456789abcdef","cmd":"x","args":{"a":)";
  const std::size_t depth = (max_message_bytes - open.size() - 2) / 2;
  const std::string deepest = open + std::string(depth, '[') + std::string(depth, ']') + "}}";
  ASSERT_LE(deepest.size(), max_message_bytes);
  auto decoded = decode_message(deepest, token);
  ASSERT_TRUE(std::holds_alternative<Message>(decoded));
  EXPECT_TRUE(std::get<Message>(decoded).args["a"].is_array());
}

TEST(SecurityPolicy, DirectivesInOrderWithTheThreeServiceOrigins) {
  EXPECT_EQ(config::content_security_policy(),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'self' https://geocoding-api.open-meteo.com https://api.open-meteo.com "
            "https://air-quality-api.open-meteo.com");
  const std::string hashes[] = {"'sha256-AAA='", "'sha256-BBB='"};
  EXPECT_EQ(config::content_security_policy_with_scripts(hashes),
            config::content_security_policy() + "; script-src 'self' 'sha256-AAA=' 'sha256-BBB='");
}

}  // namespace
}  // namespace zentick::bridge
