// Starting other programs: no shell, no waiting, standard streams on
// /dev/null and no other descriptor handed on; finished children are
// collected by one thread for all of them, so none lingers as a zombie.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace tandel::platform {

// Starts argv[0] (a path) with the arguments. Returns the child's pid, or
// the error of the step that failed (nothing is started then).
Result<pid_t> spawnDetached(const std::vector<std::string>& argv);

// The first executable file named `name` in the folders of $PATH.
std::optional<std::string> findOnPath(const std::string& name);

// The absolute path of the running executable.
std::string selfExecutablePath();

}  // namespace tandel::platform
