// Accuracy and latency of query_ntp_offset on loopback: against chronyd serving this machine's
// clock (true offset 0) and against a fake server whose clock runs a known amount ahead.
// Prints, per target, the median over the calls of |measured - true| and of the call's duration.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/chrony_server.hpp"
#include "support/fake_ntp_server.hpp"
#include "time/sntp_client.hpp"

namespace {

using namespace zentick;
using asio::ip::udp;

// A reply stamped with the wall clock now plus `offset_us`, to the microsecond.
std::vector<std::uint8_t> reply_ahead_by(std::int64_t offset_us) {
  const auto now_us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count() +
                      offset_us;
  const auto us = static_cast<std::uint64_t>(now_us);
  std::vector<std::uint8_t> bytes = testing::ntp_reply(us / 1000);
  const std::uint64_t fraction = (us % 1'000'000) * (std::uint64_t{1} << 32) / 1'000'000;
  for (int i = 0; i < 4; ++i) bytes[44 + i] = static_cast<std::uint8_t>(fraction >> (24 - 8 * i));
  return bytes;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Returns false when a call gave no offset.
bool measure(const char* name, const time::NtpSettings& settings, double true_offset_ms,
             int calls) {
  std::vector<double> errors;
  std::vector<double> durations;
  for (int i = 0; i < calls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::int64_t> offset = time::query_ntp_offset(settings);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!offset) {
      std::printf("%-28s call %d gave no offset\n", name, i);
      return false;
    }
    errors.push_back(std::abs(static_cast<double>(*offset) - true_offset_ms));
    durations.push_back(took.count());
  }
  std::printf(
      "%-28s calls %3d  median |measured - true| %7.3f ms (max %7.3f)  median duration %7.3f ms "
      "(max %7.3f)\n",
      name, calls, median(errors), *std::max_element(errors.begin(), errors.end()),
      median(durations), *std::max_element(durations.begin(), durations.end()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  bool ok = true;

  std::string why;
  if (const auto chrony = testing::ChronyServer::start(why)) {
    time::NtpSettings settings;
    settings.servers = {"127.0.0.1"};
    settings.port = chrony->port();
    time::query_ntp_offset(settings);  // warm-up
    ok = measure("chronyd (true 0 ms)", settings, 0.0, calls) && ok;
  } else {
    std::printf("%-28s skipped: %s\n", "chronyd (true 0 ms)", why.c_str());
  }

  constexpr std::int64_t ahead_us = 1'234'500;
  testing::FakeNtpServer fake(asio::ip::make_address("127.0.0.1"),
                              [](const testing::FakeNtpServer::Request&) {
                                return testing::FakeNtpServer::Answer{reply_ahead_by(ahead_us), {}};
                              });
  time::NtpSettings settings;
  settings.servers = {"127.0.0.1"};
  settings.port = fake.endpoint().port();
  time::query_ntp_offset(settings);  // warm-up
  ok = measure("fake server (true +1234.5)", settings, ahead_us / 1000.0, calls) && ok;
  return ok ? 0 : 1;
}
