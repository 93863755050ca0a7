// The one step of starting a child that POSIX leaves to each system: that
// the child gets descriptors 0, 1 and 2 only, whatever a library of ours
// left open without close-on-exec.
#pragma once

#include <spawn.h>

namespace tandel::platform {

// Adds that rule to the spawn's plan (file actions or attribute flags).
// Returns 0 or the error number; `*failedStep` names the call that failed.
int keepOnlyStandardDescriptors(posix_spawn_file_actions_t* actions, short* flags,
                                const char** failedStep);

}  // namespace tandel::platform
