#include "host/densho/response_processor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <latch>

#include "common/json.h"
#include "common/log.h"
#include "common/message.h"
#include "common/paths.h"
#include "host/densho/response_name.h"

namespace tandel {
namespace {

constexpr const char* kTimeout = "レスポンスファイル生成タイムアウト";
constexpr const char* kTooLarge =
    "レスポンスファイルが大きすぎるためChrome拡張に送信できませんでした";

Status moveFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return systemError("rename", from + " " + to, errno);
  }
  return {};
}

bool isFolderEntry(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Walks the folder and its subfolders in lexical order; stops at the first
// error or when `visit` returns true (found).
Result<bool> walk(const std::string& dir,
                  const std::function<bool(const std::string&, const DirEntry&)>& visit) {
  Result<std::vector<DirEntry>> entries = listDirSorted(dir);
  if (!entries) return entries.error();
  for (const DirEntry& e : *entries) {
    const std::string path = joinPath(dir, e.name);
    if (isFolderEntry(path)) {
      Result<bool> sub = walk(path, visit);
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

}  // namespace

std::string ResponseProcessor::getRequestFile(const std::string& path) const {
  const std::string stem = stemOf(baseName(path));
  if (stem.size() <= 10) return "";
  const std::string candidate =
      joinPath(d_.folder.folders()->req, stem.substr(0, stem.size() - 10) + ".json");
  return Exists(candidate) ? candidate : "";
}

Result<std::string> ResponseProcessor::_getResponseFile(const std::string& path) {
  // The usual case first: the file itself is there.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return path;
  const std::string name = baseName(path);
  Result<bool> found =
      walk(dirName(path), [&](const std::string&, const DirEntry& e) { return e.name == name; });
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
  const std::string ext = extensionOf(baseName(path));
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

  const std::string n = baseName(r), m = baseName(q);
  const std::string stem = stemOf(n);
  const auto now = std::chrono::system_clock::now();
  int64_t stamp = zeroStamp();
  if (Result<int64_t> s = readStamp(localYear(now), stem.substr(stem.size() - 10)); !s) {
    printErrorLog(s.error().text);
  } else {
    stamp = *s;
    if (isLate(stamp, now)) {
      std::shared_ptr<const DenshoFolders> f = d_.folder.folders();
      (void)moveFile(r, joinPath(f->error, n));
      (void)moveFile(q, joinPath(f->error, m));
      return;
    }
  }

  std::shared_ptr<const DenshoFolders> f = d_.folder.folders();
  const std::string doneResponse = joinPath(f->complete, n), failedResponse = joinPath(f->error, n);
  const std::string doneRequest = joinPath(f->complete, m), failedRequest = joinPath(f->error, m);
  const std::string ext = extensionOf(n);
  const bool isPdf = ext == ".pdf";

  Message reply;
  std::string command, content, filePath = r;
  std::string responseTarget, requestTarget;
  bool moveResponse = !isPdf;

  Result<std::string> requestText = readFile(q);
  Result<Message> request =
      requestText ? readStringObject(*requestText) : Result<Message>(requestText.error());
  if (!request) {
    command = "densho_error";
    content = "リクエストファイル読み込みエラー: " + q;
    filePath = q;
    responseTarget = failedResponse;
    requestTarget = failedRequest;
  } else {
    reply["tabId"] = member(*request, "tabId");
    reply["request"] = member(*request, "request");
    if (isPdf) {
      if (Status s = moveFile(r, doneResponse); !s) {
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
    } else if (Result<std::string> text = readFile(r); !text) {
      const std::string label =
          ext == ".err" ? "エラーファイル読み込みエラー" : "レスポンスファイル読み込みエラー";
      printErrorLog(label + ": %v", text.error());
      content = label + ": " + r;
      command = "densho_error";
      responseTarget = failedResponse;
      requestTarget = failedRequest;
    } else if (ext == ".xml" || ext == ".json") {
      content = *text;
      command = "densho_response";
      responseTarget = doneResponse;
      requestTarget = doneRequest;
    } else {
      const std::string firstField = n.substr(0, n.find('_'));
      if (firstField.size() >= 3 && firstField.compare(firstField.size() - 3, 3, "req") == 0) {
        reply["time"] = formatStamp(stamp);
        content = *text;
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
    Message probe = reply;
    probe["command"] = command;
    probe["content"] = content;
    probe["filePath"] = r.size() > responseTarget.size() ? r : responseTarget;
    if (dataToBytes(probe).size() > kMaxReplyBytes) {
      printErrorLog("%s: %s", kTooLarge, r);
      reply.erase("time");
      reply.erase("errorCode");
      command = "densho_error";
      content = kTooLarge;
      responseTarget = failedResponse;
      requestTarget = failedRequest;
    }
    if (Status s = moveFile(r, responseTarget); !s) {
      printErrorLog("レスポンスファイル移動エラー: %v", s.error());
    } else {
      log.printTabDenshoLog(t, "レスポンスファイル移動OK: " + responseTarget);
      filePath = responseTarget;
    }
  }

  log.printTabDenshoLog(t, "レスポンスをChrome拡張に送信:" + command + ", " + filePath);
  reply["command"] = command;
  reply["filePath"] = filePath;
  reply["content"] = content;
  log.sender().send(reply);

  if (Status s = moveFile(q, requestTarget); !s) {
    printErrorLog("レスポンス受信済みコマンドファイル移動エラー: %v", s.error());
  } else {
    log.printTabDenshoLog(t, "コマンドファイル移動OK: " + requestTarget);
  }
}

void ResponseProcessor::checkDenshoResponse() {
  std::shared_ptr<const DenshoFolders> f = d_.folder.folders();
  for (const std::string& dir : {f->res, f->pdf}) {
    (void)walk(dir, [&](const std::string& path, const DirEntry&) {
      std::latch handled(1);
      processResponse(path, [&handled] { handled.count_down(); });
      handled.wait();
      return false;
    });
  }
}

}  // namespace tandel
