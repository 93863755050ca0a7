// The keyboard's input sources: found by the input mode identifiers of the
// `ime` table and made current one at a time. Whether a selection is in
// force afterwards is read back, so that a lost switch can be tried again.
#pragma once

#include <memory>
#include <string>

namespace tandel::platform {

// One input source, as this platform knows it.
class InputSource {
 public:
  virtual ~InputSource() = default;
};

class InputSources {
 public:
  virtual ~InputSources() = default;
  // The first enabled input source for the identifier; null when none is
  // enabled (the placeholder).
  virtual std::shared_ptr<const InputSource> find(const std::string& inputModeId) = 0;
  // Makes the source current; true when it is read back as current
  // afterwards. Keys that the user types meanwhile can undo a switch, so a
  // false here says it did not take, not that it never will.
  virtual bool select(const InputSource& source) = 0;
  // Whether find() and select() may be called on the main thread only (the
  // host then hands each call to its main-thread loop); otherwise they may
  // come on any one thread at a time.
  virtual bool mainThreadOnly() const { return false; }
};

// This platform's input sources. modulePath: where its loadable part lives;
// empty for the default, beside the running executable.
std::unique_ptr<InputSources> makeInputSources(const std::string& modulePath = "");

}  // namespace tandel::platform
