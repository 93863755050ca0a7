// The notifier on FSEvents: one stream with file-level events for the whole
// folder set, delivered on a private serial dispatch queue (never the main
// queue, which the main thread drains only while it runs a panel or a
// pass). Each batch is handed to fsevents_folders, which decides what it
// means; its items go to the sink on that queue.
#include <CoreServices/CoreServices.h>
#include <dispatch/dispatch.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/file_watch.h"
#include "platform/macos/fsevents_folders.h"

namespace tandel::platform {
namespace {

namespace mac = macos;
static_assert(mac::kFsMustScanSubDirs == kFSEventStreamEventFlagMustScanSubDirs);
static_assert(mac::kFsUserDropped == kFSEventStreamEventFlagUserDropped);
static_assert(mac::kFsKernelDropped == kFSEventStreamEventFlagKernelDropped);
static_assert(mac::kFsRootChanged == kFSEventStreamEventFlagRootChanged);
static_assert(mac::kFsItemCreated == kFSEventStreamEventFlagItemCreated);
static_assert(mac::kFsItemRemoved == kFSEventStreamEventFlagItemRemoved);
static_assert(mac::kFsItemInodeMetaMod == kFSEventStreamEventFlagItemInodeMetaMod);
static_assert(mac::kFsItemRenamed == kFSEventStreamEventFlagItemRenamed);
static_assert(mac::kFsItemModified == kFSEventStreamEventFlagItemModified);
static_assert(mac::kFsItemFinderInfoMod == kFSEventStreamEventFlagItemFinderInfoMod);
static_assert(mac::kFsItemChangeOwner == kFSEventStreamEventFlagItemChangeOwner);
static_assert(mac::kFsItemXattrMod == kFSEventStreamEventFlagItemXattrMod);

// Changes that come within this many seconds go out as one batch; with
// NoDefer the first after a quiet time goes out at once. The response
// watcher waits for 200 ms of quiet itself.
constexpr CFTimeInterval kLatencySeconds = 0.05;

class FsEventsWatcher final : public FileWatcher {
 public:
  FsEventsWatcher(mac::FsEventsFolders folders, FileWatchSink sink)
      : folders_(std::move(folders)), sink_(std::move(sink)) {}
  ~FsEventsWatcher() override { close(); }
  FsEventsWatcher(const FsEventsWatcher&) = delete;
  FsEventsWatcher& operator=(const FsEventsWatcher&) = delete;

  // Before anyone else sees the watcher; nothing to do when no folder could
  // be watched.
  Status start() {
    std::vector<std::string> paths = folders_.streamPaths();
    if (paths.empty()) return {};
    CFMutableArrayRef roots = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    if (!roots) return Error{"cannot make the FSEvents path list"};
    for (const std::string& p : paths) {
      if (CFStringRef s =
              CFStringCreateWithFileSystemRepresentation(kCFAllocatorDefault, p.c_str())) {
        CFArrayAppendValue(roots, s);
        CFRelease(s);
      }
    }
    FSEventStreamContext context = {};
    context.info = this;
    stream_ =
        FSEventStreamCreate(kCFAllocatorDefault, &FsEventsWatcher::onEvents, &context, roots,
                            kFSEventStreamEventIdSinceNow, kLatencySeconds,
                            kFSEventStreamCreateFlagFileEvents | kFSEventStreamCreateFlagWatchRoot |
                                kFSEventStreamCreateFlagNoDefer);
    CFRelease(roots);
    if (!stream_) return Error{"FSEventStreamCreate failed"};
    queue_ = dispatch_queue_create("tandel.file-watch", DISPATCH_QUEUE_SERIAL);
    FSEventStreamSetDispatchQueue(stream_, queue_);
    if (!FSEventStreamStart(stream_)) {
      FSEventStreamInvalidate(stream_);
      FSEventStreamRelease(stream_);
      stream_ = nullptr;
      return Error{"FSEventStreamStart failed"};
    }
    return {};
  }

  std::vector<std::string> watchList() const override { return folders_.watchList(); }

  void close() override {
    std::lock_guard lock(closeMu_);
    closed_.store(true);
    if (!stream_) return;
    FSEventStreamStop(stream_);
    FSEventStreamInvalidate(stream_);
    // The queue is serial: once this empty block has run, a callback that
    // was running has returned, and none comes after the invalidation.
    dispatch_sync(queue_, ^{
                  });
    FSEventStreamRelease(stream_);
    stream_ = nullptr;
  }

 private:
  static void onEvents(ConstFSEventStreamRef /*stream*/, void* info, size_t count, void* paths,
                       const FSEventStreamEventFlags flags[],
                       const FSEventStreamEventId /*ids*/[]) {
    auto* self = static_cast<FsEventsWatcher*>(info);
    if (self->closed_.load()) return;
    // Without kFSEventStreamCreateFlagUseCFTypes the paths are C strings in
    // the file system's own representation.
    auto* names = static_cast<char**>(paths);
    std::vector<mac::FsEvent> batch;
    batch.reserve(count);
    for (size_t i = 0; i < count; ++i) batch.push_back(mac::FsEvent{names[i], flags[i]});
    for (FileWatchItem& item : self->folders_.map(batch)) {
      if (self->closed_.load()) return;
      self->sink_(std::move(item));
    }
  }

  mac::FsEventsFolders folders_;  // guards itself; used by the queue and watchList
  const FileWatchSink sink_;      // called on queue_ only
  std::atomic<bool> closed_{false};
  std::mutex closeMu_;
  FSEventStreamRef stream_ = nullptr;  // guarded by closeMu_ once started
  dispatch_queue_t queue_ = nullptr;   // set by start(), released by ARC with the watcher
};

}  // namespace

Result<FileWatchStart> createFileWatcher(const std::vector<std::string>& folders,
                                         FileWatchSink sink) {
  FileWatchStart start;
  auto watcher = std::make_unique<FsEventsWatcher>(
      mac::FsEventsFolders::open(folders, start.folders), std::move(sink));
  if (Status s = watcher->start(); !s) return s.error();
  start.watcher = std::move(watcher);
  return start;
}

}  // namespace tandel::platform
