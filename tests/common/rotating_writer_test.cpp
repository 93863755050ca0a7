/*
 * Checks RotatingWriter. A backup name puts a UTC time with milliseconds before the extension.
 * Before a write that would take the file past its byte limit, the file is moved to a backup, and
 * only the newest backups up to the given count are kept. A line longer than the limit is refused
 * without touching the file.
 */
#include "common/rotating_writer.h"

#include <gtest/gtest.h>

#include "tests/support/host_process.h"

namespace tandel {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;
using test::listDir;
using test::readFileOr;

TEST(RotatingWriter, BackupNameCarriesTheUtcTimeWithMilliseconds) {
  auto t = system_clock::time_point(milliseconds(1765929118123));  // 2025-12-16T23:51:58.123Z
  EXPECT_EQ(RotatingWriter::backupName("/d/TandelCloudExtension.log", t),
            "/d/TandelCloudExtension-2025-12-16T23-51-58.123.log");
}

TEST(RotatingWriter, RotatesBeforeAWriteThatWouldPassTheLimitAndKeepsThreeBackups) {
  test::TempDir dir;
  std::string path = dir / "x.log";
  int64_t ms = 1765929118000;
  // Each call to the clock adds one second, so every rotation gets a distinct backup name. The
  // first backup ends in 59.000 because the clock is read when the rotation happens, not on every
  // write.
  RotatingWriter w(path, 10, 3, [&] { return system_clock::time_point(milliseconds(ms += 1000)); });

  ASSERT_TRUE(w.write("123456").ok());
  ASSERT_TRUE(w.write("7890").ok());  // exactly at the limit: no rotation
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"x.log"});
  // The total would be 11 bytes against a limit of 10.
  ASSERT_TRUE(w.write("a").ok());  // would pass it: rotate first
  EXPECT_EQ(readFileOr(path), "a");
  EXPECT_EQ(readFileOr(dir / "x-2025-12-16T23-51-59.000.log"), "1234567890");

  for (const char* line : {"bbbbbbbbbb", "cccccccccc", "dddddddddd", "eeeeeeeeee"}) {
    ASSERT_TRUE(w.write(line).ok());
  }
  // Five rotations so far; the two oldest backups are gone.
  EXPECT_EQ(
      listDir(dir.path()),
      (std::vector<std::string>{"x-2025-12-16T23-52-01.000.log", "x-2025-12-16T23-52-02.000.log",
                                "x-2025-12-16T23-52-03.000.log", "x.log"}));
  EXPECT_EQ(readFileOr(path), "eeeeeeeeee");
}

// The file already holds 10 bytes, the limit, when the writer opens it. The 11-byte line is
// refused, and the next write rotates before appending "z".
TEST(RotatingWriter, RefusesALineLargerThanTheLimitAndRotatesAFullFileOnOpen) {
  test::TempDir dir;
  std::string path = dir / "y.log";
  test::writeFile(path, "0123456789");
  RotatingWriter w(path, 10, 3);
  EXPECT_FALSE(w.write("01234567890").ok());
  EXPECT_EQ(readFileOr(path), "0123456789");
  ASSERT_TRUE(w.write("z").ok());
  EXPECT_EQ(readFileOr(path), "z");
  // The directory holds the backup of the full file plus the new y.log.
  EXPECT_EQ(listDir(dir.path()).size(), 2u);
}

}  // namespace
}  // namespace tandel
