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

#include "common/filenames.h"
#include "common/packet.h"
#include "common/records.h"
#include "common/settings.h"
#include "editor/core/services.h"

namespace karv::editor {

class Console;
struct NetworkState;  // the node database's per-network state

enum class AccessLevel { User, Sysop };

// The global alias table (ALIASES.NET entries); its type belongs to the alias editor.
struct AliasTable;

struct EditorState {
  // The network states are the node database's; it makes and ends them with the state.
  // The services are filled once by whoever builds the state (editor/core/services.h).
  EditorState(Console& out, EditorServices lent);
  ~EditorState();
  EditorState(const EditorState&) = delete;
  EditorState& operator=(const EditorState&) = delete;

  Console* console;  // where all output goes, and keys come from
  Console& out() const { return *console; }

  // What the floors above lend the floors below for the whole run (see services.h).
  const EditorServices services;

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
  std::string doorFile = kDoorFile;  // -F: the door file
  bool stopAfterStartup = false;       // -N (and -U): end after the directives
  bool updateMode = false;             // -U: apply pending updates, purge region updates

  InstallSettings settings;  // options, defaultMethod, editorDirectory, memoryLimit

  // Encoding method of packets whose main type is not 8; kept for the whole run.
  uint16_t currentMethod = 0;

  // The global alias table; its type and its operations belong to the alias editor
  // (editors/alias_table.h), which makes it on first use.
  std::shared_ptr<AliasTable> aliases;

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
  // time through one appender per queue. It is the exchange listening to itself for the
  // length of one pass, not a service lent across floors, so it is not among the services.
  std::function<bool(const std::string& path, const PacketHeader& header, const uint16_t* list,
                     std::string_view body)>
      queueSink;

  // Table memory now charged to the budget (settings.memoryLimit) by VirtualAllocate.
  uint64_t tableMemory = 0;

  NetworkState& network(unsigned net);  // defined with NetworkState
  const NetworkRecord& record(unsigned net) const { return networks[net]; }
};

}  // namespace karv::editor
