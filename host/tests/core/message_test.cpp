#include <gtest/gtest.h>

#include <string>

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
  auto ok = decode_message(R"({"token":"0123456789abcdef","cmd":"quit_app","args":{"a":1}})", token);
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
  for (std::string_view bad : {"", "null", "[]", "\"text\"", "{", "{\"token\":", "\xff\xfe",
                               R"({"token":"0123456789abcdef"})",
                               R"({"token":"0123456789abcdef","cmd":7})",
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
