// A pending file read in large windows: the packets are taken from memory, and the file is
// read again only when the bytes asked for are not held. A window is one read of up to its
// capacity, from the page boundary at or before the bytes wanted, into a page-aligned buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/disk.h"

namespace karv::purger {

class FileWindow {
 public:
  static constexpr size_t kCapacity = 1 << 20;

  FileWindow();
  FileWindow(const FileWindow&) = delete;
  FileWindow& operator=(const FileWindow&) = delete;

  // The file read from from now on; nothing held of an earlier one is handed out.
  void attach(platform::Descriptor& file);
  // The bytes [at, at + size) of the file, or nullptr when the file ends before at + size or
  // the read fails (failed() tells them apart). size is at most kCapacity - 4096. The pointer
  // holds until the next call.
  const uint8_t* hold(int64_t at, size_t size);
  // True once a read of the file failed.
  bool failed() const { return failed_; }

 private:
  struct FreePages {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, FreePages> buffer_;
  platform::Descriptor* file_ = nullptr;
  int64_t start_ = 0;  // the offset of buffer_[0] in the file
  size_t held_ = 0;
  bool failed_ = false;
};

}  // namespace karv::purger
