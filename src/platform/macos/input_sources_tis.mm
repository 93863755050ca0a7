// Input sources on macOS: the Text Input Sources services, found by input
// mode identifier among the enabled sources. These services work on the
// main thread only (off it the system stops the process), so this layer
// says so and the host hands every call to the main-thread loop; which of
// the listed sources is taken is input_source_choice's.
#import <Carbon/Carbon.h>
#import <Foundation/Foundation.h>

#include <pthread.h>

#include <vector>

#include "platform/input_sources.h"
#include "platform/macos/cf_text.h"
#include "platform/macos/input_source_choice.h"

namespace tandel::platform {
namespace {

class TisInputSource final : public InputSource {
 public:
  // Takes a reference of its own.
  explicit TisInputSource(TISInputSourceRef ref) : ref_(ref) { CFRetain(ref_); }
  ~TisInputSource() override { CFRelease(ref_); }
  TisInputSource(const TisInputSource&) = delete;
  TisInputSource& operator=(const TisInputSource&) = delete;
  TISInputSourceRef ref() const { return ref_; }

 private:
  TISInputSourceRef ref_;
};

bool isTrue(void* value) {
  return value && CFGetTypeID(value) == CFBooleanGetTypeID() &&
         CFBooleanGetValue(static_cast<CFBooleanRef>(value));
}

class TisInputSources final : public InputSources {
 public:
  bool mainThreadOnly() const override { return true; }

  std::shared_ptr<const InputSource> find(const std::string& inputModeId) override {
    // Called off the main thread this would end the process; the host's
    // wiring never does, and a wiring that did gets no source instead.
    if (!pthread_main_np()) return nullptr;
    @autoreleasepool {
      CFStringRef modeId = macos::createCfString(inputModeId);
      if (!modeId) return nullptr;
      NSDictionary* filter =
          @{(__bridge NSString*)kTISPropertyInputModeID : (__bridge NSString*)modeId};
      // false: enabled sources only.
      CFArrayRef list = TISCreateInputSourceList((__bridge CFDictionaryRef)filter, false);
      CFRelease(modeId);
      if (!list) return nullptr;
      std::vector<macos::InputSourceCandidate> candidates;
      for (CFIndex i = 0, n = CFArrayGetCount(list); i < n; ++i) {
        auto source =
            static_cast<TISInputSourceRef>(const_cast<void*>(CFArrayGetValueAtIndex(list, i)));
        auto mode =
            static_cast<CFStringRef>(TISGetInputSourceProperty(source, kTISPropertyInputModeID));
        candidates.push_back(macos::InputSourceCandidate{
            macos::utf8Of(mode).value_or(""),
            isTrue(TISGetInputSourceProperty(source, kTISPropertyInputSourceIsSelectCapable))});
      }
      std::shared_ptr<const InputSource> chosen;
      if (std::optional<size_t> i = macos::chooseInputSource(inputModeId, candidates)) {
        chosen = std::make_shared<TisInputSource>(static_cast<TISInputSourceRef>(
            const_cast<void*>(CFArrayGetValueAtIndex(list, static_cast<CFIndex>(*i)))));
      }
      CFRelease(list);
      return chosen;
    }
  }

  // In force afterwards when the current keyboard source has the selected
  // source's input mode.
  bool select(const InputSource& source) override {
    if (!pthread_main_np()) return false;
    TISInputSourceRef wanted = static_cast<const TisInputSource&>(source).ref();
    if (TISSelectInputSource(wanted) != noErr) return false;
    TISInputSourceRef current = TISCopyCurrentKeyboardInputSource();
    if (!current) return false;
    const void* want = TISGetInputSourceProperty(wanted, kTISPropertyInputModeID);
    const void* have = TISGetInputSourceProperty(current, kTISPropertyInputModeID);
    const bool inForce = want && have && CFEqual(want, have);
    CFRelease(current);
    return inForce;
  }
};

}  // namespace

std::unique_ptr<InputSources> makeInputSources(const std::string& /*modulePath*/) {
  return std::make_unique<TisInputSources>();
}

}  // namespace tandel::platform
