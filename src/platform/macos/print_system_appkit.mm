// The print system on macOS: printers from Core Printing, presets from the
// user's preferences folder, page boxes from Core Graphics, and a silent
// print of a PDFDocument through an AppKit print operation. The settings
// the job gets are print_settings' spelling of the engine's decisions; this
// file only hands them to AppKit, in the order the engine sets them.
#import <AppKit/AppKit.h>
#include <ApplicationServices/ApplicationServices.h>
#import <PDFKit/PDFKit.h>

#include "common/paths.h"
#include "platform/macos/pm_printers.h"
#include "platform/macos/print_settings.h"
#include "platform/pdf_pages.h"
#include "platform/printing.h"

namespace tandel::platform {
namespace {

namespace mac = macos;
static_assert(mac::kPaginationFit == NSPrintingPaginationModeFit);
static_assert(mac::kOrientationPortrait == NSPaperOrientationPortrait);
static_assert(mac::kOrientationLandscape == NSPaperOrientationLandscape);
static_assert(mac::kScaleNone == kPDFPrintPageScaleNone);
static_assert(mac::kScaleToFit == kPDFPrintPageScaleToFit);
static_assert(mac::kPMDuplexNone == kPMDuplexNone);
static_assert(mac::kPMDuplexNoTumble == kPMDuplexNoTumble);
static_assert(mac::kPMDuplexTumble == kPMDuplexTumble);

// Nil for bytes that are no UTF-8: no printer has such a name.
NSString* toNs(const std::string& utf8) {
  return [[NSString alloc] initWithBytes:utf8.data()
                                  length:utf8.size()
                                encoding:NSUTF8StringEncoding];
}

std::optional<std::string> fromNs(NSString* s) {
  const char* utf8 = s.UTF8String;
  if (!utf8) return std::nullopt;
  return std::string(utf8);
}

class AppKitPrintSystem final : public PrintSystem {
 public:
  AppKitPrintSystem() {
    // The print operation needs the application object; accessory: no Dock
    // icon and no menu bar for this short-lived helper.
    [NSApplication sharedApplication];
    [NSApp setActivationPolicy:NSApplicationActivationPolicyAccessory];
  }

  std::optional<std::vector<PrinterEntry>> printers() override { return mac::localPrinters(); }

  std::optional<std::string> printerNamed(const std::string& name) override {
    @autoreleasepool {
      NSString* ns = toNs(name);
      NSPrinter* printer = ns ? [NSPrinter printerWithName:ns] : nil;
      return printer ? fromNs(printer.name) : std::nullopt;
    }
  }

  std::optional<std::string> defaultPrinter() override {
    @autoreleasepool {
      NSPrinter* printer = [NSPrintInfo defaultPrinter];
      return printer ? fromNs(printer.name) : std::nullopt;
    }
  }

  std::string presetsFolder() override { return mac::presetsFolderIn(homeDir()); }

  std::optional<PlistValue> readPresetFile(const std::string& path) override {
    return readPropertyListDict(path);
  }

  Result<PaperSize> firstPageSize(const std::string& path) override {
    return pdfFirstPageSize(path);
  }

  Result<int> submit(const std::string& path, const PrintJob& job) override {
    const mac::AppKitPrintSettings s = mac::appKitPrintSettings(job);
    @autoreleasepool {
      NSURL* url = [NSURL fileURLWithFileSystemRepresentation:path.c_str()
                                                  isDirectory:NO
                                                relativeToURL:nil];
      PDFDocument* doc = url ? [[PDFDocument alloc] initWithURL:url] : nil;
      if (!doc) return Error{"cannot open " + path + " as a PDF document"};

      NSPrintInfo* info = [[NSPrintInfo alloc] initWithDictionary:@{NSPrintCopies : @(s.copies)}];
      NSString* name = toNs(s.printer);
      if (NSPrinter* printer = name ? [NSPrinter printerWithName:name] : nil)
        info.printer = printer;
      info.horizontalPagination = static_cast<NSPrintingPaginationMode>(s.horizontalPagination);
      info.verticalPagination = static_cast<NSPrintingPaginationMode>(s.verticalPagination);
      if (s.duplex) {
        auto pm = static_cast<PMPrintSettings>(info.PMPrintSettings);
        // Only a mode the print system took is taken over by the print info.
        if (PMSetDuplex(pm, static_cast<PMDuplexMode>(*s.duplex)) == noErr) {
          [info updateFromPMPrintSettings];
        }
      }
      info.orientation = static_cast<NSPaperOrientation>(s.orientation);
      if (s.paper) info.paperSize = NSMakeSize(s.paper->width, s.paper->height);

      NSPrintOperation* op =
          [doc printOperationForPrintInfo:info
                              scalingMode:static_cast<PDFPrintScalingMode>(s.scaling)
                               autoRotate:s.autoRotate ? YES : NO];
      if (!op) return Error{"no print operation for " + path};
      op.showsPrintPanel = NO;
      op.showsProgressPanel = NO;
      if (![op runOperation]) return Error{"the print operation for " + job.printer + " failed"};
      // AppKit tells no job id; the job was handed to the print system.
      return 1;
    }
  }

  void systemLog(const std::string& line) override {
    NSString* text = toNs(line);
    NSLog(@"%@", text ? text : @"?");
  }
};

}  // namespace

std::unique_ptr<PrintSystem> makePrintSystem() {
  return std::make_unique<AppKitPrintSystem>();
}

}  // namespace tandel::platform
