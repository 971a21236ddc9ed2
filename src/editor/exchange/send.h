// The one way MERIDOX sends packets: sendPacket completes the header, picks the encoding
// method, runs the encoder when the method asks for one, addresses the packet and appends it
// to the network's outbound pending file; sendFile sends a whole file as the body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace karv::editor {

struct EditorState;

// Sends body to destination (0: the selection, or every other node) on network net. Negative
// when the target file cannot be opened, else non-negative.
int sendPacket(EditorState& state, unsigned net, uint16_t destination, std::string body,
               uint16_t mainType, uint16_t minorType, bool progress);

// Reads the file whole and sends it with the progress switch on; a file that cannot be read
// sends nothing.
void sendFile(EditorState& state, unsigned net, uint16_t destination, std::string_view path,
              uint16_t mainType, uint16_t minorType);

}  // namespace karv::editor
