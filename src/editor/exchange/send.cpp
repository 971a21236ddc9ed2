#include "editor/exchange/send.h"

#include <algorithm>

#include "common/filenames.h"
#include "common/format.h"
#include "common/packet.h"
#include "common/records.h"
#include "common/timeservice.h"
#include "editor/core/console.h"
#include "editor/core/files.h"
#include "editor/core/state.h"
#include "editor/exchange/store.h"
#include "editor/nodedb/network_tables.h"
#include "platform/dospath.h"
#include "platform/file.h"
#include "platform/process.h"

namespace karv::editor {
namespace {

// Room the encoder program is given before it starts.
constexpr size_t kEncoderRoom = 65529;

// A host path that names the file itself, never a program to be searched for along PATH.
std::string explicitPath(std::string host) {
  // The current-directory candidate of findEncoder can be a bare name: EN5.EXE becomes ./EN5.EXE.
  if (host.find('/') == std::string::npos) host = "./" + host;
  return host;
}

// Runs the encoder on body. True when it ran and its output was read back (body then holds
// the encoded bytes); false leaves body as it was, to go out plain.
bool encodeBody(EditorState& state, unsigned net, const std::string& encoder, std::string& body,
                uint16_t mainType, uint16_t minorType) {
  if (freeMemory(state) < kEncoderRoom) {
    void* room = VirtualAllocate(state, static_cast<int>(net), kEncoderRoom);
    VirtualFree(state, room, kEncoderRoom);
  }
  std::string temp = encoderTempPath(state.configuration.tempDirectory());
  if (!platform::replaceFileBytes(temp, body.data(), body.size())) {
    (void)platform::removeFile(temp);  // best effort: the next encoding overwrites it
    return false;
  }
  std::vector<std::string> args{platform::hostPath(temp), format("%u", unsigned{minorType}),
                                format("%u", unsigned{mainType}),
                                format("%u", unsigned{state.record(net).nodeNumber()})};
  platform::RunResult run = platform::runProgram(explicitPath(platform::hostPath(encoder)), args);
  std::vector<uint8_t> encoded;
  bool ok = run.started && platform::readFileBytes(temp, encoded);
  (void)platform::removeFile(temp);  // best effort: the next encoding overwrites it
  if (!ok) return false;
  body.assign(encoded.begin(), encoded.end());
  return true;
}

}  // namespace

std::string findEncoder(const EditorState& state, unsigned net, uint16_t method) {
  std::string inNetwork = encoderPath(state.record(net).directory(), method);
  if (fileExists(inNetwork)) return inNetwork;
  std::string inCurrent = encoderPath("", method);
  if (fileExists(inCurrent)) return inCurrent;
  return {};
}

std::vector<uint16_t> broadcastList(const EditorState& state, unsigned net) {
  const NetworkState& ns = state.states[net];
  std::vector<uint16_t> list;
  if (ns.selectionCount > 0) {
    // The smaller of the two counts keeps the end iterator inside the vector.
    size_t count = std::min<size_t>(ns.selectionCount, ns.selection.size());
    list.assign(ns.selection.begin(), ns.selection.begin() + static_cast<ptrdiff_t>(count));
    return list;
  }
  uint16_t own = state.record(net).nodeNumber();
  list.reserve(ns.nodes.size());
  for (const NodeRecord& node : ns.nodes) {
    if (node.number != 0 && node.number != own) list.push_back(node.number);
  }
  return list;
}

// The pieces are views into text, which must outlive them. With limit 10, a 12-byte text whose
// only newline is at index 3 gives pieces of 4 and 8 bytes. An empty text still gives one empty
// piece.
std::vector<std::string_view> splitAtLines(std::string_view text, size_t limit) {
  std::vector<std::string_view> pieces;
  // With a limit of 0, a text without a newline would be cut into empty pieces forever.
  if (limit == 0) return pieces;
  while (text.size() > limit) {
    // Searching from limit - 1 lets a piece that includes its newline be exactly limit bytes long;
    // without a newline in reach the cut falls at limit.
    size_t cut = text.rfind('\n', limit - 1);
    size_t length = cut == std::string_view::npos ? limit : cut + 1;
    pieces.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  if (!text.empty() || pieces.empty()) pieces.push_back(text);
  return pieces;
}

std::vector<std::string_view> splitAtEntries(std::string_view text, size_t limit) {
  std::vector<std::string_view> pieces;
  if (limit == 0) return pieces;
  while (text.size() > limit) {
    // The last entry that begins within the limit, after the first byte.
    size_t cut = std::string_view::npos;
    for (size_t at = text.rfind("\n@", limit - 1); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : text.rfind("\n@", at - 1)) {
      if (at + 1 <= limit) {
        cut = at + 1;
        break;
      }
    }
    if (cut == std::string_view::npos) {
      size_t lf = text.rfind('\n', limit - 1);
      cut = lf == std::string_view::npos ? limit : lf + 1;
    }
    pieces.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  if (!text.empty() || pieces.empty()) pieces.push_back(text);
  return pieces;
}

int sendPacket(EditorState& state, unsigned net, uint16_t destination, std::string body,
               uint16_t mainType, uint16_t minorType, bool progress) {
  const NetworkRecord& record = state.record(net);
  const std::string directory = record.directory();
  const uint16_t own = record.nodeNumber();

  PacketHeader header;
  header.to_user = state.to_user;
  header.from_user = state.from_user;
  header.main_type = mainType;
  header.minor_type = minorType;

  // 1. Method and target.
  std::string target;
  uint16_t method = state.currentMethod;
  if (mainType == MainType::Directive) {
    bool update =
        minorType == Directive::NodeListUpdate || minorType == Directive::ConnectionUpdate;
    if (update && state.settings.has(UpdatesToOutFiles)) {
      target = minorType == Directive::NodeListUpdate ? nodeOutPath(directory)
                                                      : connectionOutPath(directory);
      method = 0;
      state.currentMethod = 0;
    } else if (minorType == Directive::SysopMessage && destination == own) {
      header.main_type = MainType::Mail;
      header.to_user = kSysopUser;
      method = 0;
      state.currentMethod = 0;
    } else {
      method = state.settings.defaultMethod;
      state.currentMethod = method;
    }
  }

  // 2. Encoding.
  if (method != 0) {
    std::string encoder = findEncoder(state, net, method);
    bool encoded = false;
    if (!encoder.empty()) {
      if (progress) state.out().print("Encoding using %s\r", encoder.c_str());
      encoded = encodeBody(state, net, encoder, body, header.main_type, minorType);
    }
    if (!encoded) {
      method = 0;
      state.currentMethod = 0;
    }
  }

  // 3. The outbound pending file.
  const bool outFile = !target.empty();
  if (!outFile) target = outboundPath(directory, state.instance);

  if (progress) state.out().write("Sending \r");

  // 6. The header.
  header.date = time_now();
  header.to_node = destination;
  header.from_node = own;
  header.method = method;
  header.length = static_cast<uint32_t>(body.size());

  // 7, 8. Addressing, and one append of the whole packet.
  AppendResult result;
  if (destination != 0) {
    header.list_len = 0;
    result = appendPacket(state, target, header, nullptr, body);
  } else if (outFile) {
    result = appendWhole(state, target, body);
  } else {
    std::vector<uint16_t> list = broadcastList(state, net);
    // A network without another node has nobody to send to.
    if (list.empty()) return 0;
    header.list_len = static_cast<uint16_t>(list.size());
    result = appendPacket(state, target, header, list.data(), body);
  }
  switch (result) {
    case AppendResult::Written:
      return 0;
    case AppendResult::OpenFailed:
      state.noteFailedWrite();
      return -1;
    case AppendResult::WriteFailed:
      return -2;
  }
  return -1;
}

int sendFile(EditorState& state, unsigned net, uint16_t destination, std::string_view path,
             uint16_t mainType, uint16_t minorType) {
  std::optional<std::string> bytes = readWholeFile(state, path, false);
  if (!bytes) return 0;
  return sendBytes(state, net, destination, std::move(*bytes), mainType, minorType);
}

int sendBytes(EditorState& state, unsigned net, uint16_t destination, std::string bytes,
              uint16_t mainType, uint16_t minorType) {
  if (mainType != MainType::Directive || bytes.size() <= kDirectiveBodyLimit) {
    return sendPacket(state, net, destination, std::move(bytes), mainType, minorType, true) < 0
               ? -1
               : 0;
  }
  // The list directives (updates and change requests) carry entries that may run over
  // several lines; each directive must hold whole entries, since its parts can arrive apart.
  const bool lists = minorType <= Directive::ConnectionRequest;
  for (std::string_view piece : lists ? splitAtEntries(bytes, kDirectiveBodyLimit)
                                      : splitAtLines(bytes, kDirectiveBodyLimit)) {
    if (sendPacket(state, net, destination, std::string(piece), mainType, minorType, true) < 0) {
      return -1;
    }
  }
  return 0;
}

}  // namespace karv::editor
