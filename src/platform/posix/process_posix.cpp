// Starting children with posix_spawn and finding programs on PATH: the same
// on every POSIX system; the collecting of children and the closing of
// inherited descriptors are the layer's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "common/paths.h"
#include "platform/posix/child_reaper.h"
#include "platform/posix/spawn_descriptors.h"
#include "platform/process.h"

extern char** environ;

namespace tandel::platform {
namespace {

// The spawn's descriptor plan and attributes, released on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool haveActions = false;
  bool haveAttr = false;
  SpawnSetup() = default;
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (haveActions) posix_spawn_file_actions_destroy(&actions);
    if (haveAttr) posix_spawnattr_destroy(&attr);
  }
};

// Every step must hold: a child whose standard streams were not pointed at
// /dev/null would write into the browser's channel.
Status prepare(SpawnSetup& s, const std::string& program) {
  auto check = [&](int rc, const char* op) -> Status {
    if (rc != 0) return systemError(op, program, rc);
    return {};
  };
  if (Status st = check(posix_spawn_file_actions_init(&s.actions), "posix_spawn_file_actions_init");
      !st) {
    return st;
  }
  s.haveActions = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (Status st = check(posix_spawn_file_actions_addopen(&s.actions, fd, "/dev/null",
                                                           fd == 0 ? O_RDONLY : O_WRONLY, 0),
                          "posix_spawn_file_actions_addopen");
        !st) {
      return st;
    }
  }
  // Whatever a library of ours left open without close-on-exec stays here:
  // the child gets 0, 1 and 2 only.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  const char* step = "";
  // Called before check() names the step: the call sets it.
  int kept = keepOnlyStandardDescriptors(&s.actions, &flags, &step);
  if (Status st = check(kept, step); !st) return st;
  if (Status st = check(posix_spawnattr_init(&s.attr), "posix_spawnattr_init"); !st) return st;
  s.haveAttr = true;
  // The child starts with default signal dispositions and an empty mask.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (Status st =
          check(posix_spawnattr_setsigdefault(&s.attr, &all), "posix_spawnattr_setsigdefault");
      !st) {
    return st;
  }
  if (Status st = check(posix_spawnattr_setsigmask(&s.attr, &none), "posix_spawnattr_setsigmask");
      !st) {
    return st;
  }
  return check(posix_spawnattr_setflags(&s.attr, flags), "posix_spawnattr_setflags");
}

}  // namespace

Result<pid_t> spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error{"no program given"};
  // Without the reaper no child is started: it would stay a zombie.
  if (Status s = startChildReaper(); !s) return s.error();
  SpawnSetup setup;
  if (Status s = prepare(setup, argv[0]); !s) return s.error();

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0].c_str(), &setup.actions, &setup.attr, args.data(), environ);
  if (rc != 0) return systemError("fork/exec", argv[0], rc);
  reapChild(pid);
  return pid;
}

std::optional<std::string> findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = joinPath(dir, name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace tandel::platform
