#include "common/result.h"

#include <cstring>

namespace tandel {

Error systemError(const std::string& op, const std::string& path, int err) {
  std::string text = op;
  if (!path.empty()) text += " " + path;
  text += ": ";
  text += std::strerror(err);
  return Error{text, err};
}

}  // namespace tandel
