/*
 * Turns a network's node table and its current routes into five files of fixed-size records, one
 * record per kept node, plus the contact file of direct neighbours. Hops, first hops and costs are
 * taken from the nodes as they stand, so the routes must already have been computed with the own
 * node as root. One node filter serves all five files, so a given record position means the same
 * node in each. The pass that writes the Net records also gathers the neighbours, and therefore
 * has to come before the contact file is built.
 */
#include "editor/routing/routingfiles.h"

#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "common/filenames.h"
#include "common/records.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "platform/commitgroup.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

// Appends value in decimal, at least width digits (zero-padded), like "%0*u".
void appendZeroPadded(char* out, size_t& length, unsigned value, unsigned width) {
  // Ten digits hold the largest 32-bit value, so width must not exceed 10. Digits are produced
  // lowest first and copied out backwards: 7 at width 3 is stored as 7, 0, 0 and comes out as 007.
  // No NUL is appended.
  char digits[10];
  unsigned count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count < width) digits[count++] = '0';
  while (count > 0) out[length++] = digits[--count];
}

size_t recordSize(RoutingFile kind) {
  switch (kind) {
    case RoutingFile::Alt:
      return kAliasRecordSize;
    case RoutingFile::Ind:
      return kIndRecordSize;
    case RoutingFile::Rou:
      return kRouRecordSize;
    case RoutingFile::Reg:
      return kRegRecordSize;
    case RoutingFile::Net:
      return kNetRecordSize;
  }
  return 0;
}

// The hop count written for a node: 0 for the own node (whose hops field holds the average).
uint16_t writtenHops(const NodeRecord& node, uint16_t own) {
  // The average is in hundredths, so 133 would otherwise be written as 133 hops.
  return node.number == own ? 0 : node.hops;
}

// The route written for a node: its first hop, or 0 when the hop count is negative as a
// signed number (unreachable).
uint16_t writtenRoute(uint16_t hops, const NodeRecord& node) {
  // Unreached nodes hold 0xFFFF, which is -1 here. The own node arrives with hops 0 and so keeps
  // its firstHop, its own number.
  return static_cast<int16_t>(hops) < 0 ? 0 : node.firstHop;
}

// Fills a zeroed BBSDATA.NET record.
void fillNetRecord(uint8_t* record, const NodeRecord& node, uint16_t hops, bool costed) {
  using Offset = NetRecordOffset;
  putU16(record + Offset::Number, node.number);
  // "%03u-%03u-%04u"; the field holds 12 characters and the NUL.
  char phone[24];
  // Parts 12, 5 and 34 give 012-005-0034, exactly 12 characters. The widths are minimums, so a
  // larger part lengthens the text and the copy below cuts it; the closing NUL comes from the
  // zeroed record.
  size_t length = 0;
  appendZeroPadded(phone, length, node.phone[0], 3);
  phone[length++] = '-';
  appendZeroPadded(phone, length, node.phone[1], 3);
  phone[length++] = '-';
  appendZeroPadded(phone, length, node.phone[2], 4);
  std::memcpy(record + Offset::Phone, phone, length < kNetPhoneLength ? length : kNetPhoneLength);
  std::memcpy(record + Offset::Name, node.name, strnlen(node.name, kNetNameLength));
  record[Offset::Region] = node.region;
  // Limited before the cast, because 115200 cut to 16 bits would become 49664.
  putU16(record + Offset::Rate,
         node.rate > kNetRecordMaxRate ? kNetRecordMaxRate : static_cast<uint16_t>(node.rate));
  putU16(record + Offset::Flags, node.flags);
  putU16(record + Offset::Route, writtenRoute(hops, node));
  putU16(record + Offset::Hops, hops);
  // Whole cents become dollars: 128 is written as 1.28.
  putF32(record + Offset::Cost, costed ? static_cast<float>(node.cost / 100.0) : 0.0f);
}

// Says which file of the group failed, where it failed.
void reportFailure(EditorState& state, const platform::CommitGroup& group) {
  state.out().print("\aUnable to write file:  %s (%s)\n", group.failedPath().c_str(),
                    group.errorText().c_str());
}

// Copies the statistics of neighbours already in CONTACT.NET into their new records, then
// writes the file's replacement into the group with the records in table order (descending).
void updateContacts(EditorState& state, const std::string& path, ContactTable& contacts,
                    platform::CommitGroup& group) {
  // A missing old file just leaves the new records as they are. Old entries without a match in
  // contacts are dropped, and a short record at the end stops the loop.
  platform::File old;
  if (old.open(path, platform::Mode::Read)) {
    uint8_t record[ContactRecord::kSize];
    while (old.read(record, sizeof record) == sizeof record) {
      ContactRecord* contact = findRecord(contacts, getU16(record));
      if (contact != nullptr) std::memcpy(contact->bytes, record, sizeof record);
    }
    old.close();
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(contacts.records.size() * ContactRecord::kSize);
  for (const ContactRecord* contact : contacts.records) {
    bytes.insert(bytes.end(), contact->bytes, contact->bytes + ContactRecord::kSize);
  }
  platform::File file;
  bool ok = group.open(file, path, false);
  if (ok) {
    ok = file.write(bytes.data(), bytes.size());
    // Closing can fail after a good write, so both results count. The error goes to the group
    // first because reportFailure prints the group's path and text.
    if (!file.close()) ok = false;
    if (!ok) group.fail(path, file.errorText());
  }
  if (!ok) reportFailure(state, group);
}

}  // namespace

bool writeNodeRecords(EditorState& state, unsigned net, RoutingFile kind, const std::string& path,
                      bool verbose, ContactTable* contacts, platform::CommitGroup* group) {
  if (verbose) state.out().print("Writing file:  %s\t\r", path.c_str());
  platform::File file;
  // Without a group the file is replaced directly, and a failure shows only in the return value.
  bool opened =
      group != nullptr ? group->open(file, path, false) : file.open(path, platform::Mode::Replace);
  if (!opened) {
    if (group != nullptr) reportFailure(state, *group);
    return false;
  }

  const NetworkState& ns = state.network(net);
  const uint16_t own = state.record(net).nodeNumber();
  const bool costed = state.record(net).type() == 0;
  const size_t size = recordSize(kind);
  // Sized for the whole table and zeroed, so short names and aliases are padded with zeros; the
  // unused tail is cut off after the loop.
  std::vector<uint8_t> bytes(ns.nodes.size() * size, 0);
  uint8_t* at = bytes.data();
  for (const NodeRecord& node : ns.nodes) {
    if (node.isDeleted() || node.phone[0] == 0) continue;
    const uint16_t hops = writtenHops(node, own);
    switch (kind) {
      case RoutingFile::Alt:
        std::memcpy(at, node.alias, strnlen(node.alias, sizeof node.alias));
        break;
      case RoutingFile::Ind:
        putU16(at, node.number);
        break;
      case RoutingFile::Reg:
        putU32(at, static_cast<uint32_t>(node.registration));
        break;
      case RoutingFile::Rou:
        putU16(at, writtenRoute(hops, node));
        break;
      case RoutingFile::Net:
        fillNetRecord(at, node, hops, costed);
        // The own node has hops 0 here, so it never becomes its own contact.
        if (hops == 1 && contacts != nullptr) addContact(state, node.number, *contacts);
        break;
    }
    at += size;
  }
  bytes.resize(static_cast<size_t>(at - bytes.data()));
  bool ok = file.write(bytes.data(), bytes.size());
  if (!file.close()) ok = false;
  if (!ok && group != nullptr) {
    group->fail(path, file.errorText());
    reportFailure(state, *group);
  }
  return ok;
}

bool writeRoutingFiles(EditorState& state, unsigned net) {
  const std::string name = state.record(net).name();
  const std::string dir = state.record(net).directory();
  state.out().print("Writing %s Routing Information...\t\n", name.c_str());

  // The six files are one group: the network software never finds them describing
  // different node sets, whatever stops the write.
  platform::CommitGroup group(dir);
  ContactTable contacts;
  struct Step {
    RoutingFile kind;
    const char* ext;
    bool verbose;
  };
  static constexpr Step kSteps[] = {{RoutingFile::Alt, "ALT", false},
                                    {RoutingFile::Ind, "IND", true},
                                    {RoutingFile::Net, "NET", true},
                                    {RoutingFile::Reg, "REG", false},
                                    {RoutingFile::Rou, "ROU", true}};
  for (const Step& step : kSteps) {
    if (group.failed()) break;
    // The result can be ignored: a failure is kept in the group, which the loop checks before the
    // next step.
    writeNodeRecords(state, net, step.kind, routingFilePath(dir, step.ext), step.verbose,
                     step.kind == RoutingFile::Net ? &contacts : nullptr, &group);
  }
  if (!group.failed()) updateContacts(state, contactFilePath(dir), contacts, group);
  // Runs after a failure too, since the Net step may already have added contacts.
  clearContacts(state, contacts);
  return commitGroup(state, group, "No routing file was written; the old ones are kept.");
}

}  // namespace karv::editor
