#include "location/service_answers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentick::location {
namespace {

IpLookupResponse ip_answer(std::optional<std::string> ret,
                           std::optional<std::vector<std::string>> location,
                           bool with_data = true) {
  IpLookupResponse response{std::move(ret), std::nullopt};
  if (with_data) response.data = IpLookupData{std::move(location)};
  return response;
}

TEST(IpLookupResponseReader, ReadsTheListedFieldsAndSkipsTheRest) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<IpLookupResponse> expected;
  };
  const Case cases[] = {
      {"the service's usual answer",
       R"({"ret":"ok","data":{"ip":"203.0.113.7","location":["中国","北京","北京","","联通"]}})",
       ip_answer("ok", {{"中国", "北京", "北京", "", "联通"}})},
      {"keys in another order", R"({"data":{"location":["a","b"]},"ret":"ok"})",
       ip_answer("ok", {{"a", "b"}})},
      {"unknown keys of every type, some repeated",
       R"({"n":null,"t":true,"i":-7,"f":2.5,"s":"x","a":[1,null,{"ret":1}],"o":{"data":3},)"
       R"("s":"again","ret":"ok","data":{"addr":{"location":null},"addr":[],"location":[]}})",
       ip_answer("ok", {std::vector<std::string>{}})},
      {"an unknown key nested deep but within bounds",
       R"({"deep":)" + std::string(60, '[') + std::string(60, ']') + R"(,"ret":"ok"})",
       ip_answer("ok", std::nullopt, false)},
      {"nothing listed", "{}", ip_answer(std::nullopt, std::nullopt, false)},
      {"null ret", R"({"ret":null,"data":{"location":["a"]}})", ip_answer(std::nullopt, {{"a"}})},
      {"null data", R"({"ret":"ok","data":null})", ip_answer("ok", std::nullopt, false)},
      {"data without location", R"({"ret":"ok","data":{}})", ip_answer("ok", std::nullopt)},
      {"null location", R"({"ret":"ok","data":{"location":null}})", ip_answer("ok", std::nullopt)},
      {"ret that is not ok is still read", R"({"ret":" ok"})",
       ip_answer(" ok", std::nullopt, false)},

      {"ret twice", R"({"ret":"ok","ret":"ok"})", std::nullopt},
      {"data twice", R"({"data":{},"ret":"ok","data":{}})", std::nullopt},
      {"location twice", R"({"ret":"ok","data":{"location":[],"location":[]}})", std::nullopt},
      {"a number as ret", R"({"ret":200})", std::nullopt},
      {"a boolean as ret", R"({"ret":true})", std::nullopt},
      {"an object as ret", R"({"ret":{}})", std::nullopt},
      {"an array as data", R"({"ret":"ok","data":[]})", std::nullopt},
      {"a string as data", R"({"ret":"ok","data":"x"})", std::nullopt},
      {"a string as location", R"({"ret":"ok","data":{"location":"a"}})", std::nullopt},
      {"a null inside location", R"({"ret":"ok","data":{"location":["a",null]}})", std::nullopt},
      {"a number inside location", R"({"ret":"ok","data":{"location":["a",1]}})", std::nullopt},
      {"an array inside location", R"({"ret":"ok","data":{"location":[["a"]]}})", std::nullopt},
      {"an array as the document", R"([{"ret":"ok"}])", std::nullopt},
      {"null as the document", "null", std::nullopt},
      {"trailing garbage", R"({"ret":"ok"},)", std::nullopt},
      {"a byte-order mark", "\xEF\xBB\xBF{\"ret\":\"ok\"}", std::nullopt},
      {"invalid UTF-8 in an unknown key", "{\"ret\":\"ok\",\"x\":\"\xC3\x28\"}", std::nullopt},
      {"hostile nesting in an unknown key",
       R"({"ret":"ok","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_ip_lookup_response(c.body), c.expected) << c.name;
  }
}

GeocodeResponse geocode_answer(std::optional<std::vector<GeocodeResult>> results) {
  return GeocodeResponse{std::move(results)};
}

TEST(GeocodeResponseReader, ReadsTheListedFieldsAndJudgesEveryResult) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<GeocodeResponse> expected;
  };
  const Case cases[] = {
      {"the service's usual answer",
       R"({"results":[{"id":1816670,"name":"北京","latitude":39.9075,"longitude":116.39723,"elevation":49.0,"country_code":"CN",)"
       R"("admin1":"北京市","postcodes":["100000"]}],"generationtime_ms":0.71})",
       geocode_answer({{{39.9075, 116.39723}}})},
      {"integer coordinates, keys in another order",
       R"({"results":[{"longitude":-3,"latitude":40}]})", geocode_answer({{{40.0, -3.0}}})},
      {"no range check", R"({"results":[{"latitude":1000,"longitude":-1e300}]})",
       geocode_answer({{{1000.0, -1e300}}})},
      {"every result read, only the first used later",
       R"({"results":[{"latitude":1,"longitude":2},{"latitude":3,"longitude":4}]})",
       geocode_answer({{{1.0, 2.0}, {3.0, 4.0}}})},
      {"no results key", R"({"generationtime_ms":0.2})", geocode_answer(std::nullopt)},
      {"null results", R"({"results":null})", geocode_answer(std::nullopt)},
      {"empty results", R"({"results":[]})", geocode_answer(std::vector<GeocodeResult>{})},
      {"a result without coordinates", R"({"results":[{"name":"x"}]})",
       geocode_answer({{{std::nullopt, std::nullopt}}})},
      {"a null coordinate", R"({"results":[{"latitude":null,"longitude":5}]})",
       geocode_answer({{{std::nullopt, 5.0}}})},
      {"unknown keys repeated inside a result",
       R"({"results":[{"id":1,"id":2,"latitude":1,"longitude":2}]})",
       geocode_answer({{{1.0, 2.0}}})},

      {"results twice", R"({"results":[],"results":[]})", std::nullopt},
      {"latitude twice", R"({"results":[{"latitude":1,"latitude":1,"longitude":2}]})",
       std::nullopt},
      {"a string as latitude", R"({"results":[{"latitude":"39.9","longitude":116.4}]})",
       std::nullopt},
      {"a boolean as longitude", R"({"results":[{"latitude":1,"longitude":false}]})", std::nullopt},
      {"a later result of the wrong type",
       R"({"results":[{"latitude":1,"longitude":2},{"latitude":[3],"longitude":4}]})",
       std::nullopt},
      {"a null inside results", R"({"results":[{"latitude":1,"longitude":2},null]})", std::nullopt},
      {"a number inside results", R"({"results":[7]})", std::nullopt},
      {"an object as results", R"({"results":{"latitude":1,"longitude":2}})", std::nullopt},
      {"trailing garbage", R"({"results":[]}])", std::nullopt},
      {"not JSON at all", "<html>502 Bad Gateway</html>", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_geocode_response(c.body), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zentick::location
