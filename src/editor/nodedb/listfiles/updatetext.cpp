/*
 * Splits a store of updates into pieces and applies the text of one update to a network's tables.
 * forEachStoredUpdate recognises the frame lines that storedUpdateHeader writes and hands out
 * framed and plain pieces in store order. applyUpdateText converts a piece from DOS text and sends
 * it down the node or the connection path, where lines are gathered into entries. An entry is
 * complete only when the next one begins or the text ends, so both paths must call finish() after
 * the last line. A gate, when there is one, is asked about an entry before it is applied, and
 * hears of leading lines that belong to none.
 */
#include "editor/nodedb/listfiles/updatetext.h"

#include <cstring>
#include <vector>

#include "common/format.h"
#include "editor/core/state.h"
#include "editor/nodedb/listfiles/connectlist.h"
#include "editor/nodedb/listfiles/listfile.h"
#include "editor/nodedb/listfiles/nodelist.h"
#include "editor/nodedb/listfiles/tokens.h"
#include "editor/nodedb/tables/network.h"
#include "editor/nodedb/tables/tableops.h"

namespace karv::editor {
namespace {

using namespace tokens;

// Counts as a frame only at the start of a line and with a header that parses; anywhere else it is
// ordinary text.
constexpr char kFrameMark = '\x01';
constexpr char kCtrlZ = 26;

// The fields of a frame line (without its mark and line feed); false when it is not one.
bool parseHeader(std::string_view line, StoredUpdate& update, size_t& length) {
  uint32_t values[5] = {};
  size_t pos = 0;
  for (int k = 0; k < 5; ++k) {
    if (k > 0) {
      if (pos >= line.size() || line[pos] != ' ') return false;
      ++pos;
    }
    size_t start = pos;
    uint64_t v = 0;
    // Ten digits hold any 32-bit value and cannot overflow v. An eleventh digit is left unread and
    // fails the check for a blank or for the end of the line.
    while (pos < line.size() && isDigit(line[pos]) && pos - start < 10) {
      v = v * 10 + static_cast<uint64_t>(line[pos] - '0');
      ++pos;
    }
    if (pos == start || v > 0xFFFFFFFFu) return false;
    values[k] = static_cast<uint32_t>(v);
  }
  if (pos != line.size() || values[0] > 0xFFFF || values[1] > 0xFFFF || values[3] > 0xFFFF) {
    return false;
  }
  // Reached only when the whole line has passed, so a refused line leaves update and length as
  // they were.
  update.framed = true;
  update.fromNode = static_cast<uint16_t>(values[0]);
  update.fromUser = static_cast<uint16_t>(values[1]);
  update.date = values[2];
  update.minorType = static_cast<uint16_t>(values[3]);
  length = values[4];
  return true;
}

// DOS text as a text-mode read gives it: CR LF becomes LF, a lone CR stays, Ctrl-Z ends it.
std::string dosText(std::string_view data) {
  size_t z = data.find(kCtrlZ);
  if (z != std::string_view::npos) data = data.substr(0, z);
  std::string text;
  text.reserve(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    // Only the CR right before the LF goes: CR CR LF becomes CR LF.
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') continue;
    text.push_back(data[i]);
  }
  return text;
}

// The lines of text as the list-file reader takes them: pieces of at most 511 characters,
// each cut at its line feed and its first NUL; empty lines are passed over.
template <typename Fn>
void forEachLine(std::string_view text, Fn&& fn) {
  // The line feed counts towards the piece. After a line of exactly 511 characters the next piece
  // is the line feed alone, which is empty and passed over.
  const size_t want = kListLineBuffer - 1;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t span = text.size() - pos < want ? text.size() - pos : want;
    std::string_view piece = text.substr(pos, span);
    size_t lf = piece.find('\n');
    size_t taken = lf != std::string_view::npos ? lf + 1 : span;
    size_t length = lf != std::string_view::npos ? lf : span;
    // Advances past the whole piece before the NUL cut, so text behind a NUL is dropped and not
    // read as another line.
    pos += taken;
    std::string_view line = piece.substr(0, length);
    size_t nul = line.find('\0');
    if (nul != std::string_view::npos) line = line.substr(0, nul);
    if (!line.empty()) fn(line);
  }
}

// A line that holds only a time token ("~n"), which belongs to no entry.
bool isTimeLine(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && isBreak(line[i])) ++i;
  return i < line.size() && line[i] == '~';
}

void applyNodeText(EditorState& state, unsigned net, std::string_view text, UpdateGate* gate) {
  NodeEntryStage stage(state, net, gate);
  NodeRecord* current = nullptr;
  unsigned leading = 0;
  forEachLine(text, [&](std::string_view line) {
    // The returned node is passed in with the next line, so an entry can run over several lines.
    current = readNodeListLine(state, net, current, line, ListFileId::loose(), stage);
    if (!stage.begun() && !isTimeLine(line)) ++leading;
  });
  stage.finish();
  if (leading > 0 && gate != nullptr) gate->skippedLeadingLines(leading);
}

// One connection entry: its node and its tokens, applied together once it is whole.
class ConnectionEntry {
 public:
  ConnectionEntry(EditorState& state, unsigned net, UpdateGate* gate)
      : state_(state), net_(net), gate_(gate) {}

  void begin(std::string_view token) {
    // The previous entry must be applied first, since the lines below overwrite its node, text and
    // changes.
    finish();
    source_ = static_cast<uint16_t>(leadingNumber(token.substr(1)));
    text_.assign(token);
    changes_.clear();
    // Set even for node 0: the tokens that follow still belong to this entry and are dropped with
    // it in finish().
    active_ = true;
  }
  bool active() const { return active_; }
  void add(std::string_view token) {
    text_.push_back(' ');
    text_.append(token);
    // Time tokens stay in the text for the reader, but they are no connection, so the gate's list
    // leaves them out.
    if (token[0] == '~') return;
    changes_.push_back(readConnectionToken(token));
  }
  void finish() {
    if (!active_) return;
    // Cleared before the early returns, so a refused or dropped entry is not tried again by the
    // next begin() or finish().
    active_ = false;
    if (source_ == 0) return;
    // Looked up now and not in begin(), so that a second entry for the same node shows the gate
    // what the first one left.
    const NodeRecord* node = state_.states[net_].nodes.find(source_);
    if (node == nullptr && state_.settings.has(NoNodesFromConnections)) return;
    // A refusal drops the entry as a whole; its other connections are not applied either.
    if (gate_ != nullptr && !gate_->allowConnections(source_, node, 0, changes_)) return;
    // The entry as one line: the reader applies it exactly as it applies an update's lines.
    readConnectionLine(state_, net_, nullptr, text_, ListFileId::loose(), UpdateMode);
  }

 private:
  EditorState& state_;
  unsigned net_;
  UpdateGate* gate_;
  bool active_ = false;
  uint16_t source_ = 0;
  std::string text_;
  std::vector<ConnectionChange> changes_;
};

// For "@7 12=1.00", "13=2.00" and "@9 7=.50" on three lines, node 7 collects two connections, "@9"
// applies them, and the finish() after the loop applies node 9.
void applyConnectionText(EditorState& state, unsigned net, std::string_view text,
                         UpdateGate* gate) {
  ConnectionEntry entry(state, net, gate);
  NetworkState& ns = state.states[net];
  bool begun = false;
  unsigned leading = 0;
  forEachLine(text, [&](std::string_view line) {
    bool skipped = false;
    size_t p = 0;
    while (true) {
      while (p < line.size() && isBreak(line[p])) ++p;
      if (p >= line.size()) break;
      size_t end = p;
      while (end < line.size() && !isBreak(line[end])) ++end;
      std::string_view token = line.substr(p, end - p);
      p = end;
      if (token[0] == '@') {
        entry.begin(token);
        begun = true;
      } else if (entry.active()) {
        entry.add(token);
      } else if (token[0] == '~') {
        // A time ahead of the first entry is stored at once; one inside an entry waits in that
        // entry's text.
        ns.connectTime[0] = leadingNumber(token.substr(1));
      } else if (!begun) {
        skipped = true;
      }
    }
    // Counts lines, not tokens: three stray tokens on one line add 1.
    if (skipped) ++leading;
  });
  entry.finish();
  if (leading > 0 && gate != nullptr) gate->skippedLeadingLines(leading);
}

}  // namespace

std::string storedUpdateHeader(uint16_t fromNode, uint16_t fromUser, uint32_t date,
                               uint16_t minorType, size_t length) {
  // The leading line feed puts the mark at the start of a line even when the store does not end in
  // one. The length must be the exact number of bytes that follow the header, because the reader
  // skips by it.
  return format("\n%c%u %u %lu %u %lu\n", kFrameMark, unsigned{fromNode}, unsigned{fromUser},
                static_cast<unsigned long>(date), unsigned{minorType},
                static_cast<unsigned long>(length));
}

void forEachStoredUpdate(std::string_view store,
                         const std::function<void(const StoredUpdate&)>& piece) {
  size_t pos = 0;
  size_t plainStart = 0;
  // Hands out the text since the last frame as an unframed piece. Between two frames that is often
  // just the line feed that opens the second header, which holds no lines to apply.
  auto flushPlain = [&](size_t end) {
    if (end > plainStart) {
      StoredUpdate own;
      own.data = store.substr(plainStart, end - plainStart);
      piece(own);
    }
  };
  while (pos < store.size()) {
    size_t lf = store.find('\n', pos);
    size_t lineEnd = lf == std::string_view::npos ? store.size() : lf;
    StoredUpdate update;
    size_t length = 0;
    // A header without its line feed, or one that does not parse, stays part of the plain text.
    if (store[pos] == kFrameMark && lf != std::string_view::npos &&
        parseHeader(store.substr(pos + 1, lineEnd - pos - 1), update, length)) {
      flushPlain(pos);
      size_t start = lf + 1;
      // A length beyond the end is cut to what is there: 500 announced with 120 bytes left gives
      // 120.
      size_t take = store.size() - start < length ? store.size() - start : length;
      update.data = store.substr(start, take);
      piece(update);
      // Jumps over the data unread, so a line inside it that looks like a frame does not start a
      // new update.
      pos = start + take;
      plainStart = pos;
      continue;
    }
    pos = lf == std::string_view::npos ? store.size() : lf + 1;
  }
  flushPlain(store.size());
}

void applyUpdateText(EditorState& state, unsigned net, ListKind kind, std::string_view data,
                     UpdateGate* gate) {
  // Converted before the lines are cut, so the CR of a line end does not count towards the 511
  // characters.
  std::string text = dosText(data);
  if (kind == ListKind::NodeList) {
    applyNodeText(state, net, text, gate);
  } else if (kind == ListKind::ConnectionList) {
    // Any other kind of list changes nothing.
    applyConnectionText(state, net, text, gate);
  }
}

}  // namespace karv::editor
