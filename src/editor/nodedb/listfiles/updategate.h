// The check an update passes entry by entry before the receiver applies it. The node-list and
// connection readers, applying an update that other nodes sent, read each entry (one node's
// '@' token up to the next one) in full before they touch the tables, and ask the gate whether
// it may change what it names; an entry the gate refuses changes nothing.
#pragma once

#include <cstdint>
#include <span>

#include "editor/nodedb/tables/records.h"

namespace karv::editor {

// One connection a connection entry sets: the target node and the cost it would store, in
// cents (negative: the connection is withdrawn).
struct ConnectionChange {
  uint16_t target = 0;
  int16_t cents = 0;
};

class UpdateGate {
 public:
  virtual ~UpdateGate() = default;
  // A node-list entry: `before` is the node as the table holds it (null when the entry creates
  // it), `after` its fields as the entry leaves them (no connection slots).
  virtual bool allowNode(const NodeRecord* before, const NodeRecord& after) = 0;
  // A connection entry of node `source`: `before` is that node (null when the entry creates
  // it, then in region `region`), `changes` the connections the entry names, in order.
  virtual bool allowConnections(uint16_t source, const NodeRecord* before, uint8_t region,
                                std::span<const ConnectionChange> changes) = 0;
  // The update's data began with lines that belong to no entry (the continuation lines of an
  // entry that began in another directive); they were skipped.
  virtual void skippedLeadingLines(unsigned lines) = 0;
};

}  // namespace karv::editor
