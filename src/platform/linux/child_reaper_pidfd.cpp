// The reaper on Linux: one thread polls a pidfd per child (and asks
// children without one every second), woken by an eventfd when a child is
// handed over.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/crash.h"
#include "platform/posix/child_reaper.h"

namespace tandel::platform {
namespace {

// A descriptor that becomes readable when the child ends (close-on-exec by
// the kernel); -1 where the kernel has none.
int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

struct Child {
  pid_t pid;
  int fd;  // pidfd, or -1: then asked again every second
};

class ChildReaper {
 public:
  // The process's one reaper; it is never destroyed, so its thread may run
  // until the process ends.
  static ChildReaper& instance();

  Status start();
  void adopt(pid_t pid);

 private:
  ChildReaper() = default;
  void run();
  std::vector<pid_t> takeIncoming();

  std::mutex mu_;
  bool started_ = false;         // guarded by mu_
  int wake_ = -1;                // eventfd; set once under mu_ before the thread starts
  std::vector<pid_t> incoming_;  // guarded by mu_
};

}  // namespace

ChildReaper& ChildReaper::instance() {
  static ChildReaper* reaper = new ChildReaper;  // never destroyed: see the header
  return *reaper;
}

Status ChildReaper::start() {
  std::lock_guard lock(mu_);
  if (started_) return {};
  if (wake_ < 0) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return systemError("eventfd", "", errno);
  }
  try {
    std::thread([this] { run(); }).detach();
  } catch (const std::system_error& e) {
    return Error{std::string("cannot start the thread that collects children: ") + e.what(),
                 e.code().value()};
  }
  started_ = true;
  return {};
}

void ChildReaper::adopt(pid_t pid) {
  {
    std::lock_guard lock(mu_);
    incoming_.push_back(pid);
  }
  uint64_t one = 1;
  while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

std::vector<pid_t> ChildReaper::takeIncoming() {
  std::lock_guard lock(mu_);
  std::vector<pid_t> out;
  out.swap(incoming_);
  return out;
}

void ChildReaper::run() {
  CrashStack crashStack;
  std::vector<Child> children;
  std::vector<pollfd> fds;
  while (true) {
    for (pid_t pid : takeIncoming()) children.push_back({pid, openPidFd(pid)});
    // Children without a pidfd are asked directly, as are those whose pidfd
    // reported their end.
    for (size_t i = 0; i < children.size();) {
      bool ended = false;
      if (children[i].fd < 0) {
        ended = collectChild(children[i].pid);
      } else {
        pollfd p{children[i].fd, POLLIN, 0};
        ended = ::poll(&p, 1, 0) > 0 && collectChild(children[i].pid);
      }
      if (ended) {
        if (children[i].fd >= 0) ::close(children[i].fd);
        children[i] = children.back();
        children.pop_back();
      } else {
        ++i;
      }
    }
    fds.assign(1, pollfd{wake_, POLLIN, 0});
    bool polling = false;
    for (const Child& c : children) {
      if (c.fd >= 0) {
        fds.push_back(pollfd{c.fd, POLLIN, 0});
      } else {
        polling = true;
      }
    }
    if (::poll(fds.data(), fds.size(), polling ? 1000 : -1) > 0 && (fds[0].revents & POLLIN)) {
      uint64_t count = 0;
      (void)::read(wake_, &count, sizeof count);
    }
  }
}

Status startChildReaper() {
  return ChildReaper::instance().start();
}

void reapChild(pid_t pid) {
  ChildReaper::instance().adopt(pid);
}

}  // namespace tandel::platform
