#include "time/http_date.hpp"

#include <array>
#include <chrono>

namespace zentick::time {
namespace {

constexpr std::array<std::string_view, 7> short_weekdays = {"Sun", "Mon", "Tue", "Wed",
                                                            "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> long_weekdays = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Fields {
  int weekday = -1;  // 0 = Sunday
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Reads the fixed-width fields of a form from left to right; any mismatch makes it fail for good.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool ok() const { return ok_ && text_.empty(); }

  void literal(std::string_view expected) {
    if (ok_ && text_.starts_with(expected)) {
      text_.remove_prefix(expected.size());
    } else {
      ok_ = false;
    }
  }

  int digits(std::size_t count) {
    int value = 0;
    if (!ok_ || text_.size() < count) {
      ok_ = false;
      return 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[i];
      if (c < '0' || c > '9') {
        ok_ = false;
        return 0;
      }
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(count);
    return value;
  }

  // asctime's day: two digits, or a space and one digit.
  int padded_day() {
    if (ok_ && text_.starts_with(' ')) {
      text_.remove_prefix(1);
      return digits(1);
    }
    return digits(2);
  }

  template <std::size_t N>
  int name(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; ok_ && i < N; ++i) {
      if (text_.starts_with(names[i])) {
        text_.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok_ = false;
    return -1;
  }

  void time_of_day(Fields& f) {
    f.hour = digits(2);
    literal(":");
    f.minute = digits(2);
    literal(":");
    f.second = digits(2);
  }

 private:
  std::string_view text_;
  bool ok_ = true;
};

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<Fields> imf_fixdate(std::string_view text) {
  if (text.size() != 29) return std::nullopt;
  Fields f;
  Cursor in(text);
  f.weekday = in.name(short_weekdays);
  in.literal(", ");
  f.day = in.digits(2);
  in.literal(" ");
  f.month = in.name(months) + 1;
  in.literal(" ");
  f.year = in.digits(4);
  in.literal(" ");
  in.time_of_day(f);
  in.literal(" GMT");
  return in.ok() ? std::optional(f) : std::nullopt;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<Fields> rfc850_date(std::string_view text) {
  Fields f;
  for (std::size_t i = 0; i < long_weekdays.size(); ++i) {
    if (text.starts_with(long_weekdays[i]) &&
        text.substr(long_weekdays[i].size()).starts_with(", ")) {
      f.weekday = static_cast<int>(i);
      text.remove_prefix(long_weekdays[i].size() + 2);
      break;
    }
  }
  if (f.weekday < 0 || text.size() != 22) return std::nullopt;
  Cursor in(text);
  f.day = in.digits(2);
  in.literal("-");
  f.month = in.name(months) + 1;
  in.literal("-");
  const int two_digit_year = in.digits(2);
  f.year = two_digit_year < 70 ? 2000 + two_digit_year : 1900 + two_digit_year;
  in.literal(" ");
  in.time_of_day(f);
  in.literal(" GMT");
  return in.ok() ? std::optional(f) : std::nullopt;
}

// "Sun Nov  6 08:49:37 1994"
std::optional<Fields> asctime_date(std::string_view text) {
  if (text.size() != 24) return std::nullopt;
  Fields f;
  Cursor in(text);
  f.weekday = in.name(short_weekdays);
  in.literal(" ");
  f.month = in.name(months) + 1;
  in.literal(" ");
  f.day = in.padded_day();
  in.literal(" ");
  in.time_of_day(f);
  in.literal(" ");
  f.year = in.digits(4);
  return in.ok() ? std::optional(f) : std::nullopt;
}

// Seconds since 1970 when the fields name a real moment: the date must survive the trip to a
// day count and back, and its weekday must be the one given.
std::optional<std::int64_t> to_unix_seconds(const Fields& f) {
  if (f.year < 1970 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 ||
      f.hour > 23 || f.minute > 59 || f.second > 59) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day given{year{f.year}, month{static_cast<unsigned>(f.month)},
                             day{static_cast<unsigned>(f.day)}};
  const sys_days days{given};
  if (year_month_day{days} != given) return std::nullopt;
  if (weekday{days}.c_encoding() != static_cast<unsigned>(f.weekday)) return std::nullopt;
  return static_cast<std::int64_t>(days.time_since_epoch().count()) * 86'400 + f.hour * 3'600 +
         f.minute * 60 + f.second;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return std::nullopt;
  }
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);

  std::optional<Fields> fields = imf_fixdate(text);
  if (!fields) fields = rfc850_date(text);
  if (!fields) fields = asctime_date(text);
  if (!fields) return std::nullopt;
  return to_unix_seconds(*fields);
}

}  // namespace zentick::time
