#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plugins/window_state/state_file.hpp"
#include "support/temp_folder.hpp"

namespace zentick::plugins {
namespace {

constexpr std::string_view main_record =
    "{\n"
    "  \"main\": {\n"
    "    \"width\": 0,\n"
    "    \"height\": 0,\n"
    "    \"x\": -1280,\n"
    "    \"y\": 40,\n"
    "    \"prev_x\": 730,\n"
    "    \"prev_y\": 443,\n"
    "    \"maximized\": false,\n"
    "    \"visible\": true,\n"
    "    \"decorated\": true,\n"
    "    \"fullscreen\": false\n"
    "  }\n"
    "}";

WindowState main_state() {
  WindowState state;
  state.x = -1280;
  state.y = 40;
  state.prev_x = 730;
  state.prev_y = 443;
  return state;
}

TEST(StateFileLayout, IsByteExact) {
  EXPECT_EQ(write_state_file({}), "{}");
  EXPECT_EQ(write_state_file({{"main", main_state()}}), main_record);

  WindowState other;
  other.width = 4294967295u;
  other.x = -2147483648;
  other.maximized = true;
  other.visible = false;
  other.decorated = false;
  other.fullscreen = true;
  EXPECT_EQ(write_state_file({{"main", main_state()}, {"a", other}}),
            "{\n"
            "  \"a\": {\n"
            "    \"width\": 4294967295,\n"
            "    \"height\": 0,\n"
            "    \"x\": -2147483648,\n"
            "    \"y\": 0,\n"
            "    \"prev_x\": 0,\n"
            "    \"prev_y\": 0,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": false,\n"
            "    \"decorated\": false,\n"
            "    \"fullscreen\": true\n"
            "  },\n" +
                std::string(main_record.substr(2)));
}

TEST(StateFileLayout, RoundTripsEveryField) {
  WindowState extremes;
  extremes.width = 4294967295u;
  extremes.height = 1;
  extremes.x = 2147483647;
  extremes.y = -2147483648;
  extremes.prev_x = -1;
  extremes.prev_y = 7;
  extremes.maximized = true;
  extremes.visible = false;
  const StateCache cache{{"main", main_state()}, {"other \"quoted\" 窗口", extremes}};
  EXPECT_EQ(read_state_file(write_state_file(cache)), cache);
  EXPECT_EQ(read_state_file("{}"), StateCache{});
}

TEST(StateFileReader, AcceptsOtherLayoutsAndIgnoresUnknownKeys) {
  const auto cache = read_state_file(
      R"({"main":{"fullscreen":false,"decorated":true,"visible":true,"maximized":false,)"
      R"("prev_y":443,"prev_x":730,"y":40,"x":-1280,"height":0,"width":0,"extra":[1]}})");
  ASSERT_TRUE(cache);
  EXPECT_EQ(*cache, (StateCache{{"main", main_state()}}));
}

TEST(StateFileReader, RejectsEverythingThatIsNotAMapOfCompleteRecords) {
  const std::string good_tail =
      R"("prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})";
  const auto record = [&](std::string width, std::string height, std::string x, std::string y) {
    return R"({"main":{"width":)" + width + R"(,"height":)" + height + R"(,"x":)" + x + R"(,"y":)" +
           y + "," + good_tail + "}";
  };
  ASSERT_TRUE(read_state_file(record("0", "0", "1", "2")));  // the table below varies this one

  const struct {
    const char* why;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "{not json"},
      {"truncated", std::string(main_record.substr(0, main_record.size() - 1))},
      {"trailing garbage", std::string(main_record) + "x"},
      {"two documents", std::string(main_record) + std::string(main_record)},
      {"an array", "[]"},
      {"a number", "42"},
      {"null", "null"},
      {"record not an object", R"({"main":[0,0,0,0,0,0,false,true,true,false]})"},
      {"record null", R"({"main":null})"},
      {"missing key", R"({"main":{"width":0,"height":0,"x":1,"y":2,"prev_x":0,"prev_y":0,)"
                      R"("maximized":false,"visible":true,"decorated":true}})"},
      {"x too large", record("0", "0", "2147483648", "0")},
      {"y too small", record("0", "0", "0", "-2147483649")},
      {"x far too large", record("0", "0", "18446744073709551616", "0")},
      {"width negative", record("-1", "0", "0", "0")},
      {"height too large", record("0", "4294967296", "0", "0")},
      {"x a fraction", record("0", "0", "1.5", "0")},
      {"x written as a float", record("0", "0", "1.0", "0")},
      {"x in exponent form", record("0", "0", "1e3", "0")},
      {"x a string", record("0", "0", "\"1\"", "0")},
      {"width a boolean", record("true", "0", "0", "0")},
      {"x null", record("0", "0", "null", "0")},
      {"flag a number", R"({"main":{"width":0,"height":0,"x":1,"y":2,"prev_x":0,"prev_y":0,)"
                        R"("maximized":0,"visible":true,"decorated":true,"fullscreen":false}})"},
      {"flag a string",
       R"({"main":{"width":0,"height":0,"x":1,"y":2,"prev_x":0,"prev_y":0,)"
       R"("maximized":false,"visible":"true","decorated":true,"fullscreen":false}})"},
      {"invalid UTF-8", "{\"ma\xff\":{}}"},
      {"one bad record among good ones",
       R"({"a":{"width":0,"height":0,"x":1,"y":2,)" + good_tail + R"(,"main":5})"},
      {"100,000-deep nesting", std::string(100'000, '[') + std::string(100'000, ']')},
      {"a record nested 100,000 deep",
       R"({"main":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_state_file(c.bytes), std::nullopt) << c.why;
  }
}

TEST(StateFileLoad, GivesAnEmptyCacheForMissingOrBadFiles) {
  const testing::TempFolder folder;
  EXPECT_TRUE(load_state_file(folder.path() / "missing" / ".window-state.json").empty());
  EXPECT_TRUE(load_state_file(folder.path()).empty());  // a folder, not a file

  const auto path = folder.path() / ".window-state.json";
  testing::write_file(path, "{\"main\": {\"x\": 1}}");
  EXPECT_TRUE(load_state_file(path).empty());

  testing::write_file(path, main_record);
  EXPECT_EQ(load_state_file(path), (StateCache{{"main", main_state()}}));
}

TEST(StateFileLoad, RefusesAFileLargerThanItsBoundAsInvalid) {
  // A valid record padded with trailing white space to each size.
  struct Case {
    std::size_t size;
    bool loads;
  };
  const Case cases[] = {
      {max_state_file_bytes - 1, true},
      {max_state_file_bytes, true},
      {max_state_file_bytes + 1, false},
      {4 * max_state_file_bytes, false},
  };
  const testing::TempFolder folder;
  const auto path = folder.path() / ".window-state.json";
  for (const auto& c : cases) {
    std::string bytes(main_record);
    bytes.resize(c.size, ' ');
    testing::write_file(path, bytes);
    const StateCache expected = c.loads ? StateCache{{"main", main_state()}} : StateCache{};
    EXPECT_EQ(load_state_file(path), expected) << c.size << " bytes";
  }
}

}  // namespace
}  // namespace zentick::plugins
