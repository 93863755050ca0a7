// These definitions stand in front of libc's for the program they are linked
// into; each passes on to libc's own unless it is the step told to fail.
#include "tests/platform/linux/spawn_failures.h"

#include <dlfcn.h>
#include <spawn.h>

#include <cerrno>

namespace tandel::test {
namespace {
std::string& failing() {
  static std::string name;
  return name;
}
}  // namespace

void failSpawnStep(const std::string& name) {
  failing() = name;
}

}  // namespace tandel::test

#define TANDEL_STAND_IN(name, params, args)                               \
  extern "C" int name params noexcept {                                   \
    if (tandel::test::failing() == #name) return ENOMEM;                  \
    using Real = int(*) params;                                           \
    static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, #name)); \
    return real args;                                                     \
  }

TANDEL_STAND_IN(posix_spawn_file_actions_init, (posix_spawn_file_actions_t * a), (a))
TANDEL_STAND_IN(posix_spawn_file_actions_addopen,
                (posix_spawn_file_actions_t * a, int fd, const char* path, int flags, mode_t mode),
                (a, fd, path, flags, mode))
TANDEL_STAND_IN(posix_spawn_file_actions_addclosefrom_np,
                (posix_spawn_file_actions_t * a, int from), (a, from))
TANDEL_STAND_IN(posix_spawnattr_init, (posix_spawnattr_t * a), (a))
TANDEL_STAND_IN(posix_spawnattr_setsigdefault, (posix_spawnattr_t * a, const sigset_t* s), (a, s))
TANDEL_STAND_IN(posix_spawnattr_setsigmask, (posix_spawnattr_t * a, const sigset_t* s), (a, s))
TANDEL_STAND_IN(posix_spawnattr_setflags, (posix_spawnattr_t * a, short flags), (a, flags))
