#include "editor/exchange/directives.h"

#include <new>
#include <string_view>
#include <vector>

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

// The offsets of the whole directive packets of a work file that are not yet void.
std::vector<int64_t> directiveOffsets(platform::File& file) {
  std::vector<int64_t> offsets;
  const int64_t end = file.length();
  int64_t pos = 0;
  uint8_t raw[PacketHeader::kSize];
  while (end - pos >= static_cast<int64_t>(sizeof raw) && file.seek(pos) &&
         file.read(raw, sizeof raw) == sizeof raw) {
    PacketHeader h = PacketHeader::decode(raw);
    int64_t next = pos + static_cast<int64_t>(sizeof raw) + 2 * int64_t{h.list_len} +
                   int64_t{h.length};
    if (next > end) break;
    if (h.list_len == 0 && h.main_type == MainType::Directive) offsets.push_back(pos);
    pos = next;
  }
  return offsets;
}

struct Pass {
  EditorState& state;
  unsigned net;
  std::string directory;
  bool updatesPending = false;
  StoreJournal journal{directiveJournalPath(directory), passStores(state, net)};
};

// Appends bytes to a stored file; a file that cannot be opened or written stops the pass.
Outcome store(Pass& pass, const std::string& path, std::string_view bytes) {
  EditorState& state = pass.state;
  switch (appendWhole(state, path, bytes, &pass.journal)) {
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

// Contract with the other nodes: only a coordinator may rewrite this node's lists.
bool mayUpdate(const EditorState& state, unsigned net, uint16_t sender) {
  const NetworkState& ns = state.states[net];
  if (sender == 0) return false;
  if (sender == ns.networkCoordinator) return true;
  const NodeRecord* node = ns.nodes.find(sender);
  return node != nullptr && node->hasFlag(NodeFlag::GroupCoordinator);
}

std::string versionText(const EditorState& state, unsigned net) {
  const StatusRecord& status = state.status;
  platform::SystemVersion dos = platform::systemVersion();
  std::string text;
  text += format("KARV BBS Version : %-4.2f\r\n", status.bbsVersion() / 100.0);
  text += format("Net SW Release   : %u\r\n", unsigned{status.netVersion()});
  text += format("DOS Version      : %u.%02u\r\n", dos.major, dos.minor);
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

Outcome act(Pass& pass, PacketHeader& header, std::string_view data) {
  EditorState& state = pass.state;
  const unsigned net = pass.net;
  const std::string& dir = pass.directory;
  const std::string name = state.record(net).name();
  const uint16_t from = header.from_node;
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
      return replied(sendPacket(state, net, from, versionText(state, net), MainType::Directive,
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

bool writeHeaderAt(platform::File& file, int64_t offset, const PacketHeader& header) {
  uint8_t raw[PacketHeader::kSize];
  header.encode(raw);
  return file.seek(offset) && file.write(raw, sizeof raw);
}

// Keeps the bytes of an incomplete tail in the quarantine file. False when they could not
// be kept.
bool quarantine(EditorState& state, unsigned net, platform::File& file, int64_t from, int64_t to) {
  std::string tail(static_cast<size_t>(to - from), '\0');
  if (!file.seek(from) || file.read(tail.data(), tail.size()) != tail.size()) return false;
  std::string path = directiveQuarantinePath(state, net);
  if (appendWhole(state, path, tail) != AppendResult::Written) return false;
  state.out().print("Incomplete directive data kept in %s\n", path.c_str());
  return true;
}

// Works through one queue image (the work file). True when it was finished and removed;
// false when the pass stopped and the file stays for the next start.
bool workThrough(Pass& pass, const std::string& path, std::vector<uint8_t>& buffer) {
  EditorState& state = pass.state;
  // Two editors started at once on one network (two BBS instances) take turns: the second
  // waits for the first, and finds the work file gone once the first has finished it.
  platform::Descriptor guard;
  if (!guard.open(path, platform::Descriptor::How::ReadWrite) || !guard.lock(true)) return false;
  if (!(platform::fileIdentity(path) == guard.identity())) return true;
  platform::File file;
  if (!file.open(path, platform::Mode::ReadWrite)) return false;
  // The pass record names every directive about to be acted on and where every store ends,
  // so that a stop or a power loss from here on is cut back and redone at the next start.
  const std::string record = passRecordPath(state, pass.net);
  const std::vector<StorePlace> queues = passQueues(state, pass.net);
  platform::Descriptor notes;
  if (beginPassRecord(record, path, directiveOffsets(file), recordedStores(state, pass.net),
                      queues) &&
      notes.open(record, platform::Descriptor::How::ReadWrite)) {
    // Every packet the pass puts into a queue is noted, so that a redo can take it back.
    state.queueAppended = [&notes, &queues](const std::string& where, uint64_t device,
                                            uint64_t inode, int64_t start, int64_t end) {
      for (const StorePlace& queue : queues) {
        if (queue.path == where) notePassPacket(notes, queue.name, device, inode, start, end);
      }
    };
  }
  struct Unhook {
    EditorState& state;
    ~Unhook() { state.queueAppended = nullptr; }
  } unhook{state};
  int64_t pos = 0;
  int64_t end = 0;
  bool stopped = false;
  int64_t restoreAt = -1;
  PacketHeader restoreHeader;
  for (;;) {
    end = file.length();
    if (end < 0) {
      stopped = true;
      break;
    }
    if (end - pos < static_cast<int64_t>(PacketHeader::kSize)) break;
    uint8_t raw[PacketHeader::kSize];
    if (!file.seek(pos) || file.read(raw, sizeof raw) != sizeof raw) {
      stopped = true;
      break;
    }
    const PacketHeader original = PacketHeader::decode(raw);
    int64_t next = pos + static_cast<int64_t>(PacketHeader::kSize) +
                   2 * static_cast<int64_t>(original.list_len) +
                   static_cast<int64_t>(original.length);
    if (next > end) break;  // not all there (yet)
    if (original.list_len != 0 || original.main_type != MainType::Directive) {
      pos = next;
      continue;
    }
    PacketHeader header = original;
    header.main_type = MainType::Void;
    // The seek to the body pushes the void mark to the file before the directive is acted on.
    if (!writeHeaderAt(file, pos, header) || !file.seek(pos + 24)) {
      // Part of the mark may have reached the file (a file-size limit cuts a write short):
      // once the stream is closed, the original header goes back over the same bytes, so the
      // directive is not lost unread.
      restoreAt = pos;
      restoreHeader = original;
      reportWriteFailure(state, path, file.errorText());
      stopped = true;
      break;
    }
    header.main_type = original.main_type;
    state.currentMethod = original.method;
    size_t want = original.length < kBufferSize ? original.length : kBufferSize;
    size_t got = file.read(buffer.data(), want);
    header.length = static_cast<uint32_t>(got);
    buffer[got] = 0;
    std::string_view data(reinterpret_cast<const char*>(buffer.data()), got);
    if (act(pass, header, data) == Outcome::Stop) {
      writeHeaderAt(file, pos, original);
      state.out().print("\aDirective processing stopped; the rest stays in %s\n", path.c_str());
      stopped = true;
      break;
    }
    pos = next;
  }
  if (!stopped && end > pos && !quarantine(state, pass.net, file, pos, end)) stopped = true;
  file.close();
  if (restoreAt >= 0) {
    platform::Descriptor again;
    uint8_t raw[PacketHeader::kSize];
    restoreHeader.encode(raw);
    // When this fails too, the pass record left behind restores the mark at the next start.
    if (again.open(path, platform::Descriptor::How::ReadWrite)) {
      (void)again.writeAt(raw, sizeof raw, restoreAt);
    }
  }
  if (stopped) return false;
  // Every store and queue this pass appended to is on the disk before the work file goes:
  // after a power loss the directives are then either in the stores or still in the queue.
  std::string unsyncedPath;
  std::string reason;
  if (!syncAppended(state, &unsyncedPath, &reason)) {
    reportWriteFailure(state, unsyncedPath, reason);
    return false;
  }
  if (!platform::removeFile(path)) return false;
  // A record left behind names a work file that is gone: the next start removes it.
  (void)platform::removeFile(passRecordPath(state, pass.net));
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
    abortEditor(state, 13, "Out of Memory while initializing.");
  }
  Pass pass{state, net, state.record(net).directory()};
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
