// The running executable as the kernel names it: /proc/self/exe, which holds
// even after the file was renamed or the process changed folders.
#include <unistd.h>

#include <climits>

#include "platform/process.h"

namespace tandel::platform {

std::string selfExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace tandel::platform
