#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "time/sntp_packet.hpp"
#include "time/wall_clock.hpp"

namespace zentick::time {
namespace {

// 2026-12-20 07:00:00 UTC, in ms since 1970, and the same moment in NTP seconds.
constexpr std::uint64_t now_ms = 1'797'750'000'000;
constexpr std::uint32_t now_ntp_seconds = 1'797'750'000 + 2'208'988'800;

std::vector<std::uint8_t> reply(std::uint8_t stratum, std::uint32_t seconds, std::uint32_t fraction,
                                std::size_t size = 48, std::uint8_t filler = 0) {
  std::vector<std::uint8_t> bytes(48, filler);
  bytes[1] = stratum;
  for (int i = 0; i < 4; ++i) {
    bytes[40 + i] = static_cast<std::uint8_t>(seconds >> (24 - 8 * i));
    bytes[44 + i] = static_cast<std::uint8_t>(fraction >> (24 - 8 * i));
  }
  bytes.resize(size);
  return bytes;
}

TEST(SntpRequest, IsVersion4ClientModeWithEveryOtherByteZero) {
  const SntpPacket request = sntp_request();
  EXPECT_EQ(request[0], 0x23);
  for (std::size_t i = 1; i < request.size(); ++i) EXPECT_EQ(request[i], 0) << "byte " << i;
}

struct OffsetCase {
  std::string what;
  std::vector<std::uint8_t> reply;
  std::uint64_t sent_ms;
  std::uint64_t received_ms;
  std::optional<std::int64_t> offset;
};

TEST(SntpOffset, ServerTransmitTimeAgainstTheLocalMidpoint) {
  constexpr std::uint64_t day_ms = 86'400'000;
  const std::vector<OffsetCase> cases = {
      {"in step", reply(2, now_ntp_seconds, 0), now_ms - 20, now_ms + 20, 0},
      {"half a second ahead", reply(2, now_ntp_seconds, 0x8000'0000), now_ms - 20, now_ms + 20,
       500},
      {"local clock ahead", reply(2, now_ntp_seconds, 0), now_ms + 1200, now_ms + 1300, -1250},
      {"0.9 ms of fraction truncates", reply(2, now_ntp_seconds, 3'865'471), now_ms, now_ms, 0},
      {"truncation before the subtraction", reply(2, now_ntp_seconds, 3'865'471), now_ms + 1,
       now_ms + 1, -1},
      {"odd midpoint rounds down", reply(2, now_ntp_seconds, 0), now_ms, now_ms + 1, 0},
      {"only the documented fields count", reply(1, now_ntp_seconds, 0, 48, 0xFF), now_ms, now_ms,
       0},
      {"24 h ahead", reply(2, now_ntp_seconds, 0), now_ms - day_ms, now_ms - day_ms, 86'400'000},
      {"24 h and 1 ms ahead", reply(2, now_ntp_seconds, 0), now_ms - day_ms - 1,
       now_ms - day_ms - 1, std::nullopt},
      {"24 h behind", reply(2, now_ntp_seconds, 0), now_ms + day_ms, now_ms + day_ms, -86'400'000},
      {"24 h and 1 ms behind", reply(2, now_ntp_seconds, 0), now_ms + day_ms + 1,
       now_ms + day_ms + 1, std::nullopt},
      {"seconds before 1970 read as 1970", reply(2, 2'208'988'799, 0x8000'0000), 0, 0, 500},
      {"seconds before 1970 against today", reply(2, 2'208'988'799, 0x8000'0000), now_ms, now_ms,
       std::nullopt},
      {"local clock at its upper end", reply(2, now_ntp_seconds, 0),
       std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(),
       std::nullopt},
      {"47 bytes", reply(2, now_ntp_seconds, 0, 47), now_ms, now_ms, std::nullopt},
      {"empty", {}, now_ms, now_ms, std::nullopt},
      {"stratum 0", reply(0, now_ntp_seconds, 0), now_ms, now_ms, std::nullopt},
      {"transmit seconds 0", reply(2, 0, 0x8000'0000), 0, 0, std::nullopt},
  };
  for (const OffsetCase& c : cases) {
    EXPECT_EQ(sntp_offset(c.reply, c.sent_ms, c.received_ms), c.offset) << c.what;
  }
}

TEST(WallClock, WholeMillisecondsSince1970RoundedDownAndZeroBefore) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(unix_millis_from(epoch), 0U);
  EXPECT_EQ(unix_millis_from(epoch - microseconds(1)), 0U);
  EXPECT_EQ(unix_millis_from(epoch - hours(24 * 365)), 0U);
  EXPECT_EQ(unix_millis_from(epoch + microseconds(1999)), 1U);
  EXPECT_EQ(unix_millis_from(epoch + milliseconds(now_ms) + microseconds(999)), now_ms);

  constexpr std::uint64_t file_time_1970 = 116'444'736'000'000'000ULL;
  EXPECT_EQ(unix_millis_from_file_time(0), 0U);
  EXPECT_EQ(unix_millis_from_file_time(file_time_1970 - 1), 0U);
  EXPECT_EQ(unix_millis_from_file_time(file_time_1970 + 9'999), 0U);
  EXPECT_EQ(unix_millis_from_file_time(file_time_1970 + 10'000), 1U);
  EXPECT_EQ(unix_millis_from_file_time(file_time_1970 + now_ms * 10'000 + 9'999), now_ms);
}

}  // namespace
}  // namespace zentick::time
