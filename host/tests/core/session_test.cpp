#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/message.hpp"
#include "bridge/session.hpp"
#include "config/capability.hpp"
#include "config/security_policy.hpp"
#include "support/compressed_assets.hpp"

namespace zentick::bridge {
void PrintTo(const PageAnswer& a, std::ostream* out) {
  *out << (a.ok ? "ok " : "error ") << a.text;
}

namespace {

constexpr std::string_view test_token =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// A digest that is not SHA-256 but names its input, so a test can see what was hashed.
Sha256Digest fake_digest(std::string_view bytes) {
  Sha256Digest digest{};
  for (std::size_t i = 0; i < bytes.size(); ++i) digest[i % digest.size()] ^= bytes[i];
  digest[31] = static_cast<std::uint8_t>(bytes.size());
  return digest;
}

std::string message(std::string_view cmd, std::string_view args = "{}",
                    std::string_view token = test_token) {
  return R"({"token":")" + std::string(token) + R"(","cmd":")" + std::string(cmd) + R"(","args":)" +
         std::string(args) + "}";
}

// A session over a two-file page, a route table of test commands, and a UI thread that is a queue
// the test runs by hand.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    files_.add("/index.html", index_html_);
    files_.add("/main.js", main_js_);
    assets_.assets = files_.assets();
    assets_.bridge_core = "const token = \"__ZENTICK_TOKEN__\"; bridge();";
    assets_.bridge_plugins = "plugins();";

    router_.add("echo", [this](const Json& args, Reply reply) {
      ++ran;
      reply(Answer::success(args));
    });
    router_.add("fail", [](const Json&, Reply reply) { reply(Answer::failure("校时失败")); });
    router_.add("twice", [](const Json&, Reply reply) {
      reply(Answer::success(1));
      reply(Answer::failure("second"));
      reply(Answer::success(3));
    });
    router_.add("never", [](const Json&, Reply) {});
    router_.add("later", [this](const Json&, Reply reply) { kept.push_back(std::move(reply)); });
    router_.add("plugin:autostart|is_enabled",
                [](const Json&, Reply reply) { reply(Answer::success(true)); });
    router_.add("plugin:window-state|filename", [this](const Json&, Reply reply) {
      ++ran;
      reply(Answer::success(".window-state.json"));
    });
  }

  Session& session() {
    if (!session_) {
      session_.emplace(Session::Parts{
          .router = router_,
          .capability = config::main_capability(),
          .window_label = "main",
          .assets = assets_,
          .sha256 =
              [this](std::string_view bytes) {
                hashed.emplace_back(bytes);
                return fake_digest(bytes);
              },
          .post = [this](std::function<void()> task) { ui_.push_back(std::move(task)); },
          .token = std::string(test_token),
      });
    }
    return *session_;
  }

  void send(IncomingMessage incoming) {
    session().receive(incoming,
                      [this](PageAnswer answer) { answers.push_back(std::move(answer)); });
  }
  void send(const std::string& text) { send(IncomingMessage{text, "zentick://app/index.html"}); }

  // Runs what was posted to the UI thread; only there do answers reach the page.
  void run_ui() {
    while (!ui_.empty()) {
      auto task = std::move(ui_.front());
      ui_.pop_front();
      task();
    }
  }

  std::optional<PageAnswer> only_answer() {
    run_ui();
    EXPECT_EQ(answers.size(), 1u);
    return answers.size() == 1 ? std::optional(answers.front()) : std::nullopt;
  }

  const std::string index_html_ = "<!doctype html><title>Zentick</title>";
  const std::string main_js_ = "\"use strict\";";
  testing::CompressedAssets files_;
  config::EmbeddedAssets assets_;
  Router router_;
  std::optional<Session> session_;
  std::deque<std::function<void()>> ui_;

  int ran = 0;
  std::vector<Reply> kept;
  std::vector<std::string> hashed;
  std::vector<PageAnswer> answers;
};

TEST(OwnOrigin, OnlyTheOwnOriginAndAddressesUnderItAreThePagesOwn) {
  const struct {
    std::string_view address;
    bool own;
  } cases[] = {
      {"zentick://app", true},
      {"zentick://app/", true},
      {"zentick://app/index.html", true},
      {"zentick://app/vendor/lunar.js?v=1#top", true},
      // Look-alikes.
      {"zentick://app.evil", false},
      {"zentick://app.evil/index.html", false},
      {"zentick://appx/", false},
      {"zentick://app@x/", false},
      {"zentick://x@app/", false},
      {"zentick://app:80/", false},
      {"zentick://app./", false},
      {"zentick://app.", false},
      {"ZENTICK://APP/", false},
      {"zentick://APP/", false},
      {"Zentick://app/", false},
      {"zentick://app?x", false},
      {"zentick://app#x", false},
      {"zentick://app\\evil", false},
      {" zentick://app/", false},
      {"zentick:/app/", false},
      {"zentick:app", false},
      // Elsewhere.
      {"", false},
      {"about:blank", false},
      {"https://app/", false},
      {"https://zentick.app/", false},
      {"file:///zentick://app/", false},
      {"data:text/html,zentick://app/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_origin(c.address), c.own) << '"' << c.address << '"';
    EXPECT_EQ(Session::allows(c.address), c.own) << '"' << c.address << '"';
  }
}

TEST_F(SessionTest, HostileMessagesAreRefusedBeforeAnyCommandRuns) {
  const std::string wrong_token(64, '0');
  std::string upper_token(test_token);
  for (char& c : upper_token) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string oversize = [] {
    const std::string head = message("echo", R"({"pad":")");
    std::string text = head.substr(0, head.size() - 1);  // without the closing brace
    text += std::string(max_message_bytes, 'x') + "\"}}";
    return text;
  }();
  const std::string own = "zentick://app/index.html";
  const struct {
    const char* what;
    std::optional<std::string> text;
    std::string sender;
    std::string refusal;
    bool main_frame = true;
  } cases[] = {
      {"no token", R"({"cmd":"echo","args":{}})", own, "message refused"},
      {"empty token", message("echo", "{}", ""), own, "message refused"},
      {"wrong token", message("echo", "{}", wrong_token), own, "message refused"},
      {"token in other case", message("echo", "{}", upper_token), own, "message refused"},
      {"token cut short", message("echo", "{}", test_token.substr(1)), own, "message refused"},
      {"token as a number", R"({"token":1,"cmd":"echo"})", own, "message refused"},
      {"not a string", std::nullopt, own, "message refused"},
      {"not JSON", "echo", own, "message is not an object"},
      {"a JSON array", "[1,2]", own, "message is not an object"},
      {"oversize", oversize, own, "message too large"},
      {"no command", R"({"token":")" + std::string(test_token) + "\"}", own,
       "message has no command"},
      {"arguments not an object", message("echo", "[1]"), own,
       "message arguments are not an object"},
      {"look-alike sender", message("echo"), "zentick://app.evil/index.html", "message refused"},
      {"sender with user info", message("echo"), "zentick://app@evil/", "message refused"},
      {"upper-case sender", message("echo"), "ZENTICK://APP/index.html", "message refused"},
      {"no sender", message("echo"), "", "message refused"},
      {"from a frame", message("echo"), own, "message refused", false},
      {"unknown command", message("Echo"), own, "Command Echo not found"},
      {"plug-in command not granted", message("plugin:window-state|filename"), own,
       "Command plugin:window-state|filename not allowed by ACL"},
  };
  for (const auto& c : cases) {
    answers.clear();
    IncomingMessage incoming{std::nullopt, c.sender, c.main_frame};
    if (c.text) incoming.text = *c.text;
    send(incoming);
    const auto answer = only_answer();
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(*answer, (PageAnswer{false, c.refusal})) << c.what;
  }
  EXPECT_EQ(ran, 0);
  EXPECT_GT(oversize.size(), max_message_bytes);
}

TEST_F(SessionTest, AnAcceptedMessageIsDispatchedAndAnsweredOnTheUiThread) {
  send(message("echo", R"({"enabled":true,"n":[1,2]})"));
  EXPECT_TRUE(answers.empty()) << "answers reach the page only on the UI thread";
  EXPECT_EQ(*only_answer(), (PageAnswer{true, R"({"enabled":true,"n":[1,2]})"}));

  answers.clear();
  send(message("fail"));
  EXPECT_EQ(*only_answer(), (PageAnswer{false, "校时失败"}));

  answers.clear();
  send(message("plugin:autostart|is_enabled"));
  EXPECT_EQ(*only_answer(), (PageAnswer{true, "true"}));

  answers.clear();
  const std::string text = message("echo");
  send(IncomingMessage{text, "zentick://app"});  // a sender given as its origin
  EXPECT_EQ(*only_answer(), (PageAnswer{true, "{}"}));
}

TEST_F(SessionTest, AnswersCarryTheCallsNumberForWebViewsThatAnswerByMessage) {
  const std::string numbered =
      R"({"id":7,"token":")" + std::string(test_token) + R"(","cmd":"echo","args":{"a":"x"}})";
  send(numbered);
  const auto ok = only_answer();
  EXPECT_EQ(*ok, (PageAnswer{true, R"({"a":"x"})", 7}));
  EXPECT_EQ(ok->as_message(), R"({"id":7,"ok":true,"value":{"a":"x"}})");

  // A refusal after the text was read still names the call; one before it cannot.
  answers.clear();
  send(R"({"id":8,"token":"wrong","cmd":"echo"})");
  const auto refused = only_answer();
  EXPECT_EQ(*refused, (PageAnswer{false, "message refused", 8}));
  EXPECT_EQ(refused->as_message(), R"({"error":"message refused","id":8,"ok":false})");

  answers.clear();
  send("{");
  EXPECT_EQ(only_answer()->as_message(),
            R"({"error":"message is not an object","id":null,"ok":false})");

  answers.clear();
  send(R"({"id":-1,"token":")" + std::string(test_token) + R"(","cmd":"fail"})");
  EXPECT_EQ(only_answer()->as_message(), R"({"error":"校时失败","id":null,"ok":false})")
      << "only a whole number of zero or more names a call";
}

TEST_F(SessionTest, OnlyTheFirstAnswerToACallReachesThePage) {
  send(message("twice"));
  EXPECT_EQ(*only_answer(), (PageAnswer{true, "1"}));
}

TEST_F(SessionTest, AReplyNeverGivenStillSettlesThePagesCall) {
  send(message("never"));
  EXPECT_EQ(*only_answer(), (PageAnswer{false, "command ended without an answer"}));

  // A reply kept for later settles the call when its last copy goes, on the UI thread.
  answers.clear();
  send(message("later"));
  run_ui();
  EXPECT_TRUE(answers.empty());
  ASSERT_EQ(kept.size(), 1u);
  std::thread([reply = std::move(kept.back())] {}).join();
  kept.clear();
  EXPECT_TRUE(answers.empty()) << "not before the UI thread runs";
  EXPECT_EQ(*only_answer(), (PageAnswer{false, "command ended without an answer"}));
}

TEST_F(SessionTest, AnAnswerFromAWorkerThreadIsDeliveredOnceAndLaterOnesAreDropped) {
  send(message("later"));
  ASSERT_EQ(kept.size(), 1u);
  Reply reply = kept.front();
  kept.clear();
  std::thread([reply] { reply(Answer::success(-42)); }).join();
  reply(Answer::success(7));
  reply = nullptr;
  EXPECT_EQ(*only_answer(), (PageAnswer{true, "-42"}));
}

TEST_F(SessionTest, InvalidUtf8InAnAnswerIsReplacedNotThrown) {
  router_.add("bytes", [](const Json&, Reply reply) {
    reply(Answer::success(Json{{"city",
                                "\xff"
                                "x"}}));
  });
  send(message("bytes"));
  EXPECT_EQ(*only_answer(), (PageAnswer{true, "{\"city\":\"\xEF\xBF\xBDx\"}"}));
}

TEST_F(SessionTest, ScriptsCarryTheTokenAndThePolicyAdmitsExactlyThem) {
  const auto& scripts = session().scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0], "const token = \"" + std::string(test_token) + "\"; bridge();");
  EXPECT_EQ(scripts[1], "plugins();");
  EXPECT_EQ(hashed, scripts) << "the hashes are of the texts as injected";
  const std::string sources[] = {script_hash_source(scripts[0], fake_digest),
                                 script_hash_source(scripts[1], fake_digest)};
  EXPECT_EQ(session().content_security_policy(),
            config::content_security_policy_with_scripts(sources));
}

TEST(ScriptHash, IsTheBase64OfTheDigestInTheCspSourceForm) {
  // SHA-256("abc"), from FIPS 180-2.
  const Sha256Digest abc = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                            0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                            0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(script_hash_source("abc", [&](std::string_view) { return abc; }),
            "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  const Sha256Digest ones = [] {
    Sha256Digest d;
    d.fill(0xff);
    return d;
  }();
  EXPECT_EQ(script_hash_source("", [&](std::string_view) { return ones; }),
            "'sha256-//////////////////////////////////////////8='");
}

TEST(LaunchToken, IsFreshHexForEveryLaunchAndSplicedOnce) {
  const std::string a = make_launch_token();
  const std::string b = make_launch_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(splice_token("a __ZENTICK_TOKEN__ b", "T"), "a T b");
  EXPECT_EQ(splice_token("t=__ZENTICK_TOKEN__ o=__ZENTICK_ORIGIN__", "T"), "t=T o=zentick://app");
  EXPECT_EQ(splice_token("no marker", "T"), "no marker");
}

TEST_F(SessionTest, ServesThePageFilesOfTheOwnOriginWithThePolicyOnHtml) {
  const struct {
    std::string_view address;
    std::string bytes;
    std::string_view content_type;
    bool policy;
  } cases[] = {
      {"zentick://app", index_html_, "text/html", true},
      {"zentick://app/", index_html_, "text/html", true},
      {"zentick://app/index.html", index_html_, "text/html", true},
      {"zentick://app/main.js", main_js_, "text/javascript", false},
      {"zentick://app/main.js?v=2#x", main_js_, "text/javascript", false},
      {"zentick://app/vendor/missing.js", index_html_, "text/html", true},
  };
  for (const auto& c : cases) {
    const auto file = session().serve(c.address);
    ASSERT_TRUE(file.ok()) << c.address << ": " << file.error();
    EXPECT_EQ(file.value().bytes, c.bytes) << c.address;
    EXPECT_EQ(file.value().content_type.substr(0, c.content_type.size()), c.content_type)
        << c.address;
    EXPECT_EQ(file.value().content_security_policy,
              c.policy ? session().content_security_policy() : "")
        << c.address;
  }
  for (std::string_view foreign :
       {"zentick://app.evil/main.js", "zentick://appx/", "about:blank"}) {
    const auto file = session().serve(foreign);
    ASSERT_FALSE(file.ok()) << foreign;
    EXPECT_EQ(file.error(), "unknown origin");
  }
}

}  // namespace
}  // namespace zentick::bridge
