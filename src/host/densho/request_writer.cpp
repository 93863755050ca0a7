#include "host/densho/request_writer.h"

#include <vector>

#include "common/json.h"
#include "common/log.h"
#include "common/paths.h"
#include "host/densho/request_name.h"
#include "host/densho/shared_file.h"

namespace tandel {
namespace {

constexpr const char* kFolderMissing = "電子処方箋拡張連携フォルダが存在しません。";
constexpr const char* kCsvFailed = "電処モジュール用のCSVデータファイルを保存できませんでした";
constexpr const char* kCannotMake = "電処モジュールへのコマンドを生成できませんでした";
constexpr const char* kCannotSave = "電処モジュールへのコマンドを保存できませんでした";

Result<std::vector<std::string>> readStringArray(const std::string& text) {
  Result<JsonValue> doc = parseJson(text);
  if (!doc) return doc.error();
  if (doc->type != JsonValue::Type::kArray) {
    return Error{std::string("cannot read a JSON ") + doc->typeName() + " as an array of strings"};
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < doc->items.size(); ++i) {
    const JsonValue& item = doc->items[i];
    if (!item.isString()) {
      return Error{"element " + std::to_string(i) + " is a JSON " + item.typeName() +
                   ", not a string"};
    }
    out.push_back(item.text);
  }
  return out;
}

std::string writeStringArray(const std::vector<std::string>& items) {
  JsonValue a;
  a.type = JsonValue::Type::kArray;
  for (const std::string& s : items) {
    JsonValue v;
    v.type = JsonValue::Type::kString;
    v.text = s;
    a.items.push_back(std::move(v));
  }
  return writeJson(a);
}

}  // namespace

std::pair<std::string, Status> RequestWriter::saveCsvFile(const std::string& name,
                                                          const std::string& content) {
  std::shared_ptr<const DenshoFolders> f = folder_.folders();
  std::string path = joinPath(f->csv, name);
  // Whole or not at all: the module may take the file the moment it shows.
  return {path, writeSharedFile(*f, path, content).status};
}

void RequestWriter::densho(Message m) {
  const std::string request = member(m, "request");
  const std::string sessionId = member(m, "sessionId");
  const std::string tabId = member(m, "tabId");
  const std::string shared = folder_.sharedFolder();
  const bool sharedExists = dirExists(shared);
  messages_.printTabDenshoLog(tabId, "request: " + request);

  if (request == "shared_folder_check" || (request == "commcheck" && !sharedExists)) {
    Message answer;
    answer["request"] = request;
    answer["command"] = sharedExists ? "densho_response" : "densho_error";
    answer["result"] = sharedExists ? "true" : "false";
    messages_.sender().send(answer);
    return;
  }

  if (!dirExists(shared)) {
    watcher_.stopResponseWatcher();
    printErrorLog("電子処方箋拡張連携フォルダが存在しません: %s", shared);
    messages_.sendDenshoExtensionDetailError(request, kFolderMissing, shared);
    return;
  }

  // The watcher is in place before any file of this request appears.
  if (watcher_.isWatcherNull()) watcher_.startResponseWatcher();

  const std::string appKey = member(m, "appKey");
  if (!isSafeNameField(sessionId) || !isSafeNameField(appKey) || !isSafeNameField(request)) {
    printErrorLog("%s: %v", kCannotMake,
                  "sessionId, appKey or request would lead the file name out of its folder");
    messages_.sendDenshoExtensionError(request, kCannotMake);
    return;
  }
  const std::string base = requestBaseName(sessionId, appKey, request);

  Status csv;
  if (has(m, "fileContent")) {
    csv = csvFromFileContent(m, base, tabId);
  } else if (request.starts_with("check") || request.starts_with("regist") ||
             request.starts_with("syomei")) {
    csv = csvFromArgs(m, base, tabId, request);
  }
  if (!csv) {
    printErrorLog("%s: %v", kCsvFailed, csv.error());
    messages_.sendDenshoExtensionError(request, kCsvFailed);
    return;
  }
  writeRequestFile(m, base, request);
}

Status RequestWriter::csvFromFileContent(Message& m, const std::string& base,
                                         const std::string& tabId) {
  const std::string content = m["fileContent"];
  m.erase("fileContent");
  if (!content.empty() && content[0] == '[') {
    Result<std::vector<std::string>> items = readStringArray(content);
    if (!items) return items.error();
    for (size_t i = 0; i < items->size(); ++i) {
      const std::string& item = (*items)[i];
      if (item.empty()) continue;
      const std::string n = std::to_string(i + 1);
      const std::string name = base + "_" + n + ".csv";
      m["fileName" + n] = name;
      auto [path, s] = saveCsvFile(name, item);
      if (!s) return s;
      messages_.printTabDenshoLog(tabId, "csvファイル保存: " + path);
    }
    return {};
  }
  const std::string name = base + ".csv";
  auto [path, s] = saveCsvFile(name, content);
  if (!s) return s;
  messages_.printTabDenshoLog(tabId, "csvファイル保存: " + path);
  m["fileName"] = name;
  return {};
}

Status RequestWriter::csvFromArgs(Message& m, const std::string& base, const std::string& tabId,
                                  const std::string& request) {
  Result<std::vector<std::string>> parsed = readStringArray(member(m, "args"));
  if (!parsed) return parsed.error();
  std::vector<std::string>& args = *parsed;

  // Positions that carry CSV data, with the number of their file (0: none).
  std::vector<std::pair<size_t, int>> positions;
  if (request.ends_with("_multi")) {
    if (request.starts_with("syomei")) {
      positions = {{1, 1}, {3, 2}};
    } else if (request.starts_with("regist")) {
      positions = {{0, 1}, {2, 2}};
    } else {
      positions = {{0, 1}, {1, 2}};
    }
  } else {
    positions = {{0, 0}};
  }
  // An array too short for its positions is refused before any file is written.
  for (const auto& [pos, n] : positions) {
    if (pos >= args.size()) {
      return Error{"args has no element at position " + std::to_string(pos)};
    }
  }
  for (const auto& [pos, n] : positions) {
    std::string data = args[pos];
    if (n != 0 && data.empty()) continue;
    const std::string name = n == 0 ? base + ".csv" : base + "_" + std::to_string(n) + ".csv";
    args[pos] = name;
    auto [path, s] = saveCsvFile(name, data);
    if (!s) return s;
    messages_.printTabDenshoLog(tabId, "csvファイル保存: " + path);
  }
  const std::string text = writeStringArray(args);
  messages_.printTabDenshoLog(tabId, "args: " + text);
  m["args"] = text;
  return {};
}

void RequestWriter::writeRequestFile(const Message& m, const std::string& base,
                                     const std::string& request) {
  const std::string json = dataToBytes(m);
  std::shared_ptr<const DenshoFolders> f = folder_.folders();
  const std::string path = joinPath(f->req, base + ".json");
  // The module takes the request the moment its name shows: it shows only
  // once the whole file is written.
  WholeWrite written = writeSharedFile(*f, path, json);
  if (!written.opened) {
    printErrorLog("%s: %v", kCannotMake, written.status.error());
    messages_.sendDenshoExtensionError(request, kCannotMake);
  } else if (!written.status) {
    printErrorLog("%s: %v", kCannotSave, written.status.error());
    messages_.sendDenshoExtensionError(request, kCannotSave);
  }
}

}  // namespace tandel
