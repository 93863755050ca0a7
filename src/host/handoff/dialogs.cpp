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

SaveResult saveThroughPanel(Ui& ui, const std::string& path, const std::string& name) {
  PanelResult chosen = ui.selectFileSave(name);
  switch (chosen.outcome) {
    case PanelOutcome::kCanceled:
      return {SaveOutcome::kCanceled, chosen.error};
    case PanelOutcome::kCannotShow:
      return {SaveOutcome::kCannotShow, chosen.error};
    case PanelOutcome::kChosen:
      break;
  }
  // Confirmed, but nowhere a file can be written to: a failure that offers
  // the panel again, never the cancel outcome that deletes the download.
  if (chosen.path.empty()) {
    return {SaveOutcome::kFailed, Error{"the chosen place has no local path"}};
  }
  if (Status moved = moveFile(path, chosen.path); !moved) {
    return {SaveOutcome::kFailed, moved.error()};
  }
  return {SaveOutcome::kSaved, {}};
}

}  // namespace tandel
