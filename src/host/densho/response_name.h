// What a response file's name says: the request base name, followed by a
// ten-digit stamp (month, day, hour, minute, second in Japan time) and the
// extension. Japan keeps no daylight time: its clock is UTC+9 all year.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tandel {

// Everything before the last "." of the name (the whole name without one).
std::string stemOf(std::string_view name);

// Seconds since the Unix epoch of the stamp "MMDDhhmmss" read in Japan time
// in the given year; an error when it is no valid time.
Result<int64_t> readStamp(int year, std::string_view stamp);
// The instant that stands for an unreadable stamp: 0001-01-01 00:00:00 UTC.
int64_t zeroStamp();
// Strictly more than two minutes between the stamp and now.
bool isLate(int64_t stampSeconds, std::chrono::system_clock::time_point now);
// The stamp as "YYYY/MM/DD hh:mm:ss.000" in Japan time.
std::string formatStamp(int64_t stampSeconds);
// The year of the machine's own clock and time zone.
int localYear(std::chrono::system_clock::time_point now);

}  // namespace tandel
