#include "editor/core/feedback.h"

#include "common/filenames.h"
#include "common/format.h"
#include "common/timeservice.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "platform/file.h"

namespace karv::editor {

std::string feedbackPath(const EditorState& state, unsigned net, uint16_t node) {
  return feedbackFilePath(state.configuration.tempDirectory(), node, net);
}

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
  if (created) {
    static constexpr char kTitle[] = "MERIDOX Transaction Feedback";
    added.append(kTitle, sizeof kTitle);  // with its NUL
    const NetworkRecord& record = state.record(net);
    added += format("Network Editor @%u.%s\n%s\n", unsigned{record.nodeNumber()},
                    record.name().c_str(), time_text_local(time_now()));
  }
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

void writeFeedback(EditorState& state, unsigned net, uint16_t node, std::string_view text) {
  FeedbackFailures failures;
  writeFeedback(state, net, node, text, failures);
  reportFeedbackFailures(state, failures);
}

}  // namespace karv::editor
