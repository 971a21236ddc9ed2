// Message-base notices: an undeliverable post is not returned to its writer; instead each
// node it could not reach gets a small type-17 packet naming the message base, sent on that
// node's behalf to the node that supplies the base (found in the network's message-base
// lists) or, failing that, to the node the post came from.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/packet.h"

namespace karv::purger {

// Finds the host of a message base in the list files, in their order: NN<key>.NET and
// NNALL.NET in the network directory, SUBS.XTR in the data directory ("$" lines), SUBS.LST
// and the series SUBS.0, SUBS.1, ... in the network directory. The files do not change while
// the purger runs, so each key's answer is remembered.
class MessageBaseLookup {
 public:
  MessageBaseLookup(std::string networkDirectory, std::string dataDirectory)
      : networkDirectory_(std::move(networkDirectory)), dataDirectory_(std::move(dataDirectory)) {}

  // The host node of the message base named key, or nothing when no list names it.
  std::optional<uint16_t> find(std::string_view key);

 private:
  std::optional<uint16_t> search(std::string_view key) const;

  std::string networkDirectory_;
  std::string dataDirectory_;
  std::map<std::string, std::optional<uint16_t>> known_;  // by upper-case key
};

// The post as the scan prepared it: to_node/to_user hold its from_node/from_user, date the
// current time; the body (emptied for a type-3 post) is NUL-terminated at length.
struct UndeliveredPost {
  PacketHeader header;
  const uint8_t* body = nullptr;
  size_t length = 0;
  const uint16_t* list = nullptr;  // the post's destination list, header.list_len entries
  uint16_t firstDestination = 0;
  std::string_view typeText;  // "main/minor" as read
};

struct MessageBaseNotice {
  PacketHeader header;
  std::string body;  // the same for every notice of one post
};

// The notices for one post, in the order they are to be written.
std::vector<MessageBaseNotice> buildMessageBaseNotices(const UndeliveredPost& post,
                                                       MessageBaseLookup& lookup);

}  // namespace karv::purger
