// A soak of the real host: mixed traffic of every command for a set time,
// with the benchmark in every other part. It is the browser (frames, PDFs in
// the print folder, claim files in the receipt folder, a file waiting in the
// downloads folder), the e-prescription module (answers in res/ and pdf/ for
// the request files it finds in req/) and the printer (a private CUPS
// scheduler whose two raw queues keep every job). Every reply is checked, and
// every silent command is followed by a reply that must come next; a wrong or
// missing reply, a job that is not printed, a claim file that is not moved or
// a host that ends fails the run with the reason (status 1, no verdict on
// growth).
//
// The host's resident memory, open descriptors and threads are sampled after
// a warm-up, every few seconds at a quiet point (no child of the host alive)
// and at the end. The run fails (status 2) when the end has more descriptors
// or threads than the start, or more resident memory than the start plus
// kRssToleranceKiB (in a sanitizer build memory is left to the sanitizers'
// leak report at the host's end, which fails the run like a wrong reply).
// Every sample also waits until the host has collected all its children, so
// a child left as a zombie fails the run as well.
//
// No desktop is given to the host (DISPLAY and WAYLAND_DISPLAY empty, no IBus
// address): `save` and the save check of `sw_port_init` then find that no
// panel can be shown, keep the waiting download and end their pass; `ime`
// finds no input method and does nothing. Both still run their whole path up
// to the desktop.
//
//   soak_bench [--seconds N] [--warmup N] [--sample-every N]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_process.h"
#include "bench/linux/proc_usage.h"
#include "common/message.h"
#include "host/version.h"
#include "tests/densho/bridge_fixture.h"
#include "tests/helper/pdf_fixture.h"
#include "tests/support/host_process.h"
#include "tests/support/print_server.h"

using namespace tandel;
using namespace tandel::test;
using tandel::bench::BenchFailure;
using tandel::bench::ProcUsage;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Resident memory may end this much above the start without counting as
// growth. glibc keeps freed memory in each thread's arena and gives it back
// to the system only above its trim threshold (128 KiB per arena) and only
// from the top of the heap, so the same work can leave a few hundred KiB
// more or less resident depending on which thread freed last; a leak of even
// a few hundred bytes per round would pass this within the first minutes.
constexpr long kRssToleranceKiB = 512;

// How long any awaited event may take on a loaded machine.
constexpr auto kCeiling = seconds(20);
constexpr auto kPrintCeiling = seconds(60);

const std::string kTab = "T1";
const std::string kSession = "S1";
const std::string kTmpFolder = "DaradoDovuvOzovuduruDod";
// What a save pass logs when no panel can be shown.
const std::string kNoPanelLine = "ファイル保存エラー: no display to show panels and dialogs on";

struct Options {
  int seconds = 600;
  int warmup = 60;
  int sampleEvery = 15;
};

std::string show(const Message& m) {
  return dataToBytes(m).substr(0, 400);
}

// Polls `ready` until it holds or the time is up.
template <typename Pred>
bool waitFor(Pred ready, Clock::duration timeout = kCeiling) {
  auto deadline = Clock::now() + timeout;
  while (!ready()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

void removeQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

struct Sample {
  double at;  // seconds since the start sample
  ProcUsage usage;
};

class Soak {
 public:
  Soak(const PrintServer& cups, const Options& o) : cups_(cups), options_(o) {
    tmp_ = home_ / ("Downloads/" + kTmpFolder);
    for (const char* sub : {"print", "receipt", "downloads"}) {
      std::filesystem::create_directories(tmp_ + "/" + sub);
    }
    shared_[0] = home_ / "VadideRededUdoviroraDivode";
    shared_[1] = home_ / "SharedMoved";
    receiptsTo_ = home_ / "Receipts";
    std::filesystem::create_directories(receiptsTo_);
    // A finished download that no panel can save while there is no desktop.
    waitingDownload_ = tmp_ + "/downloads/0&x&1&kept.txt";
    writeFile(waitingDownload_, "kept while no panel can be shown\n");
    pdf_ = makePdf({{595, 842}});

    // The first browser the host looks for: records the URL it was given.
    browserRecord_ = bin_ / "opened";
    const std::string browser = bin_ / "google-chrome-stable";
    writeFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + browserRecord_ + "\n");
    ::chmod(browser.c_str(), 0755);

    std::map<std::string, std::string> env = cups_.clientEnv();
    const char* path = std::getenv("PATH");
    env["PATH"] = bin_.path() + ":" + (path ? path : "/usr/bin:/bin");
    for (const char* empty : {"DISPLAY", "WAYLAND_DISPLAY", "IBUS_ADDRESS",
                              "DBUS_SESSION_BUS_ADDRESS", "LPDEST", "PRINTER"}) {
      env[empty] = "";
    }
    env["XDG_CONFIG_HOME"] = home_ / ".config";
    env["XDG_CACHE_HOME"] = home_ / ".cache";
    env["XDG_DATA_HOME"] = home_ / ".local/share";
    env["GSETTINGS_BACKEND"] = "memory";
    env["NO_AT_BRIDGE"] = "1";
    host_ = std::make_unique<HostProcess>(home_.path(), env);
  }

  void run() {
    std::printf("soak: host pid %d, HOME %s; warm-up %d s, then %d s of traffic\n", host_->pid(),
                home_.path().c_str(), options_.warmup, options_.seconds);
    std::fflush(stdout);
    auto warmEnd = Clock::now() + seconds(options_.warmup);
    while (rounds_ < 2 || Clock::now() < warmEnd) round();
    const int warmRounds = rounds_;
    std::map<std::string, int> warmCounts = sent_;

    const ProcUsage start = quietUsage();
    const auto t0 = Clock::now();
    samples_.push_back({0, start});
    auto nextSample = t0 + seconds(options_.sampleEvery);
    while (Clock::now() < t0 + seconds(options_.seconds)) {
      round();
      if (Clock::now() >= nextSample) {
        samples_.push_back({secondsSince(t0), quietUsage()});
        nextSample += seconds(options_.sampleEvery);
        const ProcUsage& u = samples_.back().usage;
        std::printf("  %6.0f s  rss %ld KiB  fds %ld  threads %ld  (%d rounds)\n",
                    samples_.back().at, u.rssKiB, u.fds, u.threads, rounds_ - warmRounds);
        std::fflush(stdout);
      }
    }
    const double traffic = secondsSince(t0);
    const ProcUsage end = settledUsage(start);
    samples_.push_back({secondsSince(t0), end});
    finishHost();
    report(start, end, traffic, rounds_ - warmRounds, warmCounts);
  }

  bool grew() const { return grew_; }

 private:
  // One round of every kind of traffic, in an order that keeps the host's
  // state at the end of each round the same: the watcher runs on the
  // current shared folder, no transfer and no helper is busy.
  void round() {
    ++rounds_;
    const int n = rounds_;
    const bool even = n % 2 == 0;
    const std::string shared = shared_[n % 2];

    // The extension's start: version, init (stops the watcher), options
    // (moves the shared folder, stores printer ids), then the port.
    versionCheck();
    init();
    send({{"command", "save_option"},
          {"printers", R"([{"id":"p1","assigned":"Reception"},{"id":"p2","assigned":"Office"}])"},
          {"densho_enabled", "true"},
          {"densho_dir_path", shared}});
    sharedNow_ = shared;

    const std::string claim = "1_2_" + std::to_string(n) + ".UKE";
    if (even) writeFile(tmp_ + "/receipt/" + claim, "claim " + std::to_string(n) + "\n");
    swPortInit(even);
    if (even) expectClaimMoved(claim);

    dirExists(receiptsTo_, "true");
    dirExists(waitingDownload_, "false");
    setupOption();
    for (const char* mode : {"ASCII", "HIRA", "KATA", "hira"}) {
      send({{"command", "ime"}, {"value", mode}});
    }
    send({{"command", "Init"}, {"args", R"(["unknown command"])"}});

    denshoTraffic(n);
    printLaunch(n, even);
    if (!even) {
      writeFile(tmp_ + "/receipt/" + claim, "claim " + std::to_string(n) + "\n");
      send({{"command", "receipt"}, {"receipt_check_path", receiptsTo_}});
      expectClaimMoved(claim);
    }
    send({{"command", "save"}});
    ++savePasses_;
    // Everything silent above must have stayed silent: the next reply is
    // this one.
    dirExists(home_.path(), "true", "sync" + std::to_string(n));
    if (!fileExists(waitingDownload_)) {
      throw BenchFailure("the waiting download was deleted although no panel could be shown");
    }
  }

  void versionCheck() {
    Message m{{"command", "extension_version_check"}};
    send(m);
    m["version"] = kVersion;
    m["build"] = kBuild;
    expectReply(m, "extension_version_check");
  }

  void init() {
    Message m{{"command", "init"}, {"printers", R"([{"id":"p9","assigned":"Office"}])"}};
    send(m);
    m["version"] = kVersion;
    m["build"] = kBuild;
    m["useTmpDir"] = "true";
    m["handle"] = "0";
    expectReply(m, "init");
  }

  void swPortInit(bool withReceipt) {
    Message m{{"command", "sw_port_init"},
              {"tabId", kTab},
              {"sessionId", kSession},
              {"densho_enabled", "true"},
              {"densho_dir_path", sharedNow_},
              {"use_printer_hash", withReceipt ? "true" : "false"},
              {"receipt_check_enabled", withReceipt ? "true" : "false"},
              {"receipt_check_path", receiptsTo_}};
    // Every other round the save check runs (no member), else it is skipped.
    if (withReceipt) {
      ++savePasses_;
    } else {
      m["check_save_file"] = "false";
    }
    send(m);
    m["os"] = "darwin";
    expectReply(m, "sw_port_init");
  }

  void dirExists(const std::string& path, const std::string& result, const std::string& tab = "D") {
    Message m{{"command", "dir_exists"}, {"tabId", tab}, {"value", path}};
    send(m);
    m["result"] = result;
    expectReply(m, "dir_exists " + path);
  }

  void setupOption() {
    Message m{{"command", "setup_option"}};
    send(m);
    m["version"] = kVersion;
    m["build"] = kBuild;
    m["densho_dir_path"] = sharedNow_;
    m["printers"] = R"(["Office","Reception"])";
    expectReply(m, "setup_option");
  }

  // The module's side of the bridge: one request of each kind, each answered
  // with a response of a different kind, and the host's own answer.
  void denshoTraffic(int n) {
    const std::string key = "K" + std::to_string(n);

    Message check{{"command", "densho"},
                  {"tabId", kTab},
                  {"sessionId", kSession},
                  {"appKey", "K"},
                  {"request", "shared_folder_check"}};
    send(check);
    expectReply(
        {{"command", "densho_response"}, {"request", "shared_folder_check"}, {"result", "true"}},
        "densho shared_folder_check");

    // CSV from args; an XML answer.
    std::string base = request(key, "check", {{"args", R"(["a,b","x"])"}});
    expectFileHolds(sub("csv/" + base + ".csv"), "a,b");
    answer(base, "check", "res", ".xml", "<ok n=\"" + std::to_string(n) + "\"/>", "complete");

    // No CSV; a JSON answer.
    base = request(key, "commcheck", {});
    answer(base, "commcheck", "res", ".json", R"({"ok":")" + std::to_string(n) + R"("})",
           "complete");

    // CSV from fileContent; an error file of the JSON form.
    base = request(key, "regist", {{"fileContent", R"(["x","","z"])"}});
    expectFileHolds(sub("csv/" + base + "_1.csv"), "x");
    expectFileHolds(sub("csv/" + base + "_3.csv"), "z");
    answer(base, "regist", "res", ".err",
           R"({"time":"2024/03/05 14:07:09.000","errorCode":"E100","message":"失敗"})", "error");

    // A PDF answer, shown in the browser.
    base = request(key, "print", {});
    answer(base, "print", "pdf", ".pdf", "%PDF-1.4\n", "complete");
  }

  std::string sub(const std::string& rel) const { return sharedNow_ + "/" + rel; }

  // Sends a densho request and waits, as the module does, until its request
  // file is in req/; the request base name.
  std::string request(const std::string& appKey, const std::string& req, const Message& extra) {
    Message m{{"command", "densho"},
              {"tabId", kTab},
              {"sessionId", kSession},
              {"appKey", appKey},
              {"request", req}};
    for (const auto& [k, v] : extra) m[k] = v;
    send(m);
    const std::string base = kSession + "_" + appKey + "_" + req;
    expectFileHolds(sub("req/" + base + ".json"), R"("command":"densho")");
    return base;
  }

  void expectFileHolds(const std::string& path, const std::string& text) {
    if (!waitFor([&] { return readFileOr(path).find(text) != std::string::npos; })) {
      throw BenchFailure(path + " did not come to hold " + text);
    }
  }

  // The module answers `base` in `folder` with a file of kind `ext`; the
  // reply must name where the host filed it (`filedIn`), and both files
  // must end up there. The files are removed afterwards so that the folders
  // stay small over a long run.
  void answer(const std::string& base, const std::string& req, const std::string& folder,
              const std::string& ext, const std::string& content, const std::string& filedIn) {
    const std::string name = base + japanStamp() + ext;
    moduleWrites(sub(folder + "/" + name), content);
    ++responses_[ext];
    const std::string filed = sub(filedIn + "/" + name);
    Message want{{"tabId", kTab}, {"request", req}, {"filePath", filed}};
    if (ext == ".err") {
      want["command"] = "densho_error";
      want["time"] = "2024/03/05 14:07:09.000";
      want["errorCode"] = "E100";
      want["content"] = "失敗";
    } else {
      want["command"] = "densho_response";
      want["content"] = ext == ".pdf" ? "" : content;
      if (ext == ".pdf") want["pdf"] = "true";
    }
    expectReply(want, "the module's " + ext + " response " + name);
    const std::string filedRequest = sub(filedIn + "/" + base + ".json");
    if (!waitFor([&] { return fileExists(filedRequest) && fileExists(filed); })) {
      throw BenchFailure(name + ": response and request were not both filed in " + filedIn);
    }
    if (ext == ".pdf") {
      const std::string url = "file://" + filed + "\n";
      if (!waitFor([&] { return readFileOr(browserRecord_) == url; })) {
        throw BenchFailure("the browser was not asked to show " + filed + " (got '" +
                           readFileOr(browserRecord_) + "')");
      }
      removeQuietly(browserRecord_);
    }
    removeQuietly(filed);
    removeQuietly(filedRequest);
    for (const std::string& csv : {base + ".csv", base + "_1.csv", base + "_3.csv"}) {
      removeQuietly(sub("csv/" + csv));
    }
  }

  // A PDF in the print folder, then `print`: the helper must print it on
  // the queue its name (or, with printer ids, the stored assignment) names.
  void printLaunch(int n, bool byId) {
    // A helper still running from sw_port_init could have looked at the
    // folder already and would hold the lock the new one needs.
    waitForNoChildren();
    const std::string name =
        "soak" + std::to_string(n) + (byId ? "&p1&" : "&Office&") + "1&doc.pdf";
    const std::string path = tmp_ + "/print/" + name;
    writeFile(path, pdf_);
    send({{"command", "print"}, {"value", path}, {"use_printer_hash", byId ? "true" : "false"}});
    ++printed_;
    std::vector<CapturedJob> jobs;
    bool done = waitFor(
        [&] {
          jobs = cups_.captured();
          return jobs.size() >= printed_;
        },
        kPrintCeiling);
    if (!done || jobs.size() != printed_) {
      throw BenchFailure("print job " + name + ": " + std::to_string(jobs.size()) +
                         " jobs printed, expected " + std::to_string(printed_));
    }
    const CapturedJob& job = jobs.back();
    const std::string queue = byId ? "Reception" : "Office";
    if (job.queue != queue || job.document != pdf_) {
      throw BenchFailure("print job " + name + " reached queue '" + job.queue + "' with " +
                         std::to_string(job.document.size()) + " bytes, expected '" + queue +
                         "' with " + std::to_string(pdf_.size()));
    }
    if (fileExists(path)) throw BenchFailure(name + " was printed but is still in print/");
  }

  void expectClaimMoved(const std::string& claim) {
    const std::string to = receiptsTo_ + "/" + claim;
    if (!waitFor([&] { return fileExists(to) && !fileExists(tmp_ + "/receipt/" + claim); })) {
      throw BenchFailure("claim file " + claim + " was not moved to " + receiptsTo_);
    }
    ++claimsMoved_;
    removeQuietly(to);
  }

  void send(const Message& m) {
    std::string c = member(m, "command");
    if (c == "densho") c += " " + member(m, "request");
    ++sent_[c];
    host_->send(m);
  }

  // The next frame that is not a log notice must be `want`.
  void expectReply(const Message& want, const std::string& what) {
    auto deadline = Clock::now() + kCeiling;
    while (true) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      std::optional<Message> m = host_->read(std::max(left, milliseconds(1)));
      if (!m) {
        hostStillThere("while waiting for the reply to " + what);
        throw BenchFailure("no reply to " + what + " within " + std::to_string(kCeiling.count()) +
                           " s");
      }
      if (member(*m, "command") == "log") {
        ++notices_;
        continue;
      }
      if (*m != want) {
        throw BenchFailure("wrong reply to " + what + ":\n  got      " + show(*m) +
                           "\n  expected " + show(want));
      }
      return;
    }
  }

  void hostStillThere(const std::string& when) {
    ExitStatus s = host_->wait(milliseconds(0));
    if (s.exited || s.signal) {
      throw BenchFailure(
          "the host ended " + when + " (" +
          (s.exited ? "status " + std::to_string(s.code) : "signal " + std::to_string(s.signal)) +
          "): " + host_->stderrText().substr(0, 800));
    }
  }

  void waitForNoChildren() {
    if (!waitFor([&] { return bench::childrenOf(host_->pid()).empty(); })) {
      throw BenchFailure("the host still has a child (print helper or browser) after " +
                         std::to_string(kCeiling.count()) + " s");
    }
  }

  // At a quiet point: no child of the host alive or waiting to be reaped.
  ProcUsage quietUsage() {
    waitForNoChildren();
    hostStillThere("before a sample");
    return bench::procUsage(host_->pid());
  }

  // The end sample. Work that a round set off on other threads (a receipt
  // transfer ending, a response task returning to its pool) may still be
  // finishing: descriptors and threads are given until the ceiling to come
  // back to the start's counts before they count as grown.
  ProcUsage settledUsage(const ProcUsage& start) {
    ProcUsage u = quietUsage();
    waitFor([&] {
      u = bench::procUsage(host_->pid());
      return u.fds <= start.fds && u.threads <= start.threads;
    });
    return u;
  }

  void finishHost() {
    host_->closeInput();
    ExitStatus s = host_->wait(kCeiling);
    if (!s.exited || s.code != 0) {
      throw BenchFailure("the host did not end cleanly after its input closed (" +
                         (s.exited   ? "status " + std::to_string(s.code)
                          : s.signal ? "signal " + std::to_string(s.signal)
                                     : std::string("still running")) +
                         "): " + host_->stderrText().substr(0, 800));
    }
    const std::string reports = host_->sanitizerReports() + host_->stderrText();
    if (hasSanitizerReport(reports)) {
      throw BenchFailure("sanitizer report from the host or a child:\n" + reports.substr(0, 2000));
    }
    // The host's log and its rotated copies (the helper's log is its own).
    int noPanel = 0;
    for (const std::string& name : listDir(home_ / ".TandelCloudExtension")) {
      if (name.rfind("TandelCloudExtension", 0) != 0 ||
          name.find("PrintHelper") != std::string::npos || name.find(".log") == std::string::npos) {
        continue;
      }
      const std::string log = readFileOr(home_ / (".TandelCloudExtension/" + name));
      if (log.find("エラーが発生したため終了しました") != std::string::npos) {
        throw BenchFailure("the host logged a crash in " + name);
      }
      for (size_t at = log.find(kNoPanelLine); at != std::string::npos;
           at = log.find(kNoPanelLine, at + 1)) {
        ++noPanel;
      }
    }
    // Each save pass reached the desktop and found none, once.
    if (noPanel != savePasses_) {
      throw BenchFailure(std::to_string(savePasses_) + " save passes, but " +
                         std::to_string(noPanel) + " lines \"" + kNoPanelLine + "\" in the log");
    }
  }

  void report(const ProcUsage& start, const ProcUsage& end, double traffic, int rounds,
              const std::map<std::string, int>& warmCounts) {
    ProcUsage max = start;
    for (const Sample& s : samples_) {
      max.rssKiB = std::max(max.rssKiB, s.usage.rssKiB);
      max.fds = std::max(max.fds, s.usage.fds);
      max.threads = std::max(max.threads, s.usage.threads);
    }
    std::printf(
        "\nsoak: %.0f s of mixed traffic after the warm-up, %d rounds, %zu samples; "
        "every reply checked, the host ended with status 0\n",
        traffic, rounds, samples_.size());
    std::printf("  %-14s %10s %10s %10s %10s %s\n", "", "start", "end", "max", "growth", "allowed");
    // nullopt: shown, not judged.
    auto row = [&](const char* what, long s, long e, long m, std::optional<long> allowed) {
      const bool bad = allowed && e - s > *allowed;
      grew_ = grew_ || bad;
      std::printf("  %-14s %10ld %10ld %10ld %+10ld %s%s\n", what, s, e, m, e - s,
                  allowed ? std::to_string(*allowed).c_str() : "not judged", bad ? "  GREW" : "");
    };
    // A sanitizer holds freed memory back in its quarantine on purpose, so
    // resident memory rises there whatever the host does; its leak check at
    // the host's end (a report fails the run above) judges memory instead.
    const bool sanitized = sanitizedBuild();
    row("VmRSS (KiB)", start.rssKiB, end.rssKiB, max.rssKiB,
        sanitized ? std::nullopt : std::optional<long>(kRssToleranceKiB));
    row("descriptors", start.fds, end.fds, max.fds, 0);
    row("threads", start.threads, end.threads, max.threads, 0);
    if (sanitized) {
      std::printf("  (sanitizer build: memory judged by the sanitizers' reports, none found)\n");
    }
    std::printf("  messages sent per command (warm-up included; warm-up alone in brackets):\n");
    for (const auto& [command, count] : sent_) {
      auto w = warmCounts.find(command);
      std::printf("    %-28s %6d  (%d)\n", command.c_str(), count,
                  w == warmCounts.end() ? 0 : w->second);
    }
    std::printf("  module responses answered:");
    for (const auto& [ext, count] : responses_) std::printf(" %s %d", ext.c_str(), count);
    std::printf("; log notices %d\n", notices_);
    std::printf(
        "  PDFs printed through the scheduler %zu, claim files moved %d, save passes that found "
        "no desktop %d\n",
        printed_, claimsMoved_, savePasses_);
  }

  static double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
  }

  const PrintServer& cups_;
  const Options options_;
  TempDir home_;
  TempDir bin_;
  std::unique_ptr<HostProcess> host_;
  std::string tmp_, shared_[2], sharedNow_, receiptsTo_, waitingDownload_, browserRecord_, pdf_;
  int rounds_ = 0;
  std::map<std::string, int> sent_, responses_;
  int notices_ = 0;
  size_t printed_ = 0;
  int claimsMoved_ = 0;
  int savePasses_ = 0;  // `save` and sw_port_init without check_save_file
  std::vector<Sample> samples_;
  bool grew_ = false;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> int {
      if (i + 1 >= argc) throw BenchFailure(a + " needs a number");
      int v = std::atoi(argv[++i]);
      if (v <= 0) throw BenchFailure(a + " needs a positive number");
      return v;
    };
    if (a == "--seconds") {
      o.seconds = value();
    } else if (a == "--warmup") {
      o.warmup = value();
    } else if (a == "--sample-every") {
      o.sampleEvery = value();
    } else {
      throw BenchFailure("usage: soak_bench [--seconds N] [--warmup N] [--sample-every N]");
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = parse(argc, argv);
    PrintServer cups;
    cups.addQueue("Office", true);
    cups.addQueue("Reception");
    Soak soak(cups, o);
    soak.run();
    return soak.grew() ? 2 : 0;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "soak_bench: FAILED: %s\n", e.what());
    return 1;
  }
}
