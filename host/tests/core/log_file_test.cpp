#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "logging/log_file.hpp"
#include "support/temp_folder.hpp"

namespace zentick::logging {
namespace {

TEST(LogRotation, SetsTheFileAsideOnlyWhenTheRecordWouldPassTheLimit) {
  struct Case {
    std::uintmax_t size;
    std::size_t record;
    bool rotates;
  };
  constexpr std::uintmax_t limit = 256 * 1024;
  const Case cases[] = {
      {0, 10, false},          {0, limit + 1, false},  // an empty file takes any record
      {limit - 10, 10, false}, {limit - 10, 11, true}, {limit, 1, true},
      {limit + 500, 1, true},  {1, limit - 1, false},  {1, limit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " + " + std::to_string(c.record));
    EXPECT_EQ(must_rotate(c.size, c.record, limit), c.rotates);
  }
  EXPECT_EQ(kept_file("a/zentick.log", 0), std::filesystem::path("a/zentick.log"));
  EXPECT_EQ(kept_file("a/zentick.log", 1), std::filesystem::path("a/zentick.log.1"));
  EXPECT_EQ(kept_file("a/zentick.log", 2), std::filesystem::path("a/zentick.log.2"));
}

TEST(LogRecord, StampsUtcToTheMillisecondAndKeepsOneRecordPerLine) {
  struct Case {
    std::uint64_t millis;
    std::string text;
    std::string record;
  };
  const Case cases[] = {
      {0, "start", "1970-01-01 00:00:00.000Z start\n"},
      {1798305045123, "runtime 120.0.2210.91", "2026-12-26 17:10:45.123Z runtime 120.0.2210.91\n"},
      {951782400999, "leap day", "2000-02-29 00:00:00.999Z leap day\n"},
      {0, "two\r\nlines\tand\x1b", "1970-01-01 00:00:00.000Z two  lines and \n"},
      {0, "", "1970-01-01 00:00:00.000Z \n"},
      {0, "中文", "1970-01-01 00:00:00.000Z 中文\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(log_record(c.millis, c.text), c.record);
  }
  EXPECT_EQ(log_record(0, std::string(5000, 'x'), 1024).size(),
            std::string("1970-01-01 00:00:00.000Z \n").size() + 1024);
}

TEST(LogFile, KeepsTwoFilesUnderTheLimitAndMakesItsFolder) {
  testing::TempFolder folder;
  const auto file = folder.path() / "com.zentick.desktop-clock" / "zentick.log";
  LogFile log(file, [] { return std::uint64_t{0}; }, {.max_bytes = 1000, .files = 2});
  const std::string text(74, 'a');  // 100 bytes a record with the stamp and line end
  const std::size_t record = log_record(0, text).size();
  ASSERT_EQ(record, 100u);
  for (int i = 0; i < 10; ++i) log.write(text);
  EXPECT_EQ(std::filesystem::file_size(file), 1000u);
  EXPECT_FALSE(std::filesystem::exists(kept_file(file, 1)));
  log.write("the eleventh");
  EXPECT_EQ(std::filesystem::file_size(kept_file(file, 1)), 1000u);
  EXPECT_EQ(testing::read_file(file), log_record(0, "the eleventh"));
  for (int i = 0; i < 25; ++i) log.write(text);
  EXPECT_LE(std::filesystem::file_size(file), 1000u);
  EXPECT_LE(std::filesystem::file_size(kept_file(file, 1)), 1000u);
  EXPECT_FALSE(std::filesystem::exists(kept_file(file, 2))) << "more than two files";
  // A folder that cannot be made (a file is in its way): the writes are dropped, nothing throws.
  testing::write_file(folder.path() / "blocked", "x");
  LogFile blocked(folder.path() / "blocked" / "zentick.log", [] { return std::uint64_t{0}; });
  blocked.write("lost");
  EXPECT_EQ(testing::read_file(folder.path() / "blocked"), "x");
}

// Where the log goes: its usual folder, or the next place when that folder cannot take it.
TEST(LogFile, TakesTheFirstPlaceThatCanBeWritten) {
  testing::TempFolder folder;
  const auto usual = folder.path() / "local" / "com.zentick.desktop-clock" / "zentick.log";
  const auto spare = folder.path() / "temp" / "com.zentick.desktop-clock" / "zentick.log";
  struct Case {
    const char* name;
    std::vector<std::filesystem::path> blocked;  // a file stands where this folder would be
    std::optional<std::filesystem::path> chosen;
  };
  const Case cases[] = {
      {"the usual folder", {}, usual},
      {"the usual folder cannot be made", {usual.parent_path()}, spare},
      {"its parent is a file", {usual.parent_path().parent_path()}, spare},
      {"neither can be written", {usual.parent_path(), spare.parent_path()}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder.path() / "local");
    std::filesystem::remove_all(folder.path() / "temp");
    for (const auto& in_the_way : c.blocked) {
      std::filesystem::create_directories(in_the_way.parent_path());
      testing::write_file(in_the_way, "x");
    }
    EXPECT_EQ(writable_file({usual, spare}), c.chosen);
    if (c.chosen) {
      EXPECT_TRUE(std::filesystem::is_regular_file(*c.chosen));
    }
  }
}

}  // namespace
}  // namespace zentick::logging
