// Paths from a change notifier that sees folders only by their resolved
// names, mapped back to the folders as they were given. A folder given as
// /var/folders/x/res is reported under /private/var/folders/x/res by such a
// notifier; the watcher's callers compare paths with what they asked for, so
// every path must come back under the name they used.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandel {

struct WatchRoot {
  std::string given;     // the folder as the caller named it
  std::string resolved;  // the same folder as the notifier names it (realpath)
};

// The entry that `reported` names directly inside one of the roots, written
// under that root as given; nothing for a root itself, for anything deeper
// than its direct entries, or for a path outside every root. Names are
// compared byte for byte: the notifier and the resolving call both give the
// folder's names as the file system stores them.
std::optional<std::string> directEntryAsGiven(std::string_view reported,
                                              const std::vector<WatchRoot>& roots);

}  // namespace tandel
