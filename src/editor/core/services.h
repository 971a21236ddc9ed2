// The services the editor's floors lend each other at run time: what a lower floor calls but
// may not include, because the code that does it stands higher up (the exit routine releases
// the node database's networks, the editors send packets through the exchange, the generic
// list-file reader hands alias lines to the alias editor's table).
//
// They are filled once, before the state exists, and handed to the EditorState constructor,
// which keeps them unchanged for the whole run (EditorState::services is const): MERIDOX's
// main takes meridoxServices() (editor/app/services.h), karvmap and the tools that only read
// networks take nodeDatabaseServices() (editor/nodedb/services.h), and the test world
// (tests/fixture/world.h) takes meridoxServices() unless a test hands it its own set.
//
//   service            provided by                         without it
//   releaseNetworks    node database (releaseAllNetworks)  the exit routine leaves every
//                                                          network's tables and temporaries
//   keepUnsaved        node database (keepUnsavedChanges)  a run ended by a signal keeps no
//                                                          unsaved changes
//   spillNetwork       node database (writeSpillFiles)     VirtualAllocate evicts no loaded
//                                                          Modified network: each keeps its
//                                                          tables
//   readSubscriberLine node database (readSubscriberLine)  a subscriber list's first line
//                                                          stops the program (see below)
//   send               exchange (sendPacket)               nothing is sent: the callers skip
//                                                          their packet
//   clearAliases       editors (clearAliases)              there is no alias table: the
//                                                          allocator's last resort and the
//                                                          exit routine have none to free
//   readAliasLine      editors (readAliasLine)             an alias file's first line
//                                                          stops the program (see below)
//
// A line of a list file whose kind has no line reader is a fault of the program that built
// the services, not of the file: the list-file reader says so on standard error and stops the
// program rather than read the file as empty. A missing or empty file needs no reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace karv::editor {

struct EditorState;

// Reads one line of a list file into network net.
using ListLineReader = std::function<void(EditorState&, unsigned net, std::string_view line)>;

struct EditorServices {
  // --- Lent by the node database's list files to the exit routine, the tables' eviction and
  //     the generic list-file reader ---

  // Releases every network's tables; with removeTemporaries also their pending feedback
  // files and spill files.
  std::function<void(EditorState&, bool removeTemporaries)> releaseNetworks;
  // Keeps the unsaved changes of every Modified network for the next start, when a signal
  // ends the run.
  std::function<void(EditorState&)> keepUnsaved;
  // Writes a Modified network's changes to its spill files before VirtualAllocate releases its
  // tables; false when they could not be written (the network then keeps its tables).
  std::function<bool(EditorState&, unsigned net)> spillNetwork;
  // One line of a subscriber list N<sub>.NET: its node joins the network's selection.
  ListLineReader readSubscriberLine;

  // --- Lent by the exchange to the editors beside it ---

  // The one send path for packets (the exchange's sendPacket): network, destination node
  // (0 = the selection or every other node), body (at most 65,535 bytes), main type, minor
  // type, progress switch. Negative when the outbound file cannot be opened.
  using SendPacket = std::function<int(EditorState&, unsigned net, uint16_t destination,
                                       std::string body, uint16_t mainType,
                                       uint16_t minorType, bool progress)>;
  SendPacket send;

  // --- Lent by the editors (the alias table) to the allocator and the exit routine ---

  // Frees the alias table; true when it freed anything.
  std::function<bool(EditorState&)> clearAliases;
  // One line of the alias file ALIASES.NET: its addresses become one system of the table.
  ListLineReader readAliasLine;
};

}  // namespace karv::editor
