// The bridge's naming rules on arbitrary input: a request base name that is
// accepted never leads out of req/ or csv/, and every response stamp either
// reads as a time that formats back to its own digits or is refused.
#include <cstdint>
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

  const std::string stamp = fields[0].substr(0, 10);
  if (Result<int64_t> t = readStamp(2024, stamp)) {
    // "2024/MM/DD hh:mm:ss.000" carries the ten digits again.
    const std::string text = formatStamp(*t);
    const std::string digits = text.substr(5, 2) + text.substr(8, 2) + text.substr(11, 2) +
                               text.substr(14, 2) + text.substr(17, 2);
    if (text.substr(0, 4) != "2024" || digits != stamp) std::abort();
  }
  return 0;
}
