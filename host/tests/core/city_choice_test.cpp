#include "location/city_choice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zentick::location {
namespace {

TEST(CityChoice, TakesIndexTwoWhenItCountsElseIndexOne) {
  struct Case {
    const char* name;
    std::vector<std::string> location;
    std::optional<std::string> city;
  };
  const char* every_white_space =
      "\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x85\xE2\x80\x8A\xE2\x80\xA8"
      "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80";
  const Case cases[] = {
      {"index 2 filled", {"中国", "北京", "海淀"}, "海淀"},
      {"the service's five entries", {"中国", "广东", "深圳", "", "电信"}, "深圳"},
      {"index 2 empty", {"中国", "北京", ""}, "北京"},
      {"index 2 only spaces", {"中国", "北京", "   "}, "北京"},
      {"index 2 an ideographic space", {"中国", "北京", "\xE3\x80\x80"}, "北京"},
      {"index 2 every White_Space character", {"中国", "北京", every_white_space}, "北京"},
      {"exactly two entries", {"中国", "北京"}, "北京"},
      {"one entry", {"中国"}, std::nullopt},
      {"no entries", {}, std::nullopt},
      {"both candidates blank", {"中国", " ", "\xE3\x80\x80"}, std::nullopt},
      {"index 1 blank, index 2 filled", {"中国", "", "上海"}, "上海"},
      {"surrounding spaces kept", {"中国", " 北京 "}, " 北京 "},
      {"index 0 never used", {"北京", "", ""}, std::nullopt},
      {"index 3 never used", {"中国", "", "", "上海"}, std::nullopt},
      {"zero-width space is not White_Space", {"中国", "北京", "\xE2\x80\x8B"}, "\xE2\x80\x8B"},
      {"byte-order mark is not White_Space", {"中国", "北京", "\xEF\xBB\xBF"}, "\xEF\xBB\xBF"},
      {"ill-formed UTF-8 is not blank", {"中国", "北京", "\xC2"}, "\xC2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_city(c.location), c.city) << c.name;
  }
}

}  // namespace
}  // namespace zentick::location
