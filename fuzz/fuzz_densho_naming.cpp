// The bridge's naming rules on arbitrary input: a request base name that is
// accepted never leads out of req/ or csv/, and every response stamp either
// reads as a time that formats back to its year and its own digits or is
// refused, in any year from 1 to 9999; 29 February only in leap years.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/paths.h"
#include "host/densho/request_name.h"
#include "host/densho/response_name.h"

using namespace tandel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Three fields separated by the byte 0x01.
  std::string fields[3];
  for (int i = 0; i < 3; ++i) {
    size_t cut = in.find('\x01');
    fields[i] = std::string(in.substr(0, cut));
    in = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  }
  if (isSafeNameField(fields[0]) && isSafeNameField(fields[1]) && isSafeNameField(fields[2])) {
    const std::string base = requestBaseName(fields[0], fields[1], fields[2]);
    const std::string folder = "/shared/req";
    for (const std::string& name : {base + ".json", base + ".csv", base + "_12.csv"}) {
      const std::string path = joinPath(folder, name);
      if (dirName(path) != folder || baseName(path) != name) std::abort();
    }
  }

  // The year comes from the second field's first two bytes (2024 without
  // them), so leap and common years, centuries and the first years are all
  // reached.
  int year = 2024;
  if (fields[1].size() >= 2) {
    const unsigned hi = static_cast<unsigned char>(fields[1][0]);
    const unsigned lo = static_cast<unsigned char>(fields[1][1]);
    year = static_cast<int>((hi << 8 | lo) % 9999 + 1);
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const std::string stamp = fields[0].substr(0, 10);
  Result<int64_t> t = readStamp(year, stamp);
  if (t) {
    // "YYYY/MM/DD hh:mm:ss.000" carries the year and the ten digits again.
    const std::string text = formatStamp(*t);
    char yyyy[8];
    std::snprintf(yyyy, sizeof yyyy, "%04d", year);
    const std::string digits = text.substr(5, 2) + text.substr(8, 2) + text.substr(11, 2) +
                               text.substr(14, 2) + text.substr(17, 2);
    if (text.substr(0, 4) != yyyy || digits != stamp) std::abort();
  }
  if (stamp.size() == 10 && stamp.substr(0, 4) == "0229" &&
      stamp.find_first_not_of("0123456789") == std::string::npos) {
    const bool timeValid =
        stamp.substr(4, 2) <= "23" && stamp.substr(6, 2) <= "59" && stamp.substr(8, 2) <= "59";
    if (timeValid && static_cast<bool>(t) != leap) std::abort();
  }
  return 0;
}
