// The alias table: this BBS's knowledge of which addresses in several networks belong to one
// system, read from alias files (ALIASES.NET, one line of "@node.NETWORK" tokens per system)
// and written back sorted. The table is global (not a network's) and lives in the state until
// it is cleared; the memory allocator frees it as its last resort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace karv::editor {

struct EditorState;

// One address of a system.
struct AliasRecord {
  uint32_t system = 0;  // the system it belongs to, 1 and up
  uint16_t node = 0;    // its node number
  char network[16] = {};  // its network's name, at most 15 characters

  std::string_view networkName() const;
};

struct AliasTable {
  // The entries, table head last: new entries are appended, so the table order (head first)
  // is the reverse of this vector, the reverse of the order of reading until it is sorted.
  std::vector<AliasRecord> records;
  uint32_t systems = 0;  // the highest system number handed out

  uint32_t entries() const { return static_cast<uint32_t>(records.size()); }
  // The entry at position i of the table order (0 = head).
  const AliasRecord& at(size_t i) const { return records[records.size() - 1 - i]; }

  // The position in records of the entry for node in the network named name (case ignored),
  // or kNone.
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t find(uint16_t node, std::string_view name);
  // Enters records.back() into the index.
  void indexLast();
  // The records were reordered: the index is built anew when it is next used.
  void reindex() { indexStale_ = true; }
  void clear();

  // The BBS's network names, upper-cased, beside their spelling in NETWORKS.DAT (taken once).
  std::vector<std::pair<std::string, std::string>> configuredNames;
  bool namesTaken = false;

 private:
  void insertSlot(uint32_t hash, size_t position);
  void grow();
  void rebuild();
  bool indexStale_ = false;
  // Open addressing, at most half full: the entry's hash in the high half and its position
  // + 1 in the low half; 0 for a free slot.
  std::vector<uint64_t> slots_;
};

// Table memory charged for one entry.
inline constexpr size_t kAliasCharge = sizeof(AliasRecord);

// The state's alias table, made (empty) on first use. readAliasLine and clearAliases below
// are the services the alias table lends the list-file reader, the memory allocator and the
// exit routine (editor/core/services.h); start-up lends them before anything is read.
AliasTable& aliasTable(EditorState& state);

// Adds the address (node, name) to system (0: a new system). Returns the system number of
// the entry, the one already in the table when the address is known (the network name
// compared without regard to case), or 0 (nothing added) for node 0 or an empty name. A new
// entry takes the name cut to 15 characters, spelled as NETWORKS.DAT spells it when one of
// the BBS's networks has that name.
uint32_t addAlias(EditorState& state, uint16_t node, std::string_view name, uint32_t system);

// One line of an alias file: every blank-separated token that holds both "@" and "." is an
// address (the number after the "@", the name after the first "."); the addresses of a line
// go to one system.
void readAliasLine(EditorState& state, unsigned net, std::string_view line);

// Sorts the table by network name (case ignored) and node number, renumbers the systems 1,
// 2, ... in the order of their lowest address, and, with file, appends the alias file's text
// to it: one line per system with its addresses ascending. Prints "Sorting\r". The counters
// are not changed.
void sortAliases(EditorState& state, std::string* file);

// Frees every entry and sets both counters to 0; true when there was anything to free.
bool clearAliases(EditorState& state);

}  // namespace karv::editor
