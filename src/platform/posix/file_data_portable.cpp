// File data where the layer has no faster way: the read/write loop, no
// read-ahead hint, and times to the second (POSIX names no finer field).
#include <sys/stat.h>

#include "platform/file_data.h"
#include "platform/posix/read_write_copy.h"

namespace tandel::platform {

Status copyFileData(int in, int out, const std::string& source, const std::string& target) {
  return copyByReadWrite(in, out, source, target);
}

void adviseSequentialRead(int /*fd*/) {}

std::optional<std::chrono::system_clock::time_point> modificationTime(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return std::chrono::system_clock::from_time_t(st.st_mtime);
}

}  // namespace tandel::platform
