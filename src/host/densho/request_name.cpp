#include "host/densho/request_name.h"

namespace tandel {

bool isSafeNameField(const std::string& field) {
  return field.find('/') == std::string::npos && field.find('\0') == std::string::npos &&
         field != "." && field != "..";
}

std::string requestBaseName(const std::string& sessionId, const std::string& appKey,
                            const std::string& request) {
  return sessionId + "_" + appKey + "_" + request;
}

}  // namespace tandel
