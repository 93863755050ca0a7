#include "host/input_mode.h"

#include "common/log.h"

namespace tandel {
namespace {

// The input mode identifiers, in the order of the mode numbers.
constexpr const char* kInputModeIds[] = {
    "com.apple.inputmethod.Roman",
    "com.apple.inputmethod.Japanese",
    "com.apple.inputmethod.Japanese.Katakana",
};

}  // namespace

void InputMode::setInputMode(int mode) {
  if (!cache_) {
    cache_.emplace();
    cache_->reserve(std::size(kInputModeIds));
    for (const char* id : kInputModeIds) cache_->push_back(sources_.find(id));
  }
  if (mode < 0 || static_cast<size_t>(mode) >= cache_->size()) return;
  const auto& source = (*cache_)[static_cast<size_t>(mode)];
  if (!source) return;
  // Keys typed into another application while the switch runs can undo it;
  // a second try usually lands between them.
  if (sources_.select(*source) || sources_.select(*source)) return;
  printErrorLog("Input mode %s did not take, also when tried again",
                kInputModeIds[static_cast<size_t>(mode)]);
}

}  // namespace tandel
