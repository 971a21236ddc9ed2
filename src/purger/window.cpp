#include "purger/window.h"

#include <new>

namespace karv::purger {
namespace {

constexpr int64_t kPage = 4096;

}  // namespace

void FileWindow::FreePages::operator()(uint8_t* p) const {
  ::operator delete[](p, std::align_val_t{kPage});
}

FileWindow::FileWindow()
    : buffer_(static_cast<uint8_t*>(::operator new[](kCapacity, std::align_val_t{kPage}))) {}

void FileWindow::attach(platform::Descriptor& file) {
  file_ = &file;
  start_ = 0;
  held_ = 0;
  failed_ = false;
}

const uint8_t* FileWindow::hold(int64_t at, size_t size) {
  if (file_ == nullptr || at < 0 || size > kCapacity - kPage) return nullptr;
  if (at >= start_ && at + static_cast<int64_t>(size) <= start_ + static_cast<int64_t>(held_)) {
    return buffer_.get() + (at - start_);
  }
  // Bytes that lie within the capacity after the window's start are read on into the same
  // window (a file that grew since); others begin a new window at the page they lie in.
  // Whatever a read gives short of the room asked for is where the file ended at that moment.
  int64_t start = start_;
  size_t held = held_;
  if (at < start_ || at + static_cast<int64_t>(size) > start_ + static_cast<int64_t>(kCapacity)) {
    start = at - at % kPage;
    held = 0;
  }
  while (held < kCapacity) {
    const int64_t n = file_->readAt(buffer_.get() + held, kCapacity - held,
                                    start + static_cast<int64_t>(held));
    if (n < 0) {
      failed_ = true;
      held = 0;
      break;
    }
    if (n == 0) break;
    held += static_cast<size_t>(n);
  }
  start_ = start;
  held_ = held;
  if (at + static_cast<int64_t>(size) > start_ + static_cast<int64_t>(held_)) return nullptr;
  return buffer_.get() + (at - start_);
}

}  // namespace karv::purger
