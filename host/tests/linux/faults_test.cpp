// Hostile and broken servers against the real commands and the real HTTP client: every call ends
// by its deadline with its defined result, and memory stays bounded whatever a server sends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "location/locate_direct.hpp"
#include "platform/linux/curl_http_client.hpp"
#include "runtime/runtime.hpp"
#include "support/loopback_http_server.hpp"
#include "support/loopback_sntp_server.hpp"
#include "time/ntp_offset_command.hpp"
#include "time/sntp_packet.hpp"

namespace zentick {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;
using testing::CannedResponse;
using testing::LoopbackHttpServer;
using testing::LoopbackSntpServer;
using testing::Routes;

// A fixed local clock, on a whole second so that a Date header gives an exact offset.
constexpr std::uint64_t local_ms = 1'797'750'000'000;  // 2026-12-20 07:00:00 UTC
constexpr std::int64_t sntp_ahead_ms = 60'000;
constexpr std::int64_t date_ahead_ms = 3'600'000;

std::vector<std::uint8_t> sntp_reply(std::uint64_t unix_ms, std::uint8_t stratum = 2) {
  std::vector<std::uint8_t> bytes(time::sntp_packet_size, 0);
  bytes[0] = 0x24;  // version 4, server mode
  bytes[1] = stratum;
  const auto seconds = static_cast<std::uint32_t>(unix_ms / 1000 + time::ntp_to_unix_seconds);
  for (int i = 0; i < 4; ++i) bytes[40 + i] = static_cast<std::uint8_t>(seconds >> (24 - 8 * i));
  return bytes;
}

std::string imf_fixdate(std::int64_t unix_seconds) {
  using namespace std::chrono;
  const sys_days days{std::chrono::days{unix_seconds / 86'400}};
  const year_month_day date{days};
  static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::int64_t in_day = unix_seconds % 86'400;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                weekdays[weekday{days}.c_encoding()], static_cast<unsigned>(date.day()),
                months[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                static_cast<int>(in_day % 60));
  return text;
}

const std::string date_header = imf_fixdate((local_ms + date_ahead_ms) / 1000);

// A TCP port whose connections the kernel completes but nobody ever accepts: a TLS client sends
// its hello and waits for an answer that never comes.
class StalledListener {
 public:
  StalledListener() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {}
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
};

std::uint16_t closed_port() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// A resolver that never comes back until the test lets it go, as a name server that swallows
// queries would; everything else resolves through the table.
class FakeResolver {
 public:
  ~FakeResolver() { release(); }

  void add(std::string host, asio::ip::udp::endpoint address) {
    std::lock_guard lock(mutex_);
    table_.emplace_back(std::move(host), address);
  }
  void release() {
    std::call_once(released_, [this] { gate_.set_value(); });
  }
  time::Resolver resolver() {
    return [this](const std::string& host, std::uint16_t) {
      std::vector<asio::ip::udp::endpoint> found;
      {
        std::lock_guard lock(mutex_);
        for (const auto& [name, address] : table_) {
          if (name == host) found.push_back(address);
        }
      }
      if (host == "never-resolves.test") opened_.wait();
      return found;
    };
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, asio::ip::udp::endpoint>> table_;
  std::promise<void> gate_;
  std::shared_future<void> opened_ = gate_.get_future().share();
  std::once_flag released_;
};

struct Outcome {
  std::optional<bridge::Answer> answer;  // empty: none came within the test's patience
  steady_clock::duration took{};
  int answers = 0;
};

// Starts one call and waits for its answer (up to 30 s, far past every deadline used here).
Outcome call_once(const bridge::AsyncCommand& command) {
  auto promise = std::make_shared<std::promise<bridge::Answer>>();
  auto count = std::make_shared<std::atomic<int>>(0);
  const auto started = steady_clock::now();
  command([promise, count](bridge::Answer answer) {
    if (++*count == 1) promise->set_value(std::move(answer));
  });
  auto future = promise->get_future();
  Outcome outcome;
  if (future.wait_for(30s) == std::future_status::ready) outcome.answer = future.get();
  outcome.took = steady_clock::now() - started;
  std::this_thread::sleep_for(50ms);  // a second answer would have come by now
  outcome.answers = *count;
  return outcome;
}

std::string describe(const Outcome& outcome) {
  if (!outcome.answer) return "(no answer)";
  return outcome.answer->ok() ? outcome.answer->value().dump()
                              : "error: " + outcome.answer->error();
}

// A command and the one answer each call of it must get.
struct ExpectedCall {
  bridge::AsyncCommand command;
  std::string expected;
};

// Calls the commands of `kinds` in turn, all at once from `threads` threads making
// `calls_per_thread` calls each, and checks that every call got exactly its own answer.
void expect_overlapping_calls_answered(std::span<const ExpectedCall> kinds, int threads,
                                       int calls_per_thread) {
  const std::size_t count = kinds.size();
  std::vector<std::string> seen(static_cast<std::size_t>(threads * calls_per_thread));
  std::vector<int> answers(seen.size());
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t) {
    callers.emplace_back([&, t] {
      std::vector<std::future<Outcome>> pending;
      for (int i = 0; i < calls_per_thread; ++i) {
        pending.push_back(std::async(std::launch::async, [&, i] {
          return call_once(kinds[static_cast<std::size_t>(i) % count].command);
        }));
      }
      for (int i = 0; i < calls_per_thread; ++i) {
        const Outcome outcome = pending[static_cast<std::size_t>(i)].get();
        const auto n = static_cast<std::size_t>(t * calls_per_thread + i);
        seen[n] = describe(outcome);
        answers[n] = outcome.answers;
      }
    });
  }
  for (auto& caller : callers) caller.join();
  for (std::size_t n = 0; n < seen.size(); ++n) {
    EXPECT_EQ(seen[n], kinds[n % static_cast<std::size_t>(calls_per_thread) % count].expected)
        << "call " << n;
    EXPECT_EQ(answers[n], 1) << "call " << n;
  }
}

class NtpOffsetFaults : public ::testing::Test {
 protected:
  ~NtpOffsetFaults() override { resolver_.release(); }  // before the runtime joins its threads

  // SNTP through `server_name` (resolved by the fake resolver), else the Date header of `url`.
  bridge::AsyncCommand command(std::string server_name, std::string url) {
    time::NtpSettings settings;
    settings.servers = {std::move(server_name)};
    settings.fallback_url = std::move(url);
    settings.resolve = resolver_.resolver();
    settings.clock = [] { return local_ms; };
    settings.receive_timeout = 300ms;
    settings.sntp_deadline = sntp_deadline;
    settings.fallback_timeout = fallback_timeout;
    return time::make_ntp_offset_command(runtime_, std::move(settings),
                                         platform::linux_host::curl_http_client_factory());
  }

  static constexpr auto sntp_deadline = 1000ms;
  static constexpr auto fallback_timeout = 1000ms;
  // Generous: the deadlines plus the time to drop a client on a loaded machine.
  static constexpr auto patience = sntp_deadline + fallback_timeout + 3s;

  LoopbackSntpServer good_sntp_{[] { return sntp_reply(local_ms + sntp_ahead_ms); }};
  LoopbackSntpServer silent_sntp_{[] { return std::nullopt; }};
  LoopbackSntpServer stratum0_sntp_{[] { return sntp_reply(local_ms + sntp_ahead_ms, 0); }};
  LoopbackSntpServer short_sntp_{[] {
    auto bytes = sntp_reply(local_ms + sntp_ahead_ms);
    bytes.resize(47);
    return bytes;
  }};
  LoopbackHttpServer dated_{Routes().add("/", {.headers = {{"Date", date_header}}})};
  FakeResolver resolver_;
  runtime::Runtime runtime_{2, 8};

  void SetUp() override {
    resolver_.add("good.test", good_sntp_.endpoint());
    resolver_.add("silent.test", silent_sntp_.endpoint());
    resolver_.add("stratum0.test", stratum0_sntp_.endpoint());
    resolver_.add("short.test", short_sntp_.endpoint());
  }
};

TEST_F(NtpOffsetFaults, AFaultyTimeServerFallsBackToTheDateHeaderByTheSntpDeadline) {
  const struct {
    const char* name;
    std::string server;
    std::int64_t offset;
  } cases[] = {
      {"a good server, for contrast", "good.test", sntp_ahead_ms},
      {"a server that never answers", "silent.test", date_ahead_ms},
      {"a reply of stratum 0", "stratum0.test", date_ahead_ms},
      {"a reply one byte short", "short.test", date_ahead_ms},
      {"a name that resolves to nothing", "unknown.test", date_ahead_ms},
      {"a name whose resolution never ends", "never-resolves.test", date_ahead_ms},
  };
  for (const auto& c : cases) {
    const Outcome outcome = call_once(command(c.server, dated_.url("/")));
    ASSERT_TRUE(outcome.answer && outcome.answer->ok()) << c.name << ": " << describe(outcome);
    EXPECT_EQ(outcome.answer->value(), c.offset) << c.name;
    EXPECT_LT(outcome.took, sntp_deadline + 3s) << c.name;
    EXPECT_EQ(outcome.answers, 1) << c.name;
  }
}

TEST_F(NtpOffsetFaults, AFaultyFallbackFailsWithTheFailureTextByTheTotalDeadline) {
  const StalledListener stalled;
  LoopbackHttpServer server(
      Routes()
          .add("/never", {.never_answer = true})
          .add("/trickle",
               {.headers = {{"Date", date_header}}, .slow_chunk = 1, .slow_interval = 1000ms})
          .add("/loop", {.status = 302, .headers = {{"Location", "/loop"}}})
          .add("/flood",
               {.headers = {{"X-Flood", std::string(1024 * 1024, 'f')}, {"Date", date_header}}})
          .add("/no-date", {.status = 200})
          .add("/bad-date", {.headers = {{"Date", "Sun, 32 Dec 2026 07:00:00 GMT"}}}));
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"a server that never answers", server.url("/never")},
      {"a server sending one byte per second", server.url("/trickle")},
      {"a redirect loop", server.url("/loop")},
      {"a megabyte of headers", server.url("/flood")},
      {"no Date header", server.url("/no-date")},
      {"a Date that names no day", server.url("/bad-date")},
      {"a TLS handshake that stalls", "https://127.0.0.1:" + std::to_string(stalled.port()) + "/"},
      {"a refused connection", "http://127.0.0.1:" + std::to_string(closed_port()) + "/"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = call_once(command("silent.test", c.url));
    ASSERT_TRUE(outcome.answer) << c.name << ": no answer";
    EXPECT_FALSE(outcome.answer->ok()) << c.name << ": " << describe(outcome);
    EXPECT_EQ(outcome.answer->error(), time::ntp_failure_text) << c.name;
    EXPECT_LT(outcome.took, patience) << c.name;
    EXPECT_EQ(outcome.answers, 1) << c.name;
  }
}

TEST_F(NtpOffsetFaults, NeitherStageRespondingStillAnswersByTheTotalDeadline) {
  const StalledListener stalled;
  const Outcome outcome = call_once(
      command("never-resolves.test", "https://127.0.0.1:" + std::to_string(stalled.port()) + "/"));
  ASSERT_TRUE(outcome.answer);
  EXPECT_EQ(outcome.answer->error(), time::ntp_failure_text);
  EXPECT_GE(outcome.took, sntp_deadline + fallback_timeout - 50ms);
  EXPECT_LT(outcome.took, patience);
}

// Many calls at once, from several threads, over every path: each gets exactly its one answer.
// Run under ThreadSanitizer this is the race check of the command.
TEST(NtpOffsetOverlap, ManyOverlappingCallsEachGetTheirOwnAnswer) {
  LoopbackSntpServer good([] { return sntp_reply(local_ms + sntp_ahead_ms); });
  LoopbackSntpServer silent([] { return std::nullopt; });
  LoopbackHttpServer server(Routes()
                                .add("/", {.headers = {{"Date", date_header}}})
                                .add("/never", {.never_answer = true}));
  FakeResolver names;
  names.add("good.test", good.endpoint());
  names.add("silent.test", silent.endpoint());
  runtime::Runtime runtime(2, 32);
  const auto command = [&](std::string host, std::string url) {
    time::NtpSettings settings;
    settings.servers = {std::move(host)};
    settings.fallback_url = std::move(url);
    settings.resolve = names.resolver();
    settings.clock = [] { return local_ms; };
    settings.receive_timeout = 200ms;
    settings.sntp_deadline = 2000ms;
    settings.fallback_timeout = 1500ms;
    return time::make_ntp_offset_command(runtime, std::move(settings),
                                         platform::linux_host::curl_http_client_factory());
  };
  const ExpectedCall kinds[] = {
      {command("good.test", server.url("/")), std::to_string(sntp_ahead_ms)},
      {command("silent.test", server.url("/")), std::to_string(date_ahead_ms)},
      {command("silent.test", server.url("/never")), "error: 校时失败"},
  };
  expect_overlapping_calls_answered(kinds, /*threads=*/4, /*calls_per_thread=*/9);
}

// A client whose requests never complete until it is destroyed, as when the name server never
// answers: the fault below the HTTP layer that no loopback server can play.
class HangingClient final : public net::HttpClient {
 public:
  ~HangingClient() override {
    std::vector<std::function<void(net::HttpResult)>> pending;
    {
      std::lock_guard lock(mutex_);
      pending.swap(pending_);
    }
    for (auto& done : pending) done(net::HttpError{"cancelled while resolving"});
  }
  void send(net::HttpRequest, std::function<void(net::HttpResult)> done) override {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(done));
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void(net::HttpResult)>> pending_;
};

net::HttpClientFactory hanging_clients() {
  return [](const net::HttpSettings&)
             -> std::variant<std::unique_ptr<net::HttpClient>, net::HttpError> {
    return std::make_unique<HangingClient>();
  };
}

const std::string ip_body = R"({"ret":"ok","data":{"location":["中国","上海","上海","","电信"]}})";
const std::string geocode_body =
    R"({"results":[{"name":"上海","latitude":31.22222,"longitude":121.45806}]})";
const std::string shanghai = R"({"city":"上海","latitude":31.22222,"longitude":121.45806})";

// Bodies and behaviours a hostile or broken service may show, by path.
Routes hostile_routes() {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  return Routes()
      .add("/json", {.body = ip_body})
      .add("/v1/search", {.body = geocode_body})
      .add("/never", {.never_answer = true})
      .add("/trickle", {.body = ip_body, .slow_chunk = 1, .slow_interval = 1000ms})
      .add("/huge", {.body = std::string(1024 * 1024, '['), .body_repeat = 100})
      .add("/deep", {.body = deep})
      .add("/deep-in-object", {.body = R"({"ret":"ok","data":)" + deep + "}"})
      .add("/loop", {.status = 302, .headers = {{"Location", "/loop"}}});
}

class LocateDirectFaults : public ::testing::Test {
 protected:
  bridge::AsyncCommand command(
      std::string ip_url, std::string geocode_url,
      net::HttpClientFactory clients = platform::linux_host::curl_http_client_factory()) {
    location::DirectLocationSettings settings;
    settings.ip_lookup_url = std::move(ip_url);
    settings.geocode_search_url = std::move(geocode_url);
    settings.http.total_timeout = request_timeout;
    return location::make_locate_direct_command(runtime_, std::move(settings), std::move(clients));
  }

  static constexpr auto request_timeout = 1000ms;
  // Two requests one after the other, plus the time to drop a client on a loaded machine.
  static constexpr auto patience = 2 * request_timeout + 3s;

  LoopbackHttpServer server_{hostile_routes()};
  runtime::Runtime runtime_{2, 2};
};

TEST_F(LocateDirectFaults, EveryFaultOfEitherServiceAnswersNullByTheDeadline) {
  const StalledListener stalled;
  const std::string tls_stall = "https://127.0.0.1:" + std::to_string(stalled.port());
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port());
  const struct {
    const char* name;
    std::string ip;
    std::string geocode;
  } cases[] = {
      {"both good, for contrast", server_.url("/json"), server_.url("/v1/search")},
      {"IP service never answers", server_.url("/never"), server_.url("/v1/search")},
      {"IP service sends one byte per second", server_.url("/trickle"), server_.url("/v1/search")},
      {"IP service sends 100 MB", server_.url("/huge"), server_.url("/v1/search")},
      {"IP service sends 100,000-deep nesting", server_.url("/deep"), server_.url("/v1/search")},
      {"IP answer nests 100,000 deep inside", server_.url("/deep-in-object"),
       server_.url("/v1/search")},
      {"IP service redirects in a loop", server_.url("/loop"), server_.url("/v1/search")},
      {"IP service's TLS handshake stalls", tls_stall + "/json", server_.url("/v1/search")},
      {"IP service refuses the connection", refused + "/json", server_.url("/v1/search")},
      {"geocoder never answers", server_.url("/json"), server_.url("/never")},
      {"geocoder sends one byte per second", server_.url("/json"), server_.url("/trickle")},
      {"geocoder sends 100 MB", server_.url("/json"), server_.url("/huge")},
      {"geocoder sends 100,000-deep nesting", server_.url("/json"), server_.url("/deep")},
      {"geocoder redirects in a loop", server_.url("/json"), server_.url("/loop")},
      {"geocoder's TLS handshake stalls", server_.url("/json"), tls_stall + "/v1/search"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = call_once(command(c.ip, c.geocode));
    const bool contrast = &c == &cases[0];
    EXPECT_EQ(describe(outcome), contrast ? shanghai : "null") << c.name;
    EXPECT_LT(outcome.took, patience) << c.name;
    EXPECT_EQ(outcome.answers, 1) << c.name;
  }
}

TEST_F(LocateDirectFaults, ANameThatNeverResolvesAnswersNullAtTheRequestDeadline) {
  const Outcome outcome =
      call_once(command("https://never-resolves.test/json", "https://never-resolves.test/v1/search",
                        hanging_clients()));
  EXPECT_EQ(describe(outcome), "null");
  EXPECT_GE(outcome.took, request_timeout - 50ms);
  EXPECT_LT(outcome.took, patience);
  EXPECT_EQ(outcome.answers, 1);
}

// Many calls at once, from several threads, good and faulty alike: each gets exactly its one
// answer. Run under ThreadSanitizer this is the race check of the command.
TEST_F(LocateDirectFaults, ManyOverlappingCallsEachGetTheirOwnAnswer) {
  const ExpectedCall kinds[] = {
      {command(server_.url("/json"), server_.url("/v1/search")), shanghai},
      {command(server_.url("/never"), server_.url("/v1/search")), "null"},
      {command(server_.url("/json"), server_.url("/deep")), "null"},
      {command("https://never-resolves.test/json", "", hanging_clients()), "null"},
  };
  expect_overlapping_calls_answered(kinds, /*threads=*/4, /*calls_per_thread=*/8);
}

// The peak resident memory of this process since the last reset, from the kernel.
std::optional<std::size_t> peak_rss_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return std::nullopt;
}
bool reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return !clear.fail();
}

net::HttpResult fetch(net::HttpClient& client, std::string url) {
  std::promise<net::HttpResult> promise;
  auto future = promise.get_future();
  client.send({net::HttpMethod::get, std::move(url)},
              [&promise](net::HttpResult result) { promise.set_value(std::move(result)); });
  if (future.wait_for(30s) != std::future_status::ready) return net::HttpError{"no result"};
  return future.get();
}

// What a hostile server can make the client hold is the body limit (4 MiB) plus the header limit
// (256 KiB) per request. Real answers are a few hundred bytes of JSON or a HEAD's headers, so the
// limit is thousands of times what they need, and a hundred megabytes offered cost at most that.
TEST(HttpClientFaults, EndsByTheTotalTimeoutAndHoldsAtMostTheBodyLimit) {
  const StalledListener stalled;
  LoopbackHttpServer server(
      Routes()
          .add("/huge", {.body = std::string(1024 * 1024, 'h'), .body_repeat = 100})
          .add("/huge-unannounced",
               {.body = std::string(1024 * 1024, 'h'), .body_repeat = 100, .content_length = false})
          .add("/trickle", {.body = std::string(64, 'x'), .slow_chunk = 1, .slow_interval = 1000ms})
          .add("/never", {.never_answer = true})
          .add("/loop", {.status = 302, .headers = {{"Location", "/loop"}}}));
  net::HttpSettings settings;
  settings.total_timeout = 1500ms;
  auto built = platform::linux_host::curl_http_client_factory()(settings);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<net::HttpClient>>(built));
  auto& client = *std::get<std::unique_ptr<net::HttpClient>>(built);

  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"100 MB body with its length", server.url("/huge")},
      {"100 MB body without a length", server.url("/huge-unannounced")},
      {"one byte per second", server.url("/trickle")},
      {"never answers", server.url("/never")},
      {"a redirect loop", server.url("/loop")},
      {"a TLS handshake that stalls", "https://127.0.0.1:" + std::to_string(stalled.port()) + "/"},
  };
  const bool measured = reset_peak_rss();
  const auto before = peak_rss_bytes();
  for (const auto& c : cases) {
    const auto started = steady_clock::now();
    const net::HttpResult result = fetch(client, c.url);
    EXPECT_TRUE(std::holds_alternative<net::HttpError>(result)) << c.name;
    EXPECT_LT(steady_clock::now() - started, settings.total_timeout + 3s) << c.name;
  }
  const auto after = peak_rss_bytes();
  // ThreadSanitizer's shadow memory grows with every byte touched, so its figure says nothing.
#if defined(__SANITIZE_THREAD__)
  constexpr bool shadowed = true;
#else
  constexpr bool shadowed = false;
#endif
  if (measured && before && after && !shadowed) {
    RecordProperty("peak_rss_growth_kib", std::to_string((*after - *before) / 1024));
    // The limit, the client's copies while the body grows, and the test server's own buffers.
    EXPECT_LT(*after - *before, std::size_t{48} * 1024 * 1024)
        << "peak RSS grew by " << (*after - *before) / 1024 << " KiB";
  }
}

}  // namespace
}  // namespace zentick
