#include "common/watch_root.h"

#include "common/paths.h"

namespace tandel {
namespace {

// Without trailing "/", so that "/a/" and "/a" are one folder; "/" itself
// becomes "", under which every absolute path lies.
std::string_view withoutTrailingSlash(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::optional<std::string> directEntryAsGiven(std::string_view reported,
                                              const std::vector<WatchRoot>& roots) {
  // A folder's own events may come with a trailing "/".
  reported = withoutTrailingSlash(reported);
  for (const WatchRoot& root : roots) {
    const std::string_view resolved = withoutTrailingSlash(root.resolved);
    if (reported.size() <= resolved.size() + 1 || reported.substr(0, resolved.size()) != resolved ||
        reported[resolved.size()] != '/') {
      continue;
    }
    const std::string_view name = reported.substr(resolved.size() + 1);
    if (name.find('/') != std::string_view::npos || name == "." || name == "..") continue;
    return joinPath(root.given, name);
  }
  return std::nullopt;
}

}  // namespace tandel
