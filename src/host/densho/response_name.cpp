#include "host/densho/response_name.h"

#include <time.h>

#include <cstdio>

namespace tandel {
namespace {

constexpr int64_t kJapanOffset = 9 * 3600;

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

unsigned daysInMonth(int year, unsigned month) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::string stemOf(std::string_view name) {
  size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

Result<int64_t> readStamp(int year, std::string_view stamp) {
  char full[32];
  std::snprintf(full, sizeof full, "%04d", year);
  const std::string text = std::string(full) + std::string(stamp);
  auto fail = [&](const std::string& why) {
    return Error{"parsing time \"" + text + "\": " + why};
  };
  if (stamp.size() != 10) return fail("the stamp is not ten characters long");
  for (char c : stamp) {
    if (c < '0' || c > '9') return fail("the stamp is not ten digits");
  }
  auto two = [&](size_t at) { return unsigned((stamp[at] - '0') * 10 + (stamp[at + 1] - '0')); };
  const unsigned month = two(0), day = two(2), hour = two(4), minute = two(6), second = two(8);
  if (month < 1 || month > 12) return fail("month out of range");
  if (day < 1 || day > daysInMonth(year, month)) return fail("day out of range");
  if (hour > 23) return fail("hour out of range");
  if (minute > 59) return fail("minute out of range");
  if (second > 59) return fail("second out of range");
  return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
         kJapanOffset;
}

int64_t zeroStamp() {
  return daysFromCivil(1, 1, 1) * 86400;
}

bool isLate(int64_t stampSeconds, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto stamp = system_clock::time_point(seconds(stampSeconds));
  const double minutes = duration<double, std::ratio<60>>(now - stamp).count();
  return minutes > 2.0;
}

std::string formatStamp(int64_t stampSeconds) {
  const int64_t local = stampSeconds + kJapanOffset;
  int64_t days = local / 86400, rest = local % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char out[64];
  std::snprintf(out, sizeof out, "%04lld/%02u/%02u %02lld:%02lld:%02lld.000",
                static_cast<long long>(y), m, d, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return out;
}

int localYear(std::chrono::system_clock::time_point now) {
  time_t t = std::chrono::system_clock::to_time_t(now);
  struct tm tm {};
  ::localtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

}  // namespace tandel
