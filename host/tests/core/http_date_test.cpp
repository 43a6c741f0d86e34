#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "time/http_date.hpp"

namespace zentick::time {
namespace {

struct DateCase {
  std::string text;
  std::optional<std::int64_t> seconds;  // nothing: rejected
};

void check_cases(const std::vector<DateCase>& cases) {
  for (const DateCase& c : cases) {
    EXPECT_EQ(parse_http_date(c.text), c.seconds) << '"' << c.text << '"';
  }
}

TEST(HttpDate, AcceptsTheThreeFormsOfOneMoment) {
  check_cases({
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Sun Nov 06 08:49:37 1994", 784111777},
      {" \tSun, 06 Nov 1994 08:49:37 GMT\t ", 784111777},
      {"Thu, 29 Feb 2024 00:00:00 GMT", 1709164800},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
  });
}

TEST(HttpDate, ReadsTwoDigitYearsBelow70AsThisCentury) {
  check_cases({
      {"Tuesday, 01-Jan-69 00:00:00 GMT", 3124224000},
      {"Tuesday, 31-Dec-69 23:59:59 GMT", 3155759999},
      {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
      {"Friday, 31-Dec-99 23:59:59 GMT", 946684799},
      // 1969-01-01 was a Wednesday: the weekday proves which century was read.
      {"Wednesday, 01-Jan-69 00:00:00 GMT", std::nullopt},
  });
}

TEST(HttpDate, RejectsTextThatIsNoneOfTheForms) {
  check_cases({
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 gmt", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT+0", std::nullopt},
      {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
      {"Sun,  06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 +0000", std::nullopt},
      {"Sun, +6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08-49-37 GMT", std::nullopt},
      {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt},
      {"Sunday,06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun Nov 6 08:49:37 1994", std::nullopt},
      {"Sun Nov  6 08:49:37 94", std::nullopt},
      {"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
  });
}

TEST(HttpDate, RejectsFieldsOutOfRangeAndDaysThatDoNotExist) {
  check_cases({
      {"Wed, 31 Dec 1969 23:59:59 GMT", std::nullopt},
      {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 32 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:60 GMT", std::nullopt},
      // Each impossible day carries the weekday of the day it would roll over to.
      {"Thu, 31 Apr 2025 00:00:00 GMT", std::nullopt},
      {"Thu, 01 May 2025 00:00:00 GMT", 1746057600},
      {"Wed, 29 Feb 2023 00:00:00 GMT", std::nullopt},
      {"Sun, 30 Feb 2020 00:00:00 GMT", std::nullopt},
      {"Thu Apr 31 00:00:00 2025", std::nullopt},
      {"Thursday, 31-Apr-25 00:00:00 GMT", std::nullopt},
      {"Sun Nov  0 08:49:37 1994", std::nullopt},
  });
}

TEST(HttpDate, RejectsAWeekdayThatDoesNotFitTheDate) {
  check_cases({
      {"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Monday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Mon Nov  6 08:49:37 1994", std::nullopt},
  });
}

TEST(HttpDate, RejectsNonAsciiAnywhere) {
  check_cases({
      {"Sun, 06 Nov 1994 08:49:37 GMT\xC2\xA0", std::nullopt},        // trailing no-break space
      {"\xE3\x80\x80Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},    // ideographic space
      {"Sun, \xEF\xBC\x90\x36 Nov 1994 08:49:37 GMT", std::nullopt},  // full-width digit
  });
}

}  // namespace
}  // namespace zentick::time
