#include "editor/core/feedback.h"

#include "common/format.h"
#include "common/timeservice.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "platform/file.h"

namespace karv::editor {

std::string feedbackPath(const EditorState& state, unsigned net, uint16_t node) {
  return format("%sMXQ%u.%u", state.configuration.tempDirectory().c_str(), unsigned{node}, net);
}

void writeFeedback(EditorState& state, unsigned net, uint16_t node, std::string_view text) {
  if (text.empty()) return;
  std::string path = feedbackPath(state, net, node);
  const int64_t before = platform::fileSize(path);
  const bool created = before < 0;
  platform::File file;
  if (!file.open(path, platform::Mode::Append, true)) {
    state.noteFailedWrite();
    state.out().print("Unable to open Logfile %s.\nLogging Disabled\n", path.c_str());
    return;
  }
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
  if (ok) return;
  // A full disk must not leave half a line (or half a title) for the node's sysop: the file
  // goes back to what it was, and the line is dropped as when the file cannot be opened.
  if (created) {
    platform::removeFile(path);
  } else {
    platform::truncateFile(path, before);
  }
  state.noteFailedWrite();
  state.out().print("Unable to write Logfile %s (%s).\nLogging Disabled\n", path.c_str(),
                    reason.empty() ? "write failed" : reason.c_str());
}

}  // namespace karv::editor
