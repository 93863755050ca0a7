// What another account can put into a folder that the programs list or
// read: links, FIFOs, sockets, unreadable or huge files, and an access spy
// on the folders outside that shows whether anything there was touched.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tandel::test {

// What another account could put where the host or the module expects a
// file, with `outside` a folder outside the shared folder.
enum class Hostile {
  kLinkToOutsideFile,    // outside/secret.txt
  kLinkToOutsideFolder,  // outside/dir (holding secret.xml)
  kDanglingLink,         // outside/missing
  kFifo,
  kSocket,
  kUnreadable,             // a regular file with mode 0000 (readable anyway by root)
  kSparse2GiB,             // a regular file of 2 GiB holding no data blocks
  kHardLinkToOutsideFile,  // another name of outside/secret.txt
};
std::string hostileName(Hostile kind);
// Makes the outside folder's files (once per folder).
void prepareOutside(const std::string& outside);
void plant(Hostile kind, const std::string& path, const std::string& outside);

// Records every access to the entries of some folders, to show
// that nothing outside the shared folder was opened, read or written.
class AccessSpy {
 public:
  explicit AccessSpy(const std::vector<std::string>& folders);
  ~AccessSpy();
  AccessSpy(const AccessSpy&) = delete;
  AccessSpy& operator=(const AccessSpy&) = delete;
  // What happened since the spy started, one "folder: name mask" per event.
  std::vector<std::string> seen();

 private:
  int fd_ = -1;
  std::map<int, std::string> folders_;
};

}  // namespace tandel::test
