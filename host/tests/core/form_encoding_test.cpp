#include "location/form_encoding.hpp"

#include <gtest/gtest.h>

#include <string>

#include "location/locate_direct.hpp"

namespace zentick::location {
namespace {

TEST(FormEncoding, EncodesEveryByteButTheUnreservedOnes) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09*-._", "AZaz09*-._"},
      {"北京", "%E5%8C%97%E4%BA%AC"},
      {" 北京 ", "+%E5%8C%97%E4%BA%AC+"},
      {"New York", "New+York"},
      {"a+b&c=d/e?f%g#h", "a%2Bb%26c%3Dd%2Fe%3Ff%25g%23h"},
      {"~!'()", "%7E%21%27%28%29"},
      {"\t\n", "%09%0A"},
      {"\xE3\x80\x80", "%E3%80%80"},
      {std::string("\0\xFF", 2), "%00%FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(form_encode(c.text), c.encoded) << c.text;
  }
}

TEST(FormEncoding, BuildsTheGeocodingQueryInItsOrder) {
  EXPECT_EQ(form_query({{"a b", "c&d"}, {"e", ""}}), "a+b=c%26d&e=");
  EXPECT_EQ(geocode_request_url("https://geo.example/v1/search", " 北京 朝阳"),
            "https://geo.example/v1/search?name=+%E5%8C%97%E4%BA%AC+%E6%9C%9D%E9%98%B3"
            "&count=1&language=zh&format=json");
}

}  // namespace
}  // namespace zentick::location
