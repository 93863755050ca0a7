// The desktop on macOS: AppKit's save panel and alerts, and passes of the
// main thread's run loop. Everything here runs on the main thread but
// wake(), as the seam says; what each dialog looks like and what its answer
// means is alert_layout's.
//
// The wake is a version-0 run-loop source on the main run loop in the
// common modes: signalled, it stays ready until the loop performs it, so a
// wake that comes before the pass sleeps ends that pass at once, and one
// that comes while a panel runs its own modal loop is performed there and
// does nothing.
#import <AppKit/AppKit.h>
#include <CoreGraphics/CoreGraphics.h>

#include <atomic>

#include "platform/desktop.h"
#include "platform/macos/alert_layout.h"

static_assert(tandel::platform::macos::kAlertStyleWarning == NSAlertStyleWarning);
static_assert(tandel::platform::macos::kAlertStyleCritical == NSAlertStyleCritical);
static_assert(tandel::platform::macos::kAlertFirstButtonReturn == NSAlertFirstButtonReturn);

namespace tandel::platform {
namespace {

// A pass ends at the latest after this long, so that a pass still returns
// now and then should a wake ever go astray.
constexpr CFTimeInterval kPassLimitSeconds = 1.0;

NSString* toNs(const std::string& utf8) {
  NSString* s = [[NSString alloc] initWithBytes:utf8.data()
                                         length:utf8.size()
                                       encoding:NSUTF8StringEncoding];
  return s ? s : @"";
}

// Nothing to run: being performed is what ends the pass.
void onWake(void* /*info*/) {}

// Brings this accessory process in front of the browser before a panel,
// which otherwise opens behind it. macOS 14 asks the active application to
// yield, which the browser does not, so the older call follows.
void comeToFront(NSWindow* window) {
  if (@available(macOS 14.0, *)) [NSApp activate];
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
  [NSApp activateIgnoringOtherApps:YES];
#pragma clang diagnostic pop
  [window orderFrontRegardless];
}

class AppKitDesktop final : public Desktop {
 public:
  ~AppKitDesktop() override {
    if (CFRunLoopSourceRef source = wakeSource_.exchange(nullptr)) {
      CFRunLoopSourceInvalidate(source);
      CFRelease(source);
    }
  }

  Status start() override {
    // Without a window server session (a login over ssh, a daemon) AppKit
    // cannot show anything.
    CFDictionaryRef session = CGSessionCopyCurrentDictionary();
    if (!session) return Error{"no window server session to show panels and dialogs in"};
    CFRelease(session);

    [NSApplication sharedApplication];
    // A process started from a bare executable is "prohibited": its panels
    // would take no keys or clicks. Accessory: no Dock icon, no menu bar.
    [NSApp setActivationPolicy:NSApplicationActivationPolicyAccessory];
    // -run would call this; the main-thread loop drives the run loop itself.
    [NSApp finishLaunching];

    CFRunLoopSourceContext context = {};
    context.perform = &onWake;
    CFRunLoopSourceRef source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
    if (!source) return Error{"cannot create the run loop's wake source"};
    mainLoop_ = CFRunLoopGetMain();
    CFRunLoopAddSource(mainLoop_, source, kCFRunLoopCommonModes);
    wakeSource_.store(source, std::memory_order_release);
    return {};
  }

  std::optional<std::string> showSavePanel(const std::string& suggestedName) override {
    @autoreleasepool {
      NSSavePanel* panel = [NSSavePanel savePanel];
      panel.nameFieldStringValue = toNs(suggestedName);
      comeToFront(panel);
      if ([panel runModal] != NSModalResponseOK) return std::nullopt;
      NSURL* url = panel.URL;
      if (!url || !url.isFileURL) return std::string();
      const char* path = url.fileSystemRepresentation;
      return std::string(path ? path : "");
    }
  }

  DialogAnswer showDialog(const DialogRequest& request) override {
    @autoreleasepool {
      const macos::AlertLayout layout = macos::alertLayout(request);
      NSAlert* alert = [[NSAlert alloc] init];
      alert.alertStyle = static_cast<NSAlertStyle>(layout.style);
      alert.messageText = toNs(layout.messageText);
      alert.informativeText = toNs(layout.informativeText);
      alert.window.title = toNs(layout.windowTitle);
      if (NSImage* icon = [[NSImage alloc] initWithContentsOfFile:@(macos::kStopIconFile)]) {
        alert.icon = icon;
      }
      for (const std::string& label : layout.buttons) [alert addButtonWithTitle:toNs(label)];
      [alert layout];  // the window is complete before it is brought to the front
      comeToFront(alert.window);
      return macos::alertAnswer(request, static_cast<long>([alert runModal]));
    }
  }

  void pass() override {
    @autoreleasepool {
      // Returns once a source was handled (the wake, or the window server's
      // port with new events), or at the limit.
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, kPassLimitSeconds, true);
      // The events that arrived are queued in AppKit; handed out without
      // waiting. Only after the wait: asking for events runs the loop too and
      // would perform a pending wake, and the wait after it would then sleep
      // through that wake.
      while (NSEvent* event = [NSApp nextEventMatchingMask:NSEventMaskAny
                                                 untilDate:[NSDate distantPast]
                                                    inMode:NSDefaultRunLoopMode
                                                   dequeue:YES]) {
        [NSApp sendEvent:event];
      }
    }
  }

  void wake() override {
    CFRunLoopSourceRef source = wakeSource_.load(std::memory_order_acquire);
    if (!source) return;
    CFRunLoopSourceSignal(source);
    CFRunLoopWakeUp(mainLoop_);
  }

 private:
  // Published by start() on the main thread; read by wake() on any thread.
  std::atomic<CFRunLoopSourceRef> wakeSource_{nullptr};
  CFRunLoopRef mainLoop_ = nullptr;  // written before wakeSource_ is published
};

}  // namespace

std::unique_ptr<Desktop> makeDesktop(const std::string& /*modulePath*/) {
  return std::make_unique<AppKitDesktop>();
}

}  // namespace tandel::platform
