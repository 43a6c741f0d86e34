#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/chrony_server.hpp"
#include "time/sntp_client.hpp"

namespace zentick::time {
namespace {

// chronyd serves this machine's own clock, so the true offset is 0; what remains is the
// arithmetic of the exchange and the loopback round trip.
TEST(SntpAgainstChrony, MeasuresTheOwnClockWithinTwoMilliseconds) {
  std::string why;
  const auto chrony = testing::ChronyServer::start(why);
  if (!chrony) GTEST_SKIP() << why;

  NtpSettings settings;
  settings.servers = {"127.0.0.1"};
  settings.port = chrony->port();
  // The first exchange pays for cold paths on both sides (and a busy machine can delay any one
  // exchange), so one call warms up and the median of the next five is judged.
  ASSERT_TRUE(query_ntp_offset(settings).has_value());
  std::vector<std::int64_t> offsets;
  for (int i = 0; i < 5; ++i) {
    const auto offset = query_ntp_offset(settings);
    ASSERT_TRUE(offset.has_value()) << "call " << i;
    offsets.push_back(*offset);
  }
  std::sort(offsets.begin(), offsets.end());
  EXPECT_LE(offsets[2], 2);
  EXPECT_GE(offsets[2], -2);
}

}  // namespace
}  // namespace zentick::time
