// A copy whose source the kernel's own copy cannot read: /proc shows its
// files with size 0, so the layer must fall back to reading and writing.
#include <gtest/gtest.h>

#include "common/file_copy.h"
#include "tests/handoff/scripted_ui.h"
#include "tests/support/host_process.h"

namespace tandel {
namespace {

TEST(LinuxFileData, CopiesWhatTheKernelCannotCopyByReadingAndWriting) {
  test::TempDir dir;
  Status fromProc = _copyFile("/proc/self/mountinfo", dir / "mountinfo", false);
  ASSERT_TRUE(fromProc.ok()) << fromProc.error().text;
  EXPECT_GT(test::contentOf(dir / "mountinfo").size(), 0u);
}

}  // namespace
}  // namespace tandel
