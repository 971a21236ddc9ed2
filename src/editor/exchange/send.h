// The one way MERIDOX sends packets: sendPacket completes the header, picks the encoding
// method, runs the encoder when the method asks for one, addresses the packet and appends it
// to the network's outbound pending file; sendFile sends a whole file as the body.
//
// The encoding method of packets whose main type is not 8 is the state's currentMethod, kept
// for the whole run; a directive (main type 8) is sent with defaultMethod and leaves it in
// currentMethod, except updates going to BBSLIST.OUT / CONNECT.OUT (UpdatesToOutFiles) and
// messages to the own node, which go plain and set it to 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace karv::editor {

struct EditorState;

// Sends body to destination (0: the selection, or every other node) on network net. Negative
// when the target file cannot be opened, else non-negative. A write that fails is cut back to
// where the packet started and reported on the screen.
int sendPacket(EditorState& state, unsigned net, uint16_t destination, std::string body,
               uint16_t mainType, uint16_t minorType, bool progress);

// Reads the file whole and sends it with the progress switch on; a file that cannot be read
// sends nothing. A directive file longer than one directive body (65,535 bytes) goes out as
// several directives, in order: a node list or connection list (directives 0-3) in whole
// entries (splitAtEntries), anything else in whole lines. Negative when a packet could not be
// queued (what follows it is not sent), else 0.
int sendFile(EditorState& state, unsigned net, uint16_t destination, std::string_view path,
              uint16_t mainType, uint16_t minorType);
// The same for bytes already in memory, as sendFile would have read them from a file.
int sendBytes(EditorState& state, unsigned net, uint16_t destination, std::string bytes,
              uint16_t mainType, uint16_t minorType);

// The largest directive body the receiving editor reads.
inline constexpr size_t kDirectiveBodyLimit = 65535;

// The encoder for method n: "EN<n>.EXE" in the network directory, else in the current
// directory (DOS paths); empty when neither exists.
std::string findEncoder(const EditorState& state, unsigned net, uint16_t method);

// The destinations of a packet to node 0 on the outbound file: the selection when it holds
// entries, else every node of the table except the own node.
std::vector<uint16_t> broadcastList(const EditorState& state, unsigned net);

// Pieces of at most limit bytes, each ending at a line end where the text has one within the
// limit (a longer line is cut at the limit).
std::vector<std::string_view> splitAtLines(std::string_view text, size_t limit);

// Pieces of a list text of at most limit bytes, each ending just before a line that begins
// with '@' (an entry), so that every piece is a run of whole entries; where no entry begins
// within the limit the piece ends at a line end as splitAtLines cuts it.
std::vector<std::string_view> splitAtEntries(std::string_view text, size_t limit);

}  // namespace karv::editor
