#include "host/handoff/dialogs.h"

#include "common/file_copy.h"

namespace tandel {
namespace {
constexpr const char* kTitle = "エラー";
}

// The text is the fixed sentence, the file's name and the error, with no
// separator: staff read the name and the reason in one line.
platform::DialogRequest notFoundDialog(const std::string& name, const Error& error) {
  platform::DialogRequest r;
  r.kind = platform::DialogKind::kError;
  r.title = kTitle;
  r.text =
      "ダウンロードしたファイルが見つかりません。再度ダウンロードして下さい。" + name + error.text;
  r.okLabel = "OK";
  return r;
}

platform::DialogRequest retryDialog(const std::string& name, const Error& error) {
  platform::DialogRequest r;
  r.kind = platform::DialogKind::kWarning;
  r.title = kTitle;
  r.text = "ファイルを保存できませんでした。" + name + error.text;
  r.okLabel = "再試行";
  r.extraLabel = "キャンセル";
  return r;
}

Status saveThroughPanel(platform::Ui& ui, const std::string& path, const std::string& name) {
  Result<std::string> chosen = ui.selectFileSave(name);
  if (!chosen) return chosen.error();
  // Confirmed, but nowhere a file can be written to: an error that offers
  // the panel again, never the cancel outcome that deletes the download.
  if (chosen->empty()) return Error{"the chosen place has no local path"};
  return moveFile(path, *chosen);
}

}  // namespace tandel
