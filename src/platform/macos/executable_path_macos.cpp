// The running executable as dyld recorded it at start, resolved: the path
// may be relative to the folder the process started in, or pass through
// links.
#include <mach-o/dyld.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/process.h"

namespace tandel::platform {

std::string selfExecutablePath() {
  uint32_t size = 0;
  (void)_NSGetExecutablePath(nullptr, &size);  // sets the size it needs
  std::string recorded(size, '\0');
  if (size == 0 || _NSGetExecutablePath(recorded.data(), &size) != 0) return "";
  recorded.resize(std::strlen(recorded.c_str()));  // the size counted the terminating NUL
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(recorded.c_str(), nullptr), std::free);
  // Unresolved, the path is still what the process was started with; the
  // print launch makes a relative one absolute itself.
  return resolved ? std::string(resolved.get()) : recorded;
}

}  // namespace tandel::platform
