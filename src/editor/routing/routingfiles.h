// The routing files of a network, written from the routing fields of the last route
// computation from the own node, for the BBS's network software (and BBSDATA.IND also for
// the mail purger). All are headerless sequences of little-endian records. The five BBSDATA
// files hold the same nodes in the same order: ascending, every node except deleted ones and
// those without a phone number (area code 0), so record i of each describes the same node.
//   BBSDATA.NET  68 bytes: number, phone "%03u-%03u-%04u" (13), name (40), region, rate
//                (65535 when higher), flags, route, hops, cost in dollars (float; 0.0 when
//                the network's type is not 0)
//   BBSDATA.IND  2 bytes: number            BBSDATA.ROU  2 bytes: route (first hop)
//   BBSDATA.REG  4 bytes: registration      BBSDATA.ALT  9 bytes: alias, NUL-padded
//   CONTACT.NET  34 bytes per direct neighbour (hop count 1), descending: number, then 32
//                bytes of the network software's contact statistics, kept for neighbours
//                already in the file and zero for new ones.
// The six files are written as one commit group (platform/commitgroup.h): the network
// software finds either every old file or every new one, never a half-written file and never
// files describing different node sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/nodedb/network_tables.h"
#include "platform/commitgroup.h"

namespace karv::editor {

struct EditorState;

enum class RoutingFile { Alt, Ind, Net, Reg, Rou };

inline constexpr size_t kNetRecordSize = 68;
inline constexpr size_t kAliasRecordSize = 9;
inline constexpr size_t kIndRecordSize = 2;
inline constexpr size_t kRouRecordSize = 2;
inline constexpr size_t kRegRecordSize = 4;

// Where the fields of a BBSDATA.NET record start.
struct NetRecordOffset {
  static constexpr size_t Number = 0;
  static constexpr size_t Phone = 2;  // 12 characters and the NUL
  static constexpr size_t Name = 15;  // at most 39 characters and the NUL
  static constexpr size_t Region = 55;
  static constexpr size_t Rate = 56;
  static constexpr size_t Flags = 58;
  static constexpr size_t Route = 60;
  static constexpr size_t Hops = 62;
  static constexpr size_t Cost = 64;
};
inline constexpr size_t kNetPhoneLength = 12;
inline constexpr size_t kNetNameLength = 39;
// The highest rate a BBSDATA.NET record holds; a higher rate is written as this one.
inline constexpr uint16_t kNetRecordMaxRate = 65535;

// Writes one BBSDATA file of network net to path, printing "Writing file:  %s\t\r" first when
// verbose. For RoutingFile::Net, every direct neighbour gets a record in contacts (when given).
// Without a group the file is replaced on its own, and one that cannot be written is left as
// it was without a message; with a group it becomes one of the group's files and a failure
// marks the group failed. True when the file was written.
bool writeNodeRecords(EditorState& state, unsigned net, RoutingFile kind, const std::string& path,
                      bool verbose, ContactTable* contacts = nullptr,
                      platform::CommitGroup* group = nullptr);

// Writes BBSDATA.ALT, .IND, .NET, .REG and .ROU in the network's directory, in that order, then
// CONTACT.NET, all as one group. The first file that cannot be written is reported ("\aUnable
// to write file:  %s (%s)\n") and then that no routing file was written: every old one stays.
// The contact records built for CONTACT.NET never outlive the call. True when committed.
bool writeRoutingFiles(EditorState& state, unsigned net);

}  // namespace karv::editor
