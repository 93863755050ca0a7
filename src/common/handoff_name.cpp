#include "common/handoff_name.h"

#include <algorithm>

namespace tandel {

std::optional<HandoffName> parseHandoffName(std::string_view name) {
  if (std::count(name.begin(), name.end(), '&') != 3) return std::nullopt;
  auto next = [&name] {
    size_t amp = name.find('&');
    std::string field(name.substr(0, amp));
    name.remove_prefix(amp == std::string_view::npos ? name.size() : amp + 1);
    return field;
  };
  HandoffName n;
  n.tag = next();
  n.printer = next();
  n.copies = next();
  n.fileName = next();
  return n;
}

}  // namespace tandel
