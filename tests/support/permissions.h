// Tests of read-only folders and unreadable files, also when they run as
// root. Each platform's tests provide the implementation
// (tests/platform/<os>/support/).
#pragma once

namespace tandel::test {

// Takes away, on this thread and the threads it starts, what lets root
// ignore file permissions, so that read-only folders are read-only also
// when the tests run as root. Restored on destruction.
class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride();
  ~WithoutPermissionOverride();
  WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
  WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

 private:
  unsigned saved_ = 0;
  bool changed_ = false;
};

}  // namespace tandel::test
