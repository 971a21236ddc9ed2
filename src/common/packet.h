// Network packets and the queue files that hold them.
//
// A packet is a 24-byte PacketHeader, then list_len 16-bit destination node numbers, then
// length bytes of body; packets follow each other with nothing between them. All integers are
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace karv {

struct PacketHeader {
  static constexpr size_t kSize = 24;

  uint16_t to_node = 0;     // destination node; 0 when a destination list follows
  uint16_t to_user = 0;     // destination user; 0 for system traffic or mail by name
  uint16_t from_node = 0;   // originating node
  uint16_t from_user = 0;   // originating user; 0 for system traffic
  uint16_t main_type = 0;   // kind of packet (MainType); 65535 marks a void packet
  uint16_t minor_type = 0;  // sub-kind, meaning depends on main_type
  uint16_t list_len = 0;    // entries of the destination list after the header
  uint32_t date = 0;        // creation time, seconds of the time service
  uint32_t length = 0;      // body length in bytes
  uint16_t method = 0;      // encoding method of the body: 0 plain, n > 0 coder n

  void encode(uint8_t out[kSize]) const;
  static PacketHeader decode(const uint8_t in[kSize]);
};

// Main types.
namespace MainType {
inline constexpr uint16_t NetworkFile = 1;     // network file from the controlling node
inline constexpr uint16_t Mail = 2;            // mail to a numbered user
inline constexpr uint16_t Post = 3;            // message-base post by base number
inline constexpr uint16_t SubKindMessage = 5;  // message with a sub-kind
inline constexpr uint16_t MailByName = 7;      // mail to a user by name
inline constexpr uint16_t Directive = 8;       // editor directive
inline constexpr uint16_t MessageBaseListUpdate = 9;
inline constexpr uint16_t ExtraData = 10;          // minor 513: "Linker Ping"
inline constexpr uint16_t NetworkUpdate = 11;      // one region's node-list file
inline constexpr uint16_t RegionConnections = 12;  // one region's connection-list file
inline constexpr uint16_t ExtendedRegions = 13;    // "Extended Regions Information"
inline constexpr uint16_t Type14 = 14;             // handled by the purger like type 1
inline constexpr uint16_t MessageBaseNotice = 17;  // written by the purger
inline constexpr uint16_t MessageBaseListRequest = 20;
inline constexpr uint16_t NamedPost = 26;  // message-base post by base name
inline constexpr uint16_t Void = 65535;    // consumed packet
}  // namespace MainType

// Minor types of MainType::Directive.
namespace Directive {
inline constexpr uint16_t NodeListUpdate = 0;
inline constexpr uint16_t NodeListRequest = 1;
inline constexpr uint16_t ConnectionUpdate = 2;
inline constexpr uint16_t ConnectionRequest = 3;
inline constexpr uint16_t ReportRequest = 8;
inline constexpr uint16_t ReplyText = 9;
inline constexpr uint16_t SysopMessage = 10;
inline constexpr uint16_t Ignored = 11;
inline constexpr uint16_t VersionRequest = 12;
inline constexpr uint16_t AliasFileRequest = 13;
inline constexpr uint16_t AliasListRequest = 14;
inline constexpr uint16_t AliasData = 15;
inline constexpr uint16_t BbsDirectoryData = 411;
}  // namespace Directive

// Minor types of MainType::NetworkFile: which of the controlling node's files a packet carries.
namespace NetworkFileKind {
inline constexpr uint16_t MailFile = 0;         // a mail file the sysop chose
inline constexpr uint16_t NodeList = 1;         // BBSLIST.NET
inline constexpr uint16_t ConnectionList = 2;   // CONNECT.NET
inline constexpr uint16_t MessageBaseList = 3;  // SUBS.LST
inline constexpr uint16_t News = 4;             // KARVNEWS.NET
inline constexpr uint16_t FeedbackHeader = 5;   // FBACKHDR.NET
inline constexpr uint16_t NumberedNews = 6;     // KARVNEWS.0 to KARVNEWS.255
inline constexpr uint16_t Categories = 7;       // CATEG.NET
inline constexpr uint16_t NetworkList = 8;      // NETWORKS.LST
inline constexpr uint16_t RegionIndex = 10;     // REGIONS\REGIONS.DAT
}  // namespace NetworkFileKind

// Minor type of the purger's notices (MainType::Mail or MailByName) about an undelivered packet.
inline constexpr uint16_t kNoticeMinor = 1;
// to_user of a sysop-message directive delivered as mail: the sysop.
inline constexpr uint16_t kSysopUser = 1;

inline constexpr uint16_t kLinkerPing = 513;            // minor type of MainType::ExtraData
inline constexpr uint16_t kCompressedDataUser = 65534;  // to_user of a compressed data file
inline constexpr uint16_t kVoidUser = 65535;            // from_user the purger treats as void

// Reads packets one after the other from an open file. For each packet call next(), then
// (optionally) the list, then (optionally) the body; whatever of the list or body was not read
// is skipped by the following next().
class PacketReader {
 public:
  explicit PacketReader(platform::File& file) : file_(file) {}

  // Reads the next header. False at the end of the packets: fewer than 24 bytes left (a
  // partial header is not a packet) or a read error.
  bool next(PacketHeader& header);
  // Reads the destination list of the current packet (list_len entries). False when the file
  // ends inside it; list then holds the entries that were there.
  bool readList(std::vector<uint16_t>& list);
  // Reads at most capacity bytes of the body into buffer and returns how many were stored.
  // The rest of the body stays unread (skipped by next(), or taken by readRest()).
  size_t readBody(uint8_t* buffer, size_t capacity);
  // Body bytes of the current packet that the header claims and that were not read yet.
  uint32_t bodyLeft() const { return bodyLeft_; }
  // Reads the rest of the current body, appending it to out; returns the bytes read (fewer
  // than bodyLeft() when the file ends first).
  uint64_t readRest(std::vector<uint8_t>& out);
  // True when the file ended inside the current packet's list or body.
  bool truncated() const { return truncated_; }
  // Rewrites the current packet's header in place with main_type 65535.
  bool markVoid();
  // Offset of the current packet's header in the file.
  int64_t headerOffset() const { return headerOffset_; }

 private:
  bool skipRemainder();

  platform::File& file_;
  PacketHeader current_;
  int64_t headerOffset_ = -1;
  uint32_t listLeft_ = 0;  // list entries not read yet
  uint32_t bodyLeft_ = 0;
  bool truncated_ = false;
};

// Appends one packet to a file opened for binary append: the header, the list (only when
// header.list_len > 0; list must hold that many entries) and header.length bytes of body.
bool writePacket(platform::File& out, const PacketHeader& header, const uint16_t* list,
                 const void* body);

// The coder protocol. The body alone is written to the temporary file (truncated first), the
// coder program runs with args and is waited for (its exit status is not examined), and the
// file is read back as the new body, at most capacity bytes. The temporary file is removed
// afterwards.
struct [[nodiscard]] CoderResult {
  bool started = false;  // the coder program ran
  bool ok = false;       // the body was written, the coder ran and the file was read back
  size_t length = 0;     // bytes of the new body in buffer
  // Not 0 when the temporary file could not be made or written (its errno): the coder was
  // not started, and nothing is known of what it would have made of the body.
  int writeError = 0;
};
CoderResult runCoder(const std::string& hostProgram, const std::vector<std::string>& args,
                     std::string_view tempDosPath, const uint8_t* body, size_t bodyLength,
                     uint8_t* buffer, size_t capacity);

}  // namespace karv
