#include "host/densho/response_processor.h"

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "common/json.h"
#include "common/log.h"
#include "common/message.h"
#include "common/paths.h"
#include "host/densho/response_name.h"
#include "host/densho/shared_file.h"

namespace tandel {
namespace {

constexpr const char* kTimeout = "レスポンスファイル生成タイムアウト";
constexpr const char* kTooLarge =
    "レスポンスファイルが大きすぎるためChrome拡張に送信できませんでした";

// Walks the folder and its subfolders in lexical order, never through a
// link; stops at the first error or when `visit` returns true (found).
Result<bool> walk(const DenshoFolders& f, const std::string& dir,
                  const std::function<bool(const std::string&, const DirEntry&)>& visit) {
  Result<std::vector<DirEntry>> entries = listSharedFolder(f, dir);
  if (!entries) return entries.error();
  for (const DirEntry& e : *entries) {
    const std::string path = joinPath(dir, e.name);
    if (e.isDir) {
      Result<bool> sub = walk(f, path, visit);
      if (!sub || *sub) return sub;
    } else if (visit(path, e)) {
      return true;
    }
  }
  return false;
}

// A JSON object whose values are all strings; the later of duplicate keys wins.
Result<Message> readStringObject(const std::string& text) {
  Result<JsonValue> doc = parseJson(text);
  if (!doc) return doc.error();
  if (doc->type != JsonValue::Type::kObject) {
    return Error{std::string("cannot read a JSON ") + doc->typeName() + " as an object"};
  }
  Message out;
  for (const auto& [key, value] : doc->members) {
    if (!value.isString()) {
      return Error{"member " + key + " is a JSON " + value.typeName() + ", not a string"};
    }
    out[key] = value.text;
  }
  return out;
}

// One response's handling, awaited with a bound.
class Completion {
 public:
  void finish() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
  }
  bool waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [this] { return done_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;  // guarded by mu_
};

}  // namespace

std::string ResponseProcessor::getRequestFile(const std::string& path) const {
  const std::string stem = stemOf(baseName(path));
  if (stem.size() <= 10) return "";
  std::shared_ptr<const DenshoFolders> f = d_.folder.folders();
  const std::string candidate = joinPath(f->req, stem.substr(0, stem.size() - 10) + ".json");
  return sharedEntryExists(*f, candidate) ? candidate : "";
}

Result<std::string> ResponseProcessor::_getResponseFile(const std::string& path) const {
  std::shared_ptr<const DenshoFolders> f = d_.folder.folders();
  // The usual case first: the file itself is there.
  if (Result<unsigned> mode = sharedEntryMode(*f, path); mode && !S_ISDIR(*mode)) return path;
  const std::string name = baseName(path);
  Result<bool> found = walk(*f, dirName(path),
                            [&](const std::string&, const DirEntry& e) { return e.name == name; });
  if (!found) return found.error();
  return *found ? path : std::string();
}

void ResponseProcessor::getResponseFile(const std::string& path, Found found) {
  lookAgain(path, std::chrono::steady_clock::now(), 1, std::move(found));
}

void ResponseProcessor::lookAgain(std::string path, std::chrono::steady_clock::time_point start,
                                  int round, Found found) {
  const auto due = start + kLookInterval * round;
  if (due >= start + kLookLimit) {
    d_.timers.at(start + kLookLimit, [this, found = std::move(found)]() mutable {
      d_.pool.post([found = std::move(found)] { found(Error{kTimeout}); });
    });
    return;
  }
  d_.timers.at(due, [this, path = std::move(path), start, round,
                     found = std::move(found)]() mutable {
    d_.pool.post([this, path = std::move(path), start, round, found = std::move(found)]() mutable {
      Result<std::string> r = _getResponseFile(path);
      if (!r || !r->empty()) {
        found(std::move(r));
        return;
      }
      lookAgain(std::move(path), start, round + 1, std::move(found));
    });
  });
}

void ResponseProcessor::processResponse(const std::string& path, std::function<void()> done) {
  auto finish = [&done] {
    if (done) done();
  };
  const std::string ext(extensionOf(baseName(path)));
  if (ext != ".pdf" && ext != ".xml" && ext != ".err" && ext != ".json") return finish();
  const std::string q = getRequestFile(path);
  if (q.empty()) return finish();

  const std::string requestName = baseName(q);
  const std::string session = requestName.substr(0, requestName.find('_'));
  std::optional<std::string> tab = d_.sessions.tabOfSession(session);
  if (!tab || d_.sessions.sessionOfTab(*tab) != session) return finish();

  getResponseFile(path, [this, path, q, tab = *tab, done = std::move(done)](Result<std::string> r) {
    handle(path, q, tab, std::move(r));
    if (done) done();
  });
}

Result<Message> ResponseProcessor::readRequest(const DenshoFolders& f, const std::string& q) const {
  Result<SharedFile> file = openSharedFile(f, q);
  if (!file) return file.error();
  Result<std::string> text = readSharedFile(*file, q, kMaxRequestBytes);
  if (!text) return text.error();
  return readStringObject(*text);
}

void ResponseProcessor::handle(const std::string& path, const std::string& q, const std::string& t,
                               Result<std::string> found) {
  BridgeMessages& log = d_.messages;
  log.printTabDenshoLog(t, "レスポンスファイル: " + (found ? *found : std::string()));
  if (!found) {
    Message reply;
    reply["command"] = "densho_error";
    reply["filePath"] = path;
    reply["content"] = found.error().text;
    log.sender().send(reply);
    return;
  }
  const std::string r = *found;
  log.printTabDenshoLog(t, "リクエストファイル: " + q);

  std::shared_ptr<const DenshoFolders> f = d_.folder.folders();
  const std::string n = baseName(r), m = baseName(q);
  const std::string stem = stemOf(n);
  const auto now = std::chrono::system_clock::now();
  int64_t stamp = zeroStamp();
  if (Result<int64_t> s = readStamp(localYear(now), stem.substr(stem.size() - 10)); !s) {
    printErrorLog(s.error().text);
  } else {
    stamp = *s;
    if (isLate(stamp, now)) {
      (void)moveSharedFile(*f, r, joinPath(f->error, n));
      (void)moveSharedFile(*f, q, joinPath(f->error, m));
      return;
    }
  }

  const std::string doneResponse = joinPath(f->complete, n), failedResponse = joinPath(f->error, n);
  const std::string doneRequest = joinPath(f->complete, m), failedRequest = joinPath(f->error, m);
  const std::string ext(extensionOf(n));
  const bool isPdf = ext == ".pdf";

  // The content goes straight into the reply, which may hold a megabyte.
  Message reply;
  std::string& content = reply["content"];
  std::string command, filePath = r;
  std::string responseTarget, requestTarget;
  bool moveResponse = !isPdf;
  bool tooLarge = false;
  const std::string label =
      ext == ".err" ? "エラーファイル読み込みエラー" : "レスポンスファイル読み込みエラー";
  auto unreadable = [&](const Error& error) {
    printErrorLog(label + ": %v", error);
    content = label + ": " + r;
    command = "densho_error";
    moveResponse = true;
    responseTarget = failedResponse;
    requestTarget = failedRequest;
  };

  Result<Message> request = readRequest(*f, q);
  if (!request) {
    printErrorLog("リクエストファイル読み込みエラー: %v", request.error());
    command = "densho_error";
    content = "リクエストファイル読み込みエラー: " + q;
    filePath = q;
    responseTarget = failedResponse;
    requestTarget = failedRequest;
  } else if (Result<SharedFile> file = openSharedFile(*f, r); !file) {
    // Only a regular file is read, or shown in the browser.
    reply["tabId"] = member(*request, "tabId");
    reply["request"] = member(*request, "request");
    unreadable(file.error());
  } else {
    reply["tabId"] = member(*request, "tabId");
    reply["request"] = member(*request, "request");
    if (isPdf) {
      file->fd.reset();
      if (Status s = moveSharedFile(*f, r, doneResponse); !s) {
        printErrorLog("レスポンスPDFファイル移動エラー: %v", s.error());
        filePath = r;
      } else {
        log.printTabDenshoLog(t, "レスポンスPDFファイル移動OK: " + doneResponse);
        filePath = doneResponse;
      }
      reply["pdf"] = "true";
      d_.openFile(filePath);
      command = "densho_response";
      requestTarget = doneRequest;
    } else if (Result<std::string> text = readSharedFile(*file, r, kMaxReplyBytes); !text) {
      // The content alone would not fit into a frame: not read any further.
      if (text.error().code == EFBIG) {
        tooLarge = true;
      } else {
        unreadable(text.error());
      }
    } else if (ext == ".xml" || ext == ".json") {
      content = std::move(*text);
      command = "densho_response";
      responseTarget = doneResponse;
      requestTarget = doneRequest;
    } else {
      const std::string firstField = n.substr(0, n.find('_'));
      if (firstField.size() >= 3 && firstField.compare(firstField.size() - 3, 3, "req") == 0) {
        reply["time"] = formatStamp(stamp);
        content = std::move(*text);
      } else if (Result<Message> err = readStringObject(*text)) {
        reply["time"] = member(*err, "time");
        reply["errorCode"] = member(*err, "errorCode");
        content = member(*err, "message");
      }
      command = "densho_error";
      responseTarget = failedResponse;
      requestTarget = failedRequest;
    }
  }

  // A reply the browser would drop is never sent: the exchange is filed as
  // failed and the tab learns why.
  if (moveResponse) {
    if (!tooLarge) {
      reply["command"] = command;
      reply["filePath"] = r.size() > responseTarget.size() ? r : responseTarget;
      tooLarge = encodedSize(reply) > kMaxReplyBytes;
    }
    if (tooLarge) {
      printErrorLog("%s: %s", kTooLarge, r);
      reply.erase("time");
      reply.erase("errorCode");
      command = "densho_error";
      content = kTooLarge;
      responseTarget = failedResponse;
      requestTarget = failedRequest;
    }
    if (Status s = moveSharedFile(*f, r, responseTarget); !s) {
      printErrorLog("レスポンスファイル移動エラー: %v", s.error());
    } else {
      log.printTabDenshoLog(t, "レスポンスファイル移動OK: " + responseTarget);
      filePath = responseTarget;
    }
  }

  log.printTabDenshoLog(t, "レスポンスをChrome拡張に送信:" + command + ", " + filePath);
  reply["command"] = command;
  reply["filePath"] = filePath;
  log.sender().send(reply);

  if (Status s = moveSharedFile(*f, q, requestTarget); !s) {
    printErrorLog("レスポンス受信済みコマンドファイル移動エラー: %v", s.error());
  } else {
    log.printTabDenshoLog(t, "コマンドファイル移動OK: " + requestTarget);
  }
}

void ResponseProcessor::checkDenshoResponse() {
  std::shared_ptr<const DenshoFolders> f = d_.folder.folders();
  for (const std::string& dir : {f->res, f->pdf}) {
    (void)walk(*f, dir, [&](const std::string& path, const DirEntry&) {
      // Shared with the completion, which may come after this wait gave up.
      auto handled = std::make_shared<Completion>();
      processResponse(path, [handled] { handled->finish(); });
      if (!handled->waitFor(handleLimit_)) {
        printErrorLog("checkDenshoResponse: %s is still being handled after %d ms; going on", path,
                      static_cast<int64_t>(handleLimit_.count()));
      }
      return false;
    });
  }
}

}  // namespace tandel
