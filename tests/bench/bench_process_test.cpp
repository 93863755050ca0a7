// A benchmark prints no figure for a broken run: every way a measured
// program can let it down ends in BenchFailure, named for what went wrong.
// Stand-ins: cat (echoes its input, silent without it), true and false.
#include "bench/bench_process.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/host_process.h"

namespace tandel::bench {
namespace {

using std::chrono::milliseconds;

TEST(BenchProgram, AnEchoedFrameComesBackWholeAndACleanEndPasses) {
  test::TempDir home;
  Program p("/bin/cat", home.path());
  const std::string body(100000, 'x');
  p.write(frame("{}") + frame(body));
  EXPECT_EQ(p.readFrame(), "{}");
  EXPECT_EQ(p.readFrame(), body);
  EXPECT_NO_THROW(p.finish());
}

TEST(BenchProgram, EveryBrokenRunThrowsWithWhatWentWrong) {
  struct Case {
    const char* name;
    const char* exe;
    std::function<void(Program&)> run;
    std::string message;  // part of the failure's text
  };
  const Case cases[] = {
      {"silent", "/bin/cat", [](Program& p) { p.readFrame(milliseconds(200)); },
       "sent no reply in time"},
      {"ends before replying", "/bin/true", [](Program& p) { p.readFrame(); },
       "ended before its reply was complete"},
      {"cut reply", "/bin/cat",
       [](Program& p) {
         p.write(frame("0123456789").substr(0, 8));
         p.closeInput();
         p.readFrame();
       },
       "ended before its reply was complete"},
      {"bad status", "/bin/false", [](Program& p) { p.finish(); }, "ended with status 1"},
      {"killed", "/bin/cat",
       [](Program& p) {
         p.kill();
         p.finish();
       },
       "was killed by signal 9"},
      {"finished twice", "/bin/true",
       [](Program& p) {
         p.finish();
         p.finish();
       },
       "was already gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    Program p(c.exe, home.path());
    try {
      c.run(p);
      ADD_FAILURE() << "no BenchFailure";
    } catch (const BenchFailure& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(BenchProgram, AProgramThatCannotStartThrows) {
  test::TempDir home;
  EXPECT_THROW(Program(home / "missing", home.path()), BenchFailure);
}

}  // namespace
}  // namespace tandel::bench
