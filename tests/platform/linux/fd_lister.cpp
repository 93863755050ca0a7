// A stand-in for the programs the host starts: writes the numbers of the
// descriptors it was started with, in ascending order, blank-separated, to
// the file named by $TANDEL_FD_LIST (through a temporary name, so that a
// reader sees the whole list or none).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

int main() {
  const char* out = std::getenv("TANDEL_FD_LIST");
  if (!out) return 2;
  std::vector<int> fds;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return 3;
  const int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(d);
  std::sort(fds.begin(), fds.end());
  std::string text;
  for (int fd : fds) text += (text.empty() ? "" : " ") + std::to_string(fd);
  text += '\n';
  const std::string tmp = std::string(out) + ".part." + std::to_string(::getpid());
  int f = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (f < 0) return 4;
  bool ok = ::write(f, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(f);
  return ok && ::rename(tmp.c_str(), out) == 0 ? 0 : 5;
}
