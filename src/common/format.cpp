#include "common/format.h"

namespace tandel {

std::string formatText(std::string_view format, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(format.size() + 32);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char verb = format[++i];
    if (verb == '%') {
      out += '%';
    } else if (verb == 'v' || verb == 's' || verb == 'd') {
      if (next < args.size()) {
        out += args[next++].text;
      } else {
        out += "%!";
        out += verb;
        out += "(MISSING)";
      }
    } else {
      out += '%';
      out += verb;
    }
  }
  return out;
}

}  // namespace tandel
