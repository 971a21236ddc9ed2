// Transaction feedback: the lines MERIDOX collects for one node's sysop about the changes it
// sent them, one file per (network, node) in the temporary directory, MXQ<node>.<net>. Each
// file is a complete message body (title with its NUL, sender line, date line, then the
// lines) that the update distribution sends to the node.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace karv::editor {

struct EditorState;

// The feedback file of a node on a network: "%sMXQ%u.%u" from the temporary directory.
std::string feedbackPath(const EditorState& state, unsigned net, uint16_t node);

// Appends one line (text and a newline) to the node's feedback file, creating the file with
// its title, sender and date lines first. An empty text does nothing. When the file can be
// neither opened nor created, "Unable to open Logfile %s.\nLogging Disabled\n" is printed
// and the text is dropped; when it cannot be written whole (a full disk), the file is put
// back as it was (a file this call created is removed), "Unable to write Logfile %s (%s).\n
// Logging Disabled\n" is printed with the reason, and the text is dropped.
void writeFeedback(EditorState& state, unsigned net, uint16_t node, std::string_view text);

// Feedback failures of one command, told once at its end instead of one message per node.
struct FeedbackFailures {
  unsigned count = 0;
  std::string firstPath;
  std::string firstReason;  // empty: the file could be neither opened nor created
};

// The same, but a failure is counted in failures (printed by reportFeedbackFailures) instead of
// printed. False when the line was dropped.
bool writeFeedback(EditorState& state, unsigned net, uint16_t node, std::string_view text,
                   FeedbackFailures& failures);

// Tells the failures counted: one file as writeFeedback would have; several as
// "Unable to write %u Logfiles (first %s: %s).\nLogging Disabled\n". Nothing when none.
void reportFeedbackFailures(EditorState& state, const FeedbackFailures& failures);

// The feedback files of one command (an update writes one line to thousands of them): the
// temporary directory is looked up once, each file is found in it from the directory cache
// (no probe, no path walk), written with one write, and what each file holds is kept, so
// that its message is sent from memory instead of the file being read back. The files and
// the failures are the same as writeFeedback's.
class FeedbackFiles {
 public:
  FeedbackFiles(EditorState& state, unsigned net);
  FeedbackFiles(const FeedbackFiles&) = delete;
  FeedbackFiles& operator=(const FeedbackFiles&) = delete;

  // Appends one line (text and a newline) to the node's feedback file as writeFeedback does.
  // The file's whole content as it is on the disk (the message body), or nullptr when the
  // line was dropped (counted in failures). An empty text writes nothing and gives nullptr.
  const std::string* write(uint16_t node, std::string_view text, FeedbackFailures& failures);

 private:
  EditorState& state_;
  unsigned net_;
  std::string hostDirectory_;
  std::unordered_map<uint16_t, std::string> content_;
};

}  // namespace karv::editor
