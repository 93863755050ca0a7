// The small decisions the desktop, input and browser glue would otherwise
// make: how a dialog request becomes an alert and its answer a button, which
// listed input source is selected, and how a PDF answer is opened.
#include <gtest/gtest.h>

#include "platform/macos/alert_layout.h"
#include "platform/macos/browser_command.h"
#include "platform/macos/input_source_choice.h"

namespace tandel::platform::macos {
namespace {

DialogRequest retryDialog() {
  DialogRequest r;
  r.kind = DialogKind::kWarning;
  r.title = "エラー";
  r.text = "ファイルを保存できませんでした。a.pdfdisk full";
  r.okLabel = "再試行";
  r.extraLabel = "キャンセル";
  return r;
}

TEST(AlertLayout, TheOkButtonComesFirstSoThatItIsTheDefaultAndTheExtraSitsLeftOfIt) {
  DialogRequest notFound;
  notFound.kind = DialogKind::kError;
  notFound.title = "エラー";
  notFound.text = "ダウンロードしたファイルが見つかりません。再度ダウンロードして下さい。a.pdf";
  EXPECT_EQ(alertLayout(notFound),
            (AlertLayout{kAlertStyleCritical, "エラー", notFound.text, "エラー", {"OK"}}));
  EXPECT_EQ(
      alertLayout(retryDialog()),
      (AlertLayout{
          kAlertStyleWarning, "エラー", retryDialog().text, "エラー", {"再試行", "キャンセル"}}));
}

TEST(AlertLayout, AnswersMapToTheButtonsAdded) {
  DialogRequest single;
  const struct {
    const char* what;
    DialogRequest request;
    long response;
    DialogAnswer answer;
  } cases[] = {
      {"OK of two", retryDialog(), kAlertFirstButtonReturn, DialogAnswer::kOk},
      {"extra of two", retryDialog(), kAlertFirstButtonReturn + 1, DialogAnswer::kExtra},
      {"a third button that was never added", retryDialog(), kAlertFirstButtonReturn + 2,
       DialogAnswer::kClosed},
      {"OK alone", single, kAlertFirstButtonReturn, DialogAnswer::kOk},
      {"a second button of a single-button alert", single, kAlertFirstButtonReturn + 1,
       DialogAnswer::kClosed},
      {"stopped another way", retryDialog(), -1000, DialogAnswer::kClosed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(alertAnswer(c.request, c.response), c.answer);
  }
}

TEST(InputSourceChoice, TheFirstSelectableSourceOfTheIdentifierIsChosen) {
  const std::string hira = "com.apple.inputmethod.Japanese";
  const struct {
    const char* what;
    std::vector<InputSourceCandidate> listed;
    std::optional<size_t> chosen;
  } cases[] = {
      {"none listed", {}, std::nullopt},
      {"one mode", {{hira, true}}, 0},
      {"the input method (not selectable) before its mode", {{hira, false}, {hira, true}}, 1},
      {"nothing selectable", {{hira, false}}, std::nullopt},
      {"another identifier let through", {{"com.apple.inputmethod.Roman", true}, {hira, true}}, 1},
      {"two selectable: the first", {{hira, true}, {hira, true}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chooseInputSource(hira, c.listed), c.chosen);
  }
}

TEST(BrowserCommand, ChromeWhereItIsInstalledElseTheDefaultHandler) {
  const std::string url = "file:///Users/a/VadideRededUdoviroraDivode/complete/x%231.pdf";
  EXPECT_EQ(openCommand(url, true),
            (std::vector<std::string>{"/usr/bin/open", "-a", "Google Chrome", url}));
  EXPECT_EQ(openCommand(url, false), (std::vector<std::string>{"/usr/bin/open", url}));
  EXPECT_EQ(chromeBundlePlaces("/Users/a"),
            (std::vector<std::string>{"/Applications/Google Chrome.app",
                                      "/Users/a/Applications/Google Chrome.app"}));
  EXPECT_EQ(chromeBundlePlaces(""), std::vector<std::string>{"/Applications/Google Chrome.app"});
}

}  // namespace
}  // namespace tandel::platform::macos
