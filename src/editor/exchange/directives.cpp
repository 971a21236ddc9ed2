#include "editor/exchange/directives.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <new>
#include <string_view>
#include <vector>

#include "common/appender.h"
#include "common/bytes.h"
#include "common/filenames.h"
#include "common/format.h"
#include "common/packet.h"
#include "common/records.h"
#include "common/settings.h"
#include "common/timeservice.h"
#include "common/version.h"
#include "editor/core/abort.h"
#include "editor/core/console.h"
#include "editor/core/files.h"
#include "editor/core/state.h"
#include "editor/core/status_file.h"
#include "editor/exchange/passrecord.h"
#include "editor/exchange/refresh.h"
#include "editor/exchange/send.h"
#include "editor/exchange/store.h"
#include "editor/exchange/trust.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "editor/routing/routes.h"
#include "editor/routing/routingfiles.h"
#include "editor/routing/shownode.h"
#include "platform/commitgroup.h"
#include "platform/disk.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/keyboard.h"

namespace karv::editor {
namespace {

constexpr size_t kBufferSize = 65535;  // directive data held at once

// What became of one directive.
enum class Outcome {
  Done,  // acted on (or consumed without effect)
  Stop   // its data could not be stored: restore it and stop the pass
};

std::string messageLogPath(const EditorState& state) {
  return karv::messageLogPath(state.configuration.textDirectory());
}

std::string aliasFilePath(const EditorState& state) {
  return karv::aliasFilePath(state.configuration.dataDirectory());
}

// The stores the pass appends to, by their fixed names; only these are ever journaled, and a
// journal naming anything else is not honoured.
std::vector<StorePlace> passStores(const EditorState& state, unsigned net) {
  const std::string dir = state.record(net).directory();
  return {{nodeUpdatePath(""), nodeUpdatePath(dir)},
          {connectionUpdatePath(""), connectionUpdatePath(dir)},
          {nodeRequestPath(""), nodeRequestPath(dir)},
          {connectionRequestPath(""), connectionRequestPath(dir)},
          {karv::pendingMarkPath(""), pendingMarkPath(state, net)},
          {karv::messageLogPath(""), messageLogPath(state)},
          {karv::aliasFilePath(""), aliasFilePath(state)}};
}

std::string passRecordPath(const EditorState& state, unsigned net) {
  return directivePassRecordPath(state.record(net).directory());
}

// The stores the pass record cuts back: the pass's stores and the quarantine file.
std::vector<StorePlace> recordedStores(const EditorState& state, unsigned net) {
  std::vector<StorePlace> stores = passStores(state, net);
  stores.push_back({karv::directiveQuarantinePath(""), directiveQuarantinePath(state, net)});
  return stores;
}

// The queue files the pass appends to, by fixed names of their own.
std::vector<StorePlace> passQueues(const EditorState& state, unsigned net) {
  const std::string dir = state.record(net).directory();
  return {{localQueuePath(""), localQueuePath(dir)},
          {"OUTBOUND", outboundPath(dir, state.instance)}};
}

// The work file is read this much at a time.
constexpr size_t kWindowSize = 1 << 20;
// A batch ends after this many directives, this many store bytes, or this many packet bytes
// for one queue: the last is below the packet appender's own batch, so that the packets of a
// batch of the pass go to a queue in one write.
constexpr size_t kBatchDirectives = 4096;
constexpr size_t kBatchStoreBytes = 4u << 20;
constexpr size_t kBatchQueueBytes = 192 * 1024;

// The offsets of the whole directive packets of a work file that are not yet void, read in
// large windows.
std::vector<int64_t> directiveOffsets(platform::Descriptor& file, std::vector<uint8_t>& window) {
  std::vector<int64_t> offsets;
  const int64_t end = file.length();
  int64_t pos = 0;
  int64_t windowStart = 0;
  int64_t windowSize = 0;
  while (end - pos >= static_cast<int64_t>(PacketHeader::kSize)) {
    if (pos + static_cast<int64_t>(PacketHeader::kSize) > windowStart + windowSize) {
      windowStart = pos;
      windowSize = file.readAt(window.data(), window.size(), pos);
      if (windowSize < static_cast<int64_t>(PacketHeader::kSize)) break;
    }
    PacketHeader h = PacketHeader::decode(window.data() + (pos - windowStart));
    int64_t next = pos + static_cast<int64_t>(PacketHeader::kSize) + 2 * int64_t{h.list_len} +
                   int64_t{h.length};
    if (next > end) break;
    if (h.list_len == 0 && h.main_type == MainType::Directive) offsets.push_back(pos);
    pos = next;
  }
  return offsets;
}

// A store the pass appends to, held open from its first append to the end of the pass.
struct HeldStore {
  std::string path;
  platform::Descriptor file;
  std::string pending;   // gathered for the batch
  bool touched = false;  // the batch appends to it (an empty append makes the file)
  bool unsynced = false; // written since it was last synced
  int64_t start = -1;    // where the batch's bytes began, once written
};

// A packet gathered for a queue.
struct HeldPacket {
  PacketHeader header;
  std::vector<uint16_t> list;
  std::string body;
};

// A queue the pass puts packets into (LOCAL.NET, the outbound pending file), through one
// appender for the whole pass.
struct HeldQueue {
  std::string name;  // the fixed name in the pass record
  std::string path;
  bool tellOpenFailure;  // a queue whose open failure is shown (LOCAL.NET); replies are not
  PacketAppender out;
  std::vector<HeldPacket> pending;
  size_t pendingBytes = 0;
  bool unsynced = false;  // written since it was last synced
};

struct Pass {
  Pass(EditorState& s, unsigned n, std::string dir) : state(s), net(n), directory(std::move(dir)) {}
  EditorState& state;
  unsigned net;
  std::string directory;
  bool updatesPending = false;
  StoreJournal journal{directiveJournalPath(directory), passStores(state, net)};
  bool recorded = false;  // the pass record names this pass's directives and stores
  platform::Descriptor notes;
  int64_t notesEnd = -1;
  std::deque<HeldStore> stores;  // in the order of the first append: the pending mark first
  std::deque<HeldQueue> queues;
  size_t batchStoreBytes = 0;
  std::string dosVersion;  // the version reply's system line, made once
};

HeldStore& heldStore(Pass& pass, const std::string& path) {
  for (HeldStore& held : pass.stores) {
    if (held.path == path) return held;
  }
  pass.stores.emplace_back();
  pass.stores.back().path = path;
  return pass.stores.back();
}

// Gathers bytes for a stored file; they are written with the rest of the batch.
Outcome store(Pass& pass, const std::string& path, std::string_view bytes) {
  HeldStore& held = heldStore(pass, path);
  held.touched = true;
  held.pending.append(bytes);
  pass.batchStoreBytes += bytes.size();
  return Outcome::Done;
}

Outcome storePacket(EditorState& state, const std::string& path, const PacketHeader& header,
                    std::string_view data) {
  switch (appendPacket(state, path, header, nullptr, data)) {
    case AppendResult::Written:
      return Outcome::Done;
    case AppendResult::OpenFailed:
      reportWriteFailure(state, path, "cannot be opened");
      return Outcome::Stop;
    case AppendResult::WriteFailed:
      return Outcome::Stop;
  }
  return Outcome::Stop;
}

bool batchFull(const Pass& pass) {
  if (pass.batchStoreBytes >= kBatchStoreBytes) return true;
  for (const HeldQueue& queue : pass.queues) {
    if (queue.pendingBytes >= kBatchQueueBytes) return true;
  }
  return false;
}

// Opens the store at its path for appending and locks it, so that other programs that lock
// it never write between our bytes. A store that another program replaced or removed since
// the pass opened it is opened again by its name, so no batch goes to a file that is gone.
platform::Result lockStore(HeldStore& held) {
  for (int tries = 0; tries < 8; ++tries) {
    if (!held.file.isOpen()) {
      if (platform::Result r = held.file.open(held.path, platform::Descriptor::How::Append); !r) {
        return r;
      }
    }
    if (platform::Result r = held.file.lock(); !r) return r;
    if (platform::hostFileIdentity(held.file.hostName()) == held.file.identity()) return {};
    held.file.close();
  }
  return platform::Result::failure(EAGAIN);
}

// Writes the packets gathered for a queue as one batch of its appender. The pass record is
// told the batch before it goes, so that a stop from here on takes it back at the next
// start. False (shown) when the queue could not be opened or written.
bool writeQueue(Pass& pass, HeldQueue& queue) {
  EditorState& state = pass.state;
  if (queue.pending.empty()) return true;
  if (!queue.out.isOpen() && !queue.out.failed()) {
    if (!queue.out.open(queue.path)) {
      if (queue.tellOpenFailure) {
        reportWriteFailure(state, queue.path, "cannot be opened");
      } else {
        state.noteFailedWrite();
      }
      return false;
    }
  }
  BatchDigest digest;
  uint64_t length = 0;
  for (const HeldPacket& p : queue.pending) {
    uint8_t raw[PacketHeader::kSize];
    p.header.encode(raw);
    digest.add(raw, sizeof raw);
    for (uint16_t entry : p.list) {
      uint8_t two[2];
      putU16(two, entry);
      digest.add(two, sizeof two);
    }
    digest.add(p.body.data(), p.body.size());
    length += sizeof raw + 2 * p.list.size() + p.body.size();
  }
  if (pass.recorded) notePassBatch(pass.notes, pass.notesEnd, queue.name, length, digest.value());
  bool ok = true;
  for (const HeldPacket& p : queue.pending) {
    if (!queue.out.append(p.header, p.list.empty() ? nullptr : p.list.data(), p.body.data())) {
      ok = false;
      break;
    }
  }
  ok = ok && queue.out.flush();
  queue.pending.clear();
  queue.pendingBytes = 0;
  if (!ok) {
    reportWriteFailure(state, queue.path, queue.out.errorText());
    return false;
  }
  queue.unsynced = true;
  return true;
}

// Appends a store's gathered bytes in one write. A store of a pass without a pass record is
// journaled instead, so that a torn end is still cut back at the next start.
bool writeStore(Pass& pass, HeldStore& held) {
  EditorState& state = pass.state;
  if (!held.touched) return true;
  platform::Result locked = lockStore(held);
  if (!locked) {
    if (!held.file.isOpen()) {
      reportWriteFailure(state, held.path, "cannot be opened");
    } else {
      reportWriteFailure(state, held.path, locked.text());
    }
    return false;
  }
  held.start = held.file.length();
  if (!pass.recorded && held.start >= 0) {
    pass.journal.begin(held.path, held.file, held.start, held.pending);
  }
  platform::Result written = held.file.write(held.pending.data(), held.pending.size());
  // The failure is told and the pass stops; a cut that fails too leaves the end as the write
  // did, for the pass record (when there is one) to cut back at the next start.
  if (!written && held.start >= 0) (void)held.file.truncate(held.start);
  if (!pass.recorded) pass.journal.end();
  held.file.unlock();
  if (!written) {
    held.start = -1;
    reportWriteFailure(state, held.path, written.text());
    return false;
  }
  held.unsynced = true;
  return true;
}

// Takes a batch's bytes off the stores again after a failure in the same batch.
void takeBackStores(Pass& pass) {
  for (HeldStore& held : pass.stores) {
    if (held.start >= 0 && held.file.isOpen() && held.file.lock()) {
      // One that stays is cut back by the pass record (when there is one) at the next start.
      if (held.file.length() > held.start) (void)held.file.truncate(held.start);
      held.file.unlock();
    }
    held.start = -1;
  }
}

void clearBatch(Pass& pass) {
  for (HeldStore& held : pass.stores) {
    held.pending.clear();
    held.touched = false;
    held.start = -1;
  }
  for (HeldQueue& queue : pass.queues) {
    queue.pending.clear();
    queue.pendingBytes = 0;
  }
  pass.batchStoreBytes = 0;
}

// Writes what the batch gathered: the queues first, then the stores in the order they were
// first appended to. False (shown) when anything could not be written: what the batch put in
// the stores is taken off again, and its directives are to be restored.
bool writeBatch(Pass& pass) {
  bool ok = true;
  for (HeldQueue& queue : pass.queues) {
    if (ok && !writeQueue(pass, queue)) ok = false;
  }
  for (HeldStore& held : pass.stores) {
    if (ok && !writeStore(pass, held)) ok = false;
  }
  if (!ok) takeBackStores(pass);
  clearBatch(pass);
  return ok;
}

// Contract with the other nodes: only a coordinator may rewrite this node's lists.
bool mayUpdate(const EditorState& state, unsigned net, uint16_t sender) {
  const NetworkState& ns = state.states[net];
  if (sender == 0) return false;
  if (sender == ns.networkCoordinator) return true;
  const NodeRecord* node = ns.nodes.find(sender);
  return node != nullptr && node->hasFlag(NodeFlag::GroupCoordinator);
}

std::string versionText(Pass& pass) {
  const EditorState& state = pass.state;
  const unsigned net = pass.net;
  const StatusRecord& status = state.status;
  if (pass.dosVersion.empty()) {
    platform::SystemVersion dos = platform::systemVersion();
    pass.dosVersion = format("DOS Version      : %u.%02u\r\n", dos.major, dos.minor);
  }
  std::string text;
  text += format("KARV BBS Version : %-4.2f\r\n", status.bbsVersion() / 100.0);
  text += format("Net SW Release   : %u\r\n", unsigned{status.netVersion()});
  text += pass.dosVersion;
  text += format("BBS List Update  : %s\r\n", time_text_local(status.nodeListUpdateTime()));
  text += format("Connection Update: %s\r\n", time_text_local(status.connectUpdateTime()));
  text += format("Requests Routed => @%u.%s\r\n", unsigned{state.states[net].requestRoute},
                 state.record(net).name().c_str());
  text += format("MERIDOX  Version : %-4.2f\r\n", kVersion);
  return text;
}

// A reply that could not be queued stops the pass like a store that could not be written:
// the request stays for the next start, so it is answered once it can be.
Outcome replied(int sent) {
  return sent < 0 ? Outcome::Stop : Outcome::Done;
}

// Sends the routing report; a report that was made but could not be queued stops the pass.
Outcome sendReport(Pass& pass, uint16_t to) {
  EditorState& state = pass.state;
  std::string path = reportFilePath(state.configuration.tempDirectory());
  platform::File file;
  if (!file.open(path, platform::Mode::Write, true)) {
    state.noteFailedWrite();
    return Outcome::Done;  // no report can be made here: none is sent
  }
  NetworkState& ns = state.states[pass.net];
  if (ns.editNode != nullptr) {
    computeRoutes(state, pass.net, *ns.editNode);
    showNode(state, pass.net, ns.editNode, false, file, "");
  }
  std::string reason = file.errorText();
  bool whole = !file.failed();
  if (file.isOpen() && !file.close()) whole = false;
  if (!whole) {
    // A report cut short (a full disk) is not sent: the request waits for the next start.
    reportWriteFailure(state, path, reason.empty() ? file.errorText() : reason);
    return Outcome::Stop;
  }
  return replied(sendFile(state, pass.net, to, path, MainType::Directive, Directive::ReplyText));
}

// True for the directives that are answered with a packet to their sender.
bool asksForAnswer(uint16_t minor) {
  switch (minor) {
    case Directive::NodeListUpdate:
    case Directive::ConnectionUpdate:
    case Directive::NodeListRequest:
    case Directive::ConnectionRequest:
    case Directive::ReplyText:
    case Directive::SysopMessage:
    case Directive::Ignored:
    case Directive::AliasData:
      return false;
    default:
      return true;
  }
}

Outcome act(Pass& pass, PacketHeader& header, std::string_view data) {
  EditorState& state = pass.state;
  const unsigned net = pass.net;
  const std::string& dir = pass.directory;
  const std::string name = state.record(net).name();
  const uint16_t from = header.from_node;
  // Node 0 is no node: a packet sent to it goes to the selection or to every other node. A
  // request naming node 0 as its sender cannot be answered, and one packet must not make a
  // reply to the whole network, so it is done with unanswered.
  if (from == 0 && asksForAnswer(header.minor_type)) return Outcome::Done;
  switch (header.minor_type) {
    case Directive::NodeListUpdate:
    case Directive::ConnectionUpdate: {
      if (!mayUpdate(state, net, from)) {
        std::string line = format(
            "\r\n===> Update from %u@%u.%s [%s] (%u) refused: the sender is not a coordinator\r\n",
            unsigned{header.from_user}, unsigned{from}, name.c_str(), time_text_local(header.date),
            unsigned{header.minor_type});
        return store(pass, messageLogPath(state), line);
      }
      if (state.settings.has(AcceptMethod1UpdatesOnly) && header.method != 1) return Outcome::Done;
      if (state.settings.has(RejectPlainUpdates) && header.method == 0) return Outcome::Done;
      const bool nodes = header.minor_type == Directive::NodeListUpdate;
      // The mark goes first, so that a stop after the data is stored still leaves the update
      // pending for the next start.
      if (!pass.updatesPending && store(pass, pendingMarkPath(state, net), "") == Outcome::Stop) {
        return Outcome::Stop;
      }
      // The data goes behind a line naming its sender, so that when it is applied each entry
      // is held to what that sender may change.
      std::string framed = storedUpdateHeader(from, header.from_user, header.date,
                                              header.minor_type, data.size());
      framed.append(data);
      Outcome outcome =
          store(pass, nodes ? nodeUpdatePath(dir) : connectionUpdatePath(dir), framed);
      if (outcome == Outcome::Done) pass.updatesPending = true;
      return outcome;
    }
    case Directive::NodeListRequest:
      return store(pass, nodeRequestPath(dir), data);
    case Directive::ConnectionRequest:
      return store(pass, connectionRequestPath(dir), data);
    case Directive::ReportRequest:
      return sendReport(pass, from);
    case Directive::ReplyText: {
      std::string entry = format("\r\n===> Message from %u@%u.%s [%s] (%u):\r\n\n",
                                 unsigned{header.from_user}, unsigned{from}, name.c_str(),
                                 time_text_local(header.date), unsigned{header.minor_type});
      entry.append(data);
      return store(pass, messageLogPath(state), entry);
    }
    case Directive::SysopMessage: {
      PacketHeader mail = header;
      mail.to_user = kSysopUser;
      mail.main_type = MainType::Mail;
      return storePacket(state, localQueuePath(dir), mail, data);
    }
    case Directive::Ignored:
      return Outcome::Done;
    case Directive::VersionRequest:
      return replied(sendPacket(state, net, from, versionText(pass), MainType::Directive,
                                Directive::ReplyText, false));
    case Directive::AliasFileRequest:
      return replied(
          sendFile(state, net, from, aliasFilePath(state), MainType::Directive, Directive::AliasData));
    case Directive::AliasListRequest: {
      std::string text;
      for (const NetworkRecord& record : state.networks) {
        text += format("@%u.%s ", unsigned{record.nodeNumber()}, record.name().c_str());
      }
      text += "\r\n";
      return replied(sendPacket(state, net, from, std::move(text), MainType::Directive,
                                Directive::AliasData, false));
    }
    case Directive::AliasData:
      return store(pass, aliasFilePath(state), data);
    default: {
      std::string text = format("Unknown MERIDOX directive (%u) received by system @%u.%s\r\n",
                                unsigned{header.minor_type},
                                unsigned{state.record(net).nodeNumber()}, name.c_str());
      text += format("MERIDOX  Version : %-4.2f\r\n", kVersion);
      return replied(sendPacket(state, net, from, std::move(text), MainType::Directive,
                                Directive::ReplyText, false));
    }
  }
}

// Syncs every store and queue the pass wrote to since the last sync, through the files it
// holds open. False (shown) when one could not be synced.
bool syncHeld(Pass& pass) {
  for (HeldStore& held : pass.stores) {
    if (!held.unsynced) continue;
    if (platform::Result synced = held.file.sync(); !synced) {
      reportWriteFailure(pass.state, held.path, synced.text());
      return false;
    }
    held.unsynced = false;
  }
  for (HeldQueue& queue : pass.queues) {
    if (!queue.unsynced) continue;
    if (!queue.out.commit()) {
      reportWriteFailure(pass.state, queue.path, queue.out.errorText());
      return false;
    }
    queue.unsynced = false;
  }
  return true;
}

// A pass that stopped leaves what it wrote to the sync at the end of the run, which comes
// before any input of the run is removed.
void noteHeldForExit(Pass& pass) {
  for (HeldStore& held : pass.stores) {
    if (held.unsynced) noteAppended(pass.state, held.path);
    held.unsynced = false;
  }
  for (HeldQueue& queue : pass.queues) {
    if (queue.unsynced) noteAppended(pass.state, queue.path);
    queue.unsynced = false;
  }
}

// The work file as the pass reads it: a window of it in memory, in which the void marks of
// the batch are made before they go back to the file in one write.
struct WorkWindow {
  explicit WorkWindow(platform::Descriptor& f) : file(f) {}
  platform::Descriptor& file;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kWindowSize);
  int64_t start = 0;
  int64_t size = 0;
  std::vector<int64_t> marked;  // the batch's directives, marked void in the window

  bool holds(int64_t pos, int64_t n) const { return pos >= start && pos + n <= start + size; }
  bool load(int64_t pos) {
    start = pos;
    size = file.readAt(bytes.data(), bytes.size(), pos);
    if (size >= 0) return true;
    size = 0;
    return false;
  }
  uint8_t* at(int64_t pos) { return bytes.data() + (pos - start); }
  void setType(int64_t pos, uint16_t type) {
    PacketHeader header = PacketHeader::decode(at(pos));
    header.main_type = type;
    header.encode(at(pos));
  }
  // The marked headers, and what lies between them as it is, in one write.
  platform::Result writeMarks() {
    const int64_t from = marked.front();
    const int64_t to = marked.back() + static_cast<int64_t>(PacketHeader::kSize);
    return file.writeAt(at(from), static_cast<size_t>(to - from), from);
  }
};

// Ends a batch: the void marks go to the work file in one write, then the batch's packets and
// stores. False when the pass must stop (said on the screen); the batch's directives are then
// directives again and wait in the work file with the rest.
bool commitBatch(Pass& pass, WorkWindow& window, const std::string& path) {
  EditorState& state = pass.state;
  if (window.marked.empty()) return true;
  bool ok = true;
  if (platform::Result marked = window.writeMarks(); !marked) {
    reportWriteFailure(state, path, marked.text());
    clearBatch(pass);
    ok = false;
  } else if (!writeBatch(pass)) {
    state.out().print("\aDirective processing stopped; the rest stays in %s\n", path.c_str());
    ok = false;
  }
  if (!ok) {
    // Part of the marks may have reached the file (a file-size limit cuts a write short):
    // the original headers go back over the same bytes, so no directive is lost unread.
    // When this fails too, the pass record (when there is one) restores them at the next start.
    for (int64_t pos : window.marked) window.setType(pos, MainType::Directive);
    (void)window.writeMarks();
  }
  window.marked.clear();
  return ok;
}

// Keeps the bytes of an incomplete tail in the quarantine file. False when they could not
// be kept.
bool quarantine(EditorState& state, unsigned net, platform::Descriptor& file, int64_t from,
                int64_t to) {
  std::string tail(static_cast<size_t>(to - from), '\0');
  if (file.readAt(tail.data(), tail.size(), from) != to - from) return false;
  std::string path = directiveQuarantinePath(state, net);
  if (appendWhole(state, path, tail) != AppendResult::Written) return false;
  state.out().print("Incomplete directive data kept in %s\n", path.c_str());
  return true;
}

// Works through one queue image (the work file). True when it was finished and removed;
// false when the pass stopped and the file stays for the next start.
//
// The directives are acted on a batch at a time: their data is gathered in memory, then the
// batch's void marks, packets and stores are written, one write each; the stores and queues
// stay open for the whole pass.
bool workThrough(Pass& pass, const std::string& path, std::vector<uint8_t>& buffer) {
  EditorState& state = pass.state;
  // Two editors started at once on one network (two BBS instances) take turns: the second
  // waits for the first, and finds the work file gone once the first has finished it.
  platform::Descriptor guard;
  if (!guard.open(path, platform::Descriptor::How::ReadWrite) || !guard.lock(true)) return false;
  if (!(platform::fileIdentity(path) == guard.identity())) return true;
  platform::Descriptor& file = guard;
  WorkWindow window(file);
  // The pass record names every directive about to be acted on and where every store ends,
  // so that a stop or a power loss from here on is cut back and redone at the next start.
  const std::string record = passRecordPath(state, pass.net);
  pass.recorded = false;
  pass.notes.close();
  if (beginPassRecord(record, path, directiveOffsets(file, window.bytes),
                      recordedStores(state, pass.net), passQueues(state, pass.net)) &&
      pass.notes.open(record, platform::Descriptor::How::ReadWrite)) {
    pass.notesEnd = pass.notes.length();
    pass.recorded = pass.notesEnd > 0;
  }
  // Every packet of the pass for its queues is gathered into the batch.
  state.queueSink = [&pass](const std::string& where, const PacketHeader& header,
                            const uint16_t* list, std::string_view body) {
    for (HeldQueue& queue : pass.queues) {
      if (queue.path != where) continue;
      HeldPacket packet{header, {}, std::string(body)};
      if (list != nullptr) packet.list.assign(list, list + header.list_len);
      queue.pendingBytes += PacketHeader::kSize + 2 * packet.list.size() + packet.body.size();
      queue.pending.push_back(std::move(packet));
      return true;
    }
    return false;
  };
  struct Unhook {
    EditorState& state;
    ~Unhook() { state.queueSink = nullptr; }
  } unhook{state};
  int64_t pos = 0;
  int64_t end = file.length();
  bool stopped = end < 0;
  window.size = 0;
  while (!stopped) {
    if (end - pos < static_cast<int64_t>(PacketHeader::kSize)) {
      end = file.length();  // a writer still holding the old queue may have appended
      if (end < 0) {
        stopped = true;
        break;
      }
      if (end - pos < static_cast<int64_t>(PacketHeader::kSize)) break;
    }
    if (!window.holds(pos, PacketHeader::kSize)) {
      if (!commitBatch(pass, window, path) || !window.load(pos) ||
          !window.holds(pos, PacketHeader::kSize)) {
        stopped = true;
        break;
      }
    }
    const PacketHeader original = PacketHeader::decode(window.at(pos));
    const int64_t next = pos + static_cast<int64_t>(PacketHeader::kSize) +
                         2 * static_cast<int64_t>(original.list_len) +
                         static_cast<int64_t>(original.length);
    if (next > end) {
      end = file.length();
      if (end < 0) {
        stopped = true;
        break;
      }
      if (next > end) break;  // not all there (yet)
    }
    if (original.list_len != 0 || original.main_type != MainType::Directive) {
      pos = next;
      continue;
    }
    const size_t want = original.length < kBufferSize ? original.length : kBufferSize;
    const int64_t span = static_cast<int64_t>(PacketHeader::kSize + want);
    if (!window.holds(pos, span)) {
      if (!commitBatch(pass, window, path) || !window.load(pos) || !window.holds(pos, span)) {
        stopped = true;
        break;
      }
    }
    PacketHeader header = original;
    state.currentMethod = original.method;
    std::memcpy(buffer.data(), window.at(pos + static_cast<int64_t>(PacketHeader::kSize)), want);
    header.length = static_cast<uint32_t>(want);
    buffer[want] = 0;
    std::string_view data(reinterpret_cast<const char*>(buffer.data()), want);
    if (act(pass, header, data) == Outcome::Stop) {
      // What the batch gathered before this directive is written; this one and the rest
      // stay for the next start.
      if (commitBatch(pass, window, path)) {
        state.out().print("\aDirective processing stopped; the rest stays in %s\n", path.c_str());
      }
      clearBatch(pass);
      stopped = true;
      break;
    }
    window.setType(pos, MainType::Void);
    window.marked.push_back(pos);
    pos = next;
    // Without a pass record nothing can be redone after a stop: each directive is then its
    // own batch, marked void before its data goes out, so a stop loses at most the one in
    // flight.
    const size_t batchSize = pass.recorded ? kBatchDirectives : 1;
    if ((window.marked.size() >= batchSize || batchFull(pass)) &&
        !commitBatch(pass, window, path)) {
      stopped = true;
    }
  }
  if (!stopped && !commitBatch(pass, window, path)) stopped = true;
  if (!stopped && end > pos && !quarantine(state, pass.net, file, pos, end)) stopped = true;
  if (stopped) {
    noteHeldForExit(pass);
    return false;
  }
  // Every store and queue this pass appended to is on the disk before the work file goes:
  // after a power loss the directives are then either in the stores or still in the queue.
  if (!syncHeld(pass)) return false;
  std::string unsyncedPath;
  std::string reason;
  if (!syncAppended(state, &unsyncedPath, &reason)) {
    reportWriteFailure(state, unsyncedPath, reason);
    return false;
  }
  if (!platform::removeFile(path)) return false;
  // A record left behind names a work file that is gone: the next start removes it.
  (void)platform::removeFile(record);
  pass.notes.close();
  pass.recorded = false;
  return true;
}

}  // namespace

std::string pendingMarkPath(const EditorState& state, unsigned net) {
  return karv::pendingMarkPath(state.record(net).directory());
}

std::string directiveWorkPath(const EditorState& state, unsigned net) {
  return karv::directiveWorkPath(state.record(net).directory());
}

std::string directiveQuarantinePath(const EditorState& state, unsigned net) {
  return karv::directiveQuarantinePath(state.record(net).directory());
}

bool processDirectives(EditorState& state) {
  const unsigned net = state.currentNetwork;
  std::vector<uint8_t> buffer;
  try {
    buffer.assign(kBufferSize + 1, 0);
  } catch (const std::bad_alloc&) {
    abortEditor(state, kNoMemoryForDirectivesCode, "Out of Memory while initializing.");
  }
  Pass pass(state, net, state.record(net).directory());
  for (const StorePlace& queue : passQueues(state, net)) {
    pass.queues.emplace_back();
    pass.queues.back().name = queue.name;
    pass.queues.back().path = queue.path;
    pass.queues.back().tellOpenFailure = queue.name != "OUTBOUND";
  }
  // One pass at a time in a network's directory: a MERIDOX started beside a running pass (two
  // BBS instances with -N) waits here until that pass is over, so it never takes the running
  // pass's record for the record of a stopped one and cuts back what that pass wrote.
  platform::DirectoryLock onePass(pass.directory);
  if (platform::pendingSignal() != 0) return false;  // the wait was ended by a signal
  // An append a stopped run left unfinished is cut back before anything else is stored.
  JournalRecovery recovered =
      recoverStoreJournal(directiveJournalPath(pass.directory), passStores(state, net));
  if (!recovered.ignored.empty()) state.out().print("%s", recovered.ignored.c_str());
  if (!recovered.cut.empty()) {
    state.out().print("Removed the unfinished end of %s\n", recovered.cut.c_str());
  }
  // A pass that did not finish is cut back and its directives are acted on again. When they
  // cannot all be made directives again, no pass runs: they wait for the next start.
  PassRecovery redo = recoverPassRecord(passRecordPath(state, net),
                                        directiveQueuePath(pass.directory),
                                        directiveWorkPath(state, net), recordedStores(state, net),
                                        passQueues(state, net));
  if (!redo.failedPath.empty()) {
    reportWriteFailure(state, redo.failedPath, redo.reason);
    return false;
  }
  // Updates accepted by a run that stopped before it applied them are still pending.
  pass.updatesPending = platform::fileSize(pendingMarkPath(state, net)) >= 0;
  const std::string queue = directiveQueuePath(pass.directory);
  const std::string work = directiveWorkPath(state, net);
  // A work file left by a stopped run is finished before the queue is taken.
  if (platform::fileSize(work) >= 0 && !workThrough(pass, work, buffer)) {
    return pass.updatesPending;
  }
  if (platform::fileSize(queue) >= 0 && platform::fileSize(work) < 0 &&
      platform::renameFile(queue, work)) {
    workThrough(pass, work, buffer);
  }
  return pass.updatesPending;
}

void applyUpdates(EditorState& state) {
  const unsigned net = state.currentNetwork;
  NetworkState& ns = state.states[net];
  const std::string dir = state.record(net).directory();
  state.out().print("Updating %s Listing.\n", state.record(net).name().c_str());

  std::string nodes = nodeUpdatePath(dir);
  applyUpdateStore(state, net, ListKind::NodeList, nodes);
  std::string connections = connectionUpdatePath(dir);
  applyUpdateStore(state, net, ListKind::ConnectionList, connections);

  // The update files go only when what they changed is safe in the network's own files.
  bool saved = !ns.has(NetStatus::Modified) || saveNetwork(state, net, false);

  if (state.settings.has(RouteAfterUpdate)) {
    if (NodeRecord* own = findRecord(ns.nodes, state.record(net).nodeNumber())) {
      computeRoutes(state, net, *own);
      writeRoutingFiles(state, net);
    }
  }
  if (state.settings.has(RefreshSubscribersAfterUpdate)) refreshSubscriberLists(state, net);
  if (state.settings.has(RaiseStatusDates)) {
    uint32_t nodeTime = state.status.nodeListUpdateTime();
    uint32_t connectTime = state.status.connectUpdateTime();
    for (size_t i = 0; i < 256; ++i) {
      if (ns.nodeListTime[i] > nodeTime) nodeTime = ns.nodeListTime[i];
      if (ns.connectTime[i] > connectTime) connectTime = ns.connectTime[i];
    }
    state.status.setNodeListUpdateTime(nodeTime);
    state.status.setConnectUpdateTime(connectTime);
    // The one writer of STATUS.DAT: the whole image, so a longer file keeps its tail. A
    // failure is shown; the raised times then stay in memory only.
    writeStatus(state);
  }
  // An update store or pending mark that stays is applied again at the next start: the same
  // updates over lists that already hold them.
  if (saved) {
    (void)platform::removeFile(nodes);
    (void)platform::removeFile(connections);
    (void)platform::removeFile(pendingMarkPath(state, net));
  }
}

}  // namespace karv::editor
