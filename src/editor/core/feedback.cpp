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
  bool created = platform::fileSize(path) < 0;
  platform::File file;
  if (!file.open(path, platform::Mode::Append, true)) {
    state.out().print("Unable to open Logfile %s.\nLogging Disabled\n", path.c_str());
    return;
  }
  if (created) {
    static constexpr char kTitle[] = "MERIDOX Transaction Feedback";
    file.write(kTitle, sizeof kTitle);  // with its NUL
    const NetworkRecord& record = state.record(net);
    file.print("Network Editor @%u.%s\n%s\n", unsigned{record.nodeNumber()}, record.name().c_str(),
               time_text_local(time_now()));
  }
  file.print("%.*s\n", static_cast<int>(text.size()), text.data());
  file.close();
}

}  // namespace karv::editor
