#include "editor/core/feedback.h"

#include "common/filenames.h"
#include "common/format.h"
#include "common/timeservice.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "platform/disk.h"
#include "platform/dospath.h"
#include "platform/file.h"

namespace karv::editor {

std::string feedbackPath(const EditorState& state, unsigned net, uint16_t node) {
  return feedbackFilePath(state.configuration.tempDirectory(), node, net);
}

namespace {

// The head of a new feedback file: the title with its NUL, the sender and the date lines.
std::string feedbackHead(const EditorState& state, unsigned net) {
  static constexpr char kTitle[] = "MERIDOX Transaction Feedback";
  std::string head(kTitle, sizeof kTitle);  // with its NUL
  const NetworkRecord& record = state.record(net);
  head += format("Network Editor @%u.%s\n%s\n", unsigned{record.nodeNumber()},
                 record.name().c_str(), time_text_local(time_now()));
  return head;
}

// Text as a DOS text file holds it: every LF stored as CR LF.
std::string asStored(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

void countFailure(EditorState& state, FeedbackFailures& failures, const std::string& path,
                  std::string reason) {
  state.noteFailedWrite();
  if (failures.count++ == 0) {
    failures.firstPath = path;
    failures.firstReason = std::move(reason);
  }
}

}  // namespace

bool writeFeedback(EditorState& state, unsigned net, uint16_t node, std::string_view text,
                   FeedbackFailures& failures) {
  if (text.empty()) return true;
  std::string path = feedbackPath(state, net, node);
  const int64_t before = platform::fileSize(path);
  const bool created = before < 0;
  auto failed = [&](std::string reason) {
    state.noteFailedWrite();
    if (failures.count++ == 0) {
      failures.firstPath = path;
      failures.firstReason = std::move(reason);
    }
    return false;
  };
  platform::File file;
  if (!file.open(path, platform::Mode::Append, true)) return failed(std::string());
  // The whole addition is written in one piece, so that a failure can be taken back whole.
  std::string added;
  if (created) added = feedbackHead(state, net);
  added.append(text);
  added.push_back('\n');
  bool ok = file.write(added);
  std::string reason = file.errorText();
  if (!file.close()) ok = false;
  if (reason.empty()) reason = file.errorText();
  if (ok) return true;
  // A full disk must not leave half a line (or half a title) for the node's sysop: the file
  // goes back to what it was, and the line is dropped as when the file cannot be opened.
  // The failure is told either way; a take-back that fails too leaves what the write left.
  if (created) {
    (void)platform::removeFile(path);
  } else {
    (void)platform::truncateFile(path, before);
  }
  return failed(reason.empty() ? std::string("write failed") : reason);
}

void reportFeedbackFailures(EditorState& state, const FeedbackFailures& failures) {
  if (failures.count == 0) return;
  if (failures.count > 1) {
    state.out().print("Unable to write %u Logfiles (first %s: %s).\nLogging Disabled\n",
                      failures.count, failures.firstPath.c_str(),
                      failures.firstReason.empty() ? "cannot be opened"
                                                   : failures.firstReason.c_str());
  } else if (failures.firstReason.empty()) {
    state.out().print("Unable to open Logfile %s.\nLogging Disabled\n", failures.firstPath.c_str());
  } else {
    state.out().print("Unable to write Logfile %s (%s).\nLogging Disabled\n",
                      failures.firstPath.c_str(), failures.firstReason.c_str());
  }
}

FeedbackFiles::FeedbackFiles(EditorState& state, unsigned net) : state_(state), net_(net) {
  hostDirectory_ = platform::hostPath(state.configuration.tempDirectory());
  while (hostDirectory_.size() > 1 && hostDirectory_.back() == '/') hostDirectory_.pop_back();
}

const std::string* FeedbackFiles::write(uint16_t node, std::string_view text,
                                        FeedbackFailures& failures) {
  if (text.empty()) return nullptr;
  const std::string path = feedbackPath(state_, net_, node);
  const std::string name = path.substr(path.find_last_of("\\/:") + 1);
  bool exists = false;
  const std::string entry = platform::entryIn(hostDirectory_, name, exists);
  const std::string host = hostDirectory_ == "/" ? "/" + entry : hostDirectory_ + "/" + entry;
  auto known = content_.find(node);
  platform::Descriptor file;
  bool created = false;
  if (!exists || !file.openHost(host, platform::Descriptor::How::ReadAppend)) {
    // Made new, so that a file that appeared since the directory was read is never taken for
    // one of ours: then it is opened as it is.
    if (!exists && file.openHost(host, platform::Descriptor::How::CreateNew)) {
      created = true;
    } else if (!file.openHost(host, platform::Descriptor::How::ReadAppend)) {
      countFailure(state_, failures, path, std::string());
      return nullptr;
    }
  }
  const int64_t before = created ? 0 : file.length();
  std::string* content = nullptr;
  if (known != content_.end() && static_cast<int64_t>(known->second.size()) == before) {
    content = &known->second;
  } else {
    // Not written by this command, or changed since: what is there now is the message.
    std::string now(before > 0 ? static_cast<size_t>(before) : 0, '\0');
    if (before > 0 && file.readAt(now.data(), now.size(), 0) != before) {
      countFailure(state_, failures, path, "read failed");
      return nullptr;
    }
    content = &(content_[node] = std::move(now));
  }
  std::string added = asStored((created ? feedbackHead(state_, net_) : std::string()) +
                               std::string(text) + "\n");
  platform::Result written = file.write(added.data(), added.size());
  if (written) {
    content->append(added);
    return content;
  }
  // A full disk must not leave half a line (or half a title) for the node's sysop: the file
  // goes back to what it was, and the line is dropped.
  if (created) {
    file.close();
    (void)platform::removeHostFile(host);
    content_.erase(node);
  } else {
    (void)file.truncate(before);
  }
  countFailure(state_, failures, path, written.text());
  return nullptr;
}

void writeFeedback(EditorState& state, unsigned net, uint16_t node, std::string_view text) {
  FeedbackFailures failures;
  writeFeedback(state, net, node, text, failures);
  reportFeedbackFailures(state, failures);
}

}  // namespace karv::editor
