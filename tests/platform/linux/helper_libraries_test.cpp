// The print helper maps its print libraries only when there is something to
// print: the host starts it for every `print`, and most starts find the print
// folder empty. What the helper mapped is the dynamic loader's own account
// (LD_DEBUG=libs), read after the helper ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/paths.h"
#include "tests/support/host_process.h"
#include "tests/support/print_server.h"

namespace tandel {
namespace {

// The print module and the libraries only it brings in: CUPS with its TLS
// and Kerberos, qpdf and libplist.
const std::vector<std::string> kPrintLibraries = {
    "TandelCloudExtensionPrint.so",
    "libcups.so",
    "libgnutls.so",
    "libkrb5.so",
    "libqpdf.so",
    "libplist",
};

struct HelperRun {
  int status = -1;
  std::string loaderAccount;  // what LD_DEBUG=libs wrote, with the program's own output
};

class HelperLibraries : public ::testing::Test {
 protected:
  std::string printFolder() const { return dir / "Downloads/DaradoDovuvOzovuduruDod/print"; }

  HelperRun runHelper() {
    HelperRun r;
    r.status = test::runProgram({test::binDir() + "/TandelCloudExtensionPrintHelper"},
                                {{"HOME", dir.path()},
                                 // No scheduler answers on this socket.
                                 {"CUPS_SERVER", dir / "no-cups.sock"},
                                 {"LD_DEBUG", "libs"}},
                                &r.loaderAccount);
    return r;
  }

  test::TempDir dir;
};

TEST_F(HelperLibraries, AnEmptyPrintFolderMapsNoPrintLibraryAJobMapsThem) {
  struct Case {
    const char* what;
    const char* job;  // put into the print folder first; nullptr for none
    bool printLibrariesMapped;
  };
  const Case cases[] = {
      {"empty print folder", nullptr, false},
      // A job makes the helper load its module: the account does name the
      // libraries when they are there, so their absence above means something.
      {"one job", "a&NoSuchPrinter&1&b.pdf", true},
      {"empty again after the job went", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.job) {
      ASSERT_TRUE(makeDirs(printFolder()));
      test::writeFile(printFolder() + "/" + c.job, "%PDF-1.4\n");
    }
    HelperRun r = runHelper();
    ASSERT_EQ(r.status, 0) << r.loaderAccount;
    // The loader did report: the C library is in every account.
    ASSERT_NE(r.loaderAccount.find("libc.so.6"), std::string::npos) << r.loaderAccount;
    for (const std::string& lib : kPrintLibraries) {
      // libcups is the one library every job needs; the others come with it
      // where this system's CUPS is built with them.
      if (c.printLibrariesMapped && lib != "TandelCloudExtensionPrint.so" && lib != "libcups.so") {
        continue;
      }
      EXPECT_EQ(r.loaderAccount.find(lib) != std::string::npos, c.printLibrariesMapped)
          << lib << "\n"
          << r.loaderAccount.substr(0, 4000);
    }
  }
}

}  // namespace
}  // namespace tandel
