// MERIDOX's global state: one plain struct that main creates and hands down by reference.
// Operations are free functions that take it and, where they act on one network, the
// network's index (its position in NETWORKS.DAT).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/packet.h"
#include "common/records.h"
#include "common/settings.h"

namespace karv::editor {

class Console;
struct NetworkState;  // the node database's per-network state

enum class AccessLevel { User, Sysop };

// The global alias table (ALIASES.NET entries); its type belongs to the alias editor.
struct AliasTable;

// Reads one line of a list file of kind 4 (alias file) or 5 (subscriber list).
using ListLineReader = std::function<void(struct EditorState&, unsigned net, std::string_view)>;

struct EditorState {
  // The network states are the node database's; it makes and ends them with the state.
  explicit EditorState(Console& out);
  ~EditorState();
  EditorState(const EditorState&) = delete;
  EditorState& operator=(const EditorState&) = delete;

  Console* console;  // where all output goes, and keys come from
  Console& out() const { return *console; }

  ConfigRecord configuration;      // CONFIG.DAT image, kept for the whole run
  StatusRecord status;             // STATUS.DAT image
  bool configurationRead = false;  // set once CONFIG.DAT has been read

  std::vector<NetworkRecord> networks;  // NETWORKS.DAT order; the index names a network
  std::vector<NetworkState> states;     // one per network, same index
  uint16_t currentNetwork = 0;

  AccessLevel access = AccessLevel::User;
  uint16_t instance = 0;  // KARV_INSTANCE, 0 when unset
  uint16_t to_user = 0;   // user fields of outgoing packets
  uint16_t from_user = 0;

  // Start-up switches of the command line.
  bool analyse = false;                // -A: compute routes after the log-in
  std::string doorFile = "CHAIN.TXT";  // -F: the door file
  bool stopAfterStartup = false;       // -N (and -U): end after the directives
  bool updateMode = false;             // -U: apply pending updates, purge region updates

  InstallSettings settings;  // options, defaultMethod, editorDirectory, memoryLimit

  // Encoding method of packets whose main type is not 8; kept for the whole run.
  uint16_t currentMethod = 0;

  // The one send path for packets (the exchange's sendPacket), set at start-up, so that the
  // editors beside the exchange can send: network, destination node (0 = the selection or
  // every other node), body (at most 65,535 bytes), main type, minor type, progress switch.
  // Negative when the outbound file cannot be opened. Unset: nothing is sent (returns -1).
  using SendPacket = int (*)(EditorState&, unsigned net, uint16_t destination,
                             std::string body, uint16_t mainType, uint16_t minorType,
                             bool progress);
  SendPacket send = nullptr;

  // The alias table and the hook that frees it (VirtualAllocate's last resort, the exit
  // routine). The hook returns true when it freed anything; unset means there is no table.
  std::shared_ptr<AliasTable> aliases;
  std::function<bool(EditorState&)> clearAliases;

  // Line readers of list-file kinds 4 and 5; unset readers skip the lines.
  ListLineReader aliasLineReader;
  ListLineReader subscriberLineReader;

  // Writes the run was asked to make that failed (a save, the routing files, a store, a
  // feedback file, CONFIG.DAT or STATUS.DAT, a list written with "W", a packet). A run that
  // ends normally with any of them ends with kWriteFailedCode instead of 0.
  unsigned failedWrites = 0;
  void noteFailedWrite() { ++failedWrites; }

  // Stores and queue files appended to since they were last synced (DOS paths, each once). An
  // input is removed only after what was made of it is on the disk: see syncAppended.
  std::vector<std::string> unsynced;

  // While set, every packet appended to a queue file is offered to it first (the DOS path,
  // the header, header.list_len entries of the list, the body); true when it took the packet.
  // The directive pass gathers its replies and sysop mail with it, to write them a batch at a
  // time through one appender per queue.
  std::function<bool(const std::string& path, const PacketHeader& header, const uint16_t* list,
                     std::string_view body)>
      queueSink;

  // Table memory now charged to the budget (settings.memoryLimit) by VirtualAllocate.
  uint64_t tableMemory = 0;

  // Releases every network's tables for the exit routine; with removeTemporaries also their
  // pending feedback files and spill files. Set by the node database.
  void (*releaseNetworks)(EditorState&, bool removeTemporaries) = nullptr;
  // Keeps the unsaved changes of every Modified network for the next start, when a signal
  // ends the run. Set by the node database.
  void (*keepUnsaved)(EditorState&) = nullptr;
  // Writes a Modified network's changes to its spill files before VirtualAllocate releases
  // its tables; false when they could not be written (the network then keeps its tables).
  // Set by the node database, whose tables evict and whose list files write the spill.
  bool (*spillNetwork)(EditorState&, unsigned net) = nullptr;

  NetworkState& network(unsigned net);  // defined with NetworkState
  const NetworkRecord& record(unsigned net) const { return networks[net]; }
};

}  // namespace karv::editor
