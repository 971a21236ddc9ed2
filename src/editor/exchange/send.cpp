#include "editor/exchange/send.h"

#include "editor/core/state.h"

namespace karv::editor {

int sendPacket(EditorState&, unsigned, uint16_t, std::string, uint16_t, uint16_t, bool) {
  return -1;
}

void sendFile(EditorState&, unsigned, uint16_t, std::string_view, uint16_t, uint16_t) {}

}  // namespace karv::editor
