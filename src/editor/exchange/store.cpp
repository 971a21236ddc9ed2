#include "editor/exchange/store.h"

#include <cstdio>

#include "common/appender.h"
#include "editor/core/console.h"
#include "editor/core/files.h"
#include "editor/core/state.h"
#include "platform/disk.h"
#include "platform/file.h"

namespace karv::editor {

void reportWriteFailure(EditorState& state, std::string_view path, std::string_view reason) {
  std::string shownPath(path);
  std::string shownReason = reason.empty() ? std::string("write failed") : std::string(reason);
  state.out().print("\aUnable to write file:  %s (%s)\n", shownPath.c_str(), shownReason.c_str());
}

void StoreJournal::begin(std::string_view file, int64_t start, size_t size) {
  if (!journal_.isOpen() && !journal_.open(path_, platform::Descriptor::How::Create)) return;
  std::string record = std::to_string(start) + " " + std::to_string(size) + " " + std::string(file);
  journal_.truncate(0);
  journal_.writeAt(record.data(), record.size(), 0);
}

StoreJournal::~StoreJournal() {
  if (!journal_.isOpen()) return;
  journal_.close();
  platform::removeFile(path_);
}

void StoreJournal::end() {
  if (journal_.isOpen()) journal_.truncate(0);
}

std::string recoverStoreJournal(std::string_view journalPath) {
  platform::Descriptor journal;
  if (!journal.open(journalPath, platform::Descriptor::How::ReadWrite)) return {};
  char buffer[512] = {};
  int64_t got = journal.readAt(buffer, sizeof buffer - 1, 0);
  std::string cut;
  long long start = -1;
  unsigned long long size = 0;
  int used = 0;
  if (got > 0 && std::sscanf(buffer, "%lld %llu %n", &start, &size, &used) == 2 && start >= 0 &&
      used > 0 && used < got) {
    std::string file(buffer + used, static_cast<size_t>(got - used));
    platform::Descriptor target;
    if (target.open(file, platform::Descriptor::How::ReadWrite) && target.lock()) {
      int64_t length = target.length();
      // Our append ends the file and is incomplete: cut it. A complete append, or a file
      // someone appended to afterwards, stays as it is.
      if (length > start && static_cast<unsigned long long>(length - start) < size &&
          target.truncate(start)) {
        cut = file;
      }
    }
  }
  journal.truncate(0);
  return cut;
}

AppendResult appendWhole(EditorState& state, std::string_view path, std::string_view bytes,
                         StoreJournal* journal) {
  platform::Descriptor file;
  if (!file.open(path, platform::Descriptor::How::Append)) return AppendResult::OpenFailed;
  // The lock keeps other programs that lock the file (CULDRAVE, another MERIDOX) from
  // writing between our bytes, and from appending between a failed write and its cut.
  platform::Result locked = file.lock();
  int64_t start = file.length();
  if (journal != nullptr && locked && start >= 0) journal->begin(path, start, bytes.size());
  platform::Result written = locked ? file.write(bytes.data(), bytes.size()) : locked;
  if (written) {
    if (journal != nullptr) journal->end();
    noteAppended(state, path);
    return AppendResult::Written;
  }
  if (start >= 0) file.truncate(start);
  if (journal != nullptr) journal->end();
  file.close();
  reportWriteFailure(state, path, written.text());
  return AppendResult::WriteFailed;
}

AppendResult appendPacket(EditorState& state, std::string_view path, const PacketHeader& header,
                          const uint16_t* list, std::string_view body) {
  PacketAppender out;
  if (!out.open(path)) return AppendResult::OpenFailed;
  // One packet, then closed without a sync: the queue files are appended one packet at a
  // time all through a run, and the network software takes them from the system's cache.
  // The file is noted, and synced before any input the packet was made from is removed.
  if (out.append(header, list, body.data()) && out.flush()) {
    noteAppended(state, path);
    return AppendResult::Written;
  }
  reportWriteFailure(state, path, out.errorText());
  return AppendResult::WriteFailed;
}

}  // namespace karv::editor
