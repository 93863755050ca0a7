// macOS closes every descriptor in the child that the spawn's file actions
// do not name (an Apple extension of posix_spawn), so the child keeps
// exactly the standard streams the actions set up.
#include <spawn.h>

#include "platform/posix/spawn_descriptors.h"

namespace tandel::platform {

int keepOnlyStandardDescriptors(posix_spawn_file_actions_t* /*actions*/, short* flags,
                                const char** /*failedStep*/) {
  *flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  return 0;
}

}  // namespace tandel::platform
