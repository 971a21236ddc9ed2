/*
 * Turns list files into lines no longer than a given buffer, and writes such files with their
 * failures reported. On the way in, next() asks fill() for blocks, fill() sends new bytes through
 * translate() when DOS translation is on, and each line that is not empty goes to a sink. The
 * views point into one shared buffer, so a line holds only until the following next(). On the way
 * out, writeListFile runs a caller's writer, and commitGroup settles the files opened in a group.
 */
#include "editor/nodedb/listfiles/listfile.h"

#include <algorithm>
#include <cstring>

#include "editor/core/console.h"
#include "editor/core/state.h"

namespace karv::editor {
namespace {

// Blocks of this size are read; the buffer holds one block and the unread end of the last
// one, whatever the size of the file.
constexpr size_t kReadChunk = size_t{1} << 16;
constexpr char kCtrlZ = 26;

}  // namespace

bool LineSource::fill() {
  if (atEnd_) return false;
  // next() calls this while holding fewer than capacity - 1 unread bytes, so at the default
  // capacity one reservation fits them, a full block and a CR put back by translate().
  if (buffer_.capacity() < kReadChunk + 2 * kListLineBuffer) {
    buffer_.reserve(kReadChunk + 2 * kListLineBuffer);
  }
  size_t have = buffer_.size();
  buffer_.resize(have + kReadChunk);
  size_t got = file_.read(buffer_.data() + have, kReadChunk);
  buffer_.resize(have + got);
  if (got == 0) {
    atEnd_ = true;
    // A CR still held back has no partner left. It is added although the result is false, since
    // next() measures the buffer again after its loop.
    if (pendingCr_) {
      buffer_.push_back('\r');
      pendingCr_ = false;
    }
    return false;
  }
  if (dos_) translate(have);
  // Once set it stays set; until then next() skips the NUL search on each line.
  if (!hasNul_ && std::memchr(buffer_.data() + have, '\0', buffer_.size() - have) != nullptr) {
    hasNul_ = true;
  }
  return true;
}

void LineSource::translate(size_t from) {
  // This comes first because the CR handling below depends on atEnd_ and the shortened length.
  if (const void* z = std::memchr(buffer_.data() + from, kCtrlZ, buffer_.size() - from)) {
    buffer_.resize(static_cast<size_t>(static_cast<const char*>(z) - buffer_.data()));
    atEnd_ = true;
  }
  if (pendingCr_) {
    // The CR that ended the last block: with the LF that begins this one it is one LF,
    // otherwise it stays as it is.
    pendingCr_ = false;
    if (from < buffer_.size() && buffer_[from] == '\n') {
      ++from;
    } else {
      buffer_.insert(from, 1, '\r');
      ++from;
    }
  }
  char* base = buffer_.data();
  char* w = base + from;
  const char* r = w;
  const char* end = base + buffer_.size();
  while (r < end) {
    const char* cr = static_cast<const char*>(std::memchr(r, '\r', static_cast<size_t>(end - r)));
    const char* stop = cr != nullptr ? cr : end;
    size_t run = static_cast<size_t>(stop - r);
    if (w != r) std::memmove(w, r, run);
    w += run;
    r = stop;
    if (cr == nullptr) break;
    ++r;
    // Only one CR is consumed, so a second can still pair: CR CR LF becomes CR LF.
    if (r < end) {
      if (*r == '\n') {
        *w++ = '\n';
        ++r;
      } else {
        *w++ = '\r';
      }
    } else if (atEnd_) {
      *w++ = '\r';  // the file ends (at Ctrl-Z) right after it
    } else {
      pendingCr_ = true;
    }
  }
  buffer_.resize(static_cast<size_t>(w - base));
}

bool LineSource::next(std::string_view& line, size_t capacity) {
  // A capacity of 1 leaves room for no byte, and 0 would wrap want round to the largest size_t.
  if (capacity < 2) return false;
  size_t want = capacity - 1;
  // Filling before the search keeps a line that crosses two blocks from being cut at their border.
  if (buffer_.size() - pos_ < want && !atEnd_) {
    buffer_.erase(0, pos_);
    pos_ = 0;
    while (buffer_.size() < want && fill()) {
    }
  }
  size_t avail = buffer_.size() - pos_;
  if (avail == 0) return false;
  // With capacity 512, a line of 600 bytes comes as 511 and 89; one of exactly 511 is followed by
  // an empty line for its LF.
  size_t span = avail < want ? avail : want;
  const char* start = buffer_.data() + pos_;
  const void* lf = std::memchr(start, '\n', span);
  size_t taken =
      lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - start) + 1 : span;
  pos_ += taken;
  size_t length = lf != nullptr ? taken - 1 : taken;
  if (hasNul_) {
    // pos_ is already past the whole piece, so the bytes after the NUL are dropped.
    if (const void* nul = std::memchr(start, '\0', length)) {
      length = static_cast<size_t>(static_cast<const char*>(nul) - start);
    }
  }
  line = std::string_view(start, length);
  return true;
}

void ListStream::flush() {
  if (text_.empty()) return;
  // The text is dropped even on failure; ok_ keeps the failure for close() to return.
  if (!file_.isOpen() || !file_.write(text_)) ok_ = false;
  text_.clear();
}

bool ListStream::close() {
  flush();
  if (!file_.isOpen()) return false;
  bool closed = file_.close();
  return ok_ && closed;
}

int readListLines(EditorState& state, std::string_view path, bool verbose, ListLineSink& sink) {
  platform::File file;
  if (!file.open(path, platform::Mode::Read)) return 1;
  if (verbose) {
    std::string shown(path);
    state.out().print("Reading file:  %s\t\r", shown.c_str());
  }
  LineSource lines(file, LineSource::Translation::Dos);
  std::string_view line;
  unsigned number = 0;
  while (lines.next(line)) {
    // Empty lines and each piece of an overlong line count too.
    ++number;
    if (!line.empty()) sink.line(line, number);
  }
  file.close();
  sink.finish(path);
  return 0;
}

void readListTextLines(std::string_view text, ListLineSink& sink) {
  unsigned number = 0;
  while (!text.empty()) {
    size_t span = std::min(text.size(), kListLineBuffer - 1);
    size_t lf = text.substr(0, span).find('\n');
    // Fixed before the NUL cut, so the rest of that line is skipped with it.
    size_t taken = lf != std::string_view::npos ? lf + 1 : span;
    std::string_view line = text.substr(0, lf != std::string_view::npos ? lf : span);
    if (size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    ++number;
    if (!line.empty()) sink.line(line, number);
    text.remove_prefix(taken);
  }
}

bool writeListFile(EditorState& state, const std::string& path,
                   const std::function<bool(platform::File&)>& write,
                   platform::CommitGroup* group) {
  platform::File file;
  bool written = false;
  bool opened = group != nullptr ? group->open(file, path, true)
                                 : file.open(path, platform::Mode::Replace, true);
  if (opened) {
    written = write(file);
    // The writer must close the file itself; one left open is discarded.
    if (file.isOpen()) file.discard();
  }
  if (!written) {
    std::string reason = file.errorText();
    if (reason.empty() && group != nullptr) reason = group->errorText();
    if (reason.empty()) reason = "write failed";
    if (group != nullptr) {
      group->fail(path, reason);
    } else {
      state.noteFailedWrite();  // a group's failure counts once, when it is not committed
    }
    state.out().print("\aUnable to write file:  %s (%s)\n", path.c_str(), reason.c_str());
  }
  return written;
}

bool commitGroup(EditorState& state, platform::CommitGroup& group, const char* keptText,
                 bool asked) {
  using Outcome = platform::CommitGroup::Outcome;
  // Taken before commit(), whose own failure still has to be printed here.
  const bool shown = group.failed();  // a writer's failure was reported where it happened
  Outcome result = group.commit();
  if (result == Outcome::Committed) return true;
  if (asked) state.noteFailedWrite();
  if (!shown) {
    state.out().print("\aUnable to write file:  %s (%s)\n", group.failedPath().c_str(),
                      group.errorText().c_str());
  }
  if (result == Outcome::Failed) {
    state.out().print("%s\n", keptText);
  } else {
    state.out().write("The new files are put in place when MERIDOX next starts.\n");
  }
  return false;
}

}  // namespace karv::editor
