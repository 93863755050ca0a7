// glibc closes every descriptor from 3 up in the child, after the standard
// streams are set up.
#include "platform/posix/spawn_descriptors.h"

namespace tandel::platform {

int keepOnlyStandardDescriptors(posix_spawn_file_actions_t* actions, short* /*flags*/,
                                const char** failedStep) {
  *failedStep = "posix_spawn_file_actions_addclosefrom_np";
  return posix_spawn_file_actions_addclosefrom_np(actions, 3);
}

}  // namespace tandel::platform
