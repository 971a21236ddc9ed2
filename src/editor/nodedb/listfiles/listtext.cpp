#include "editor/nodedb/listfiles/listtext.h"

namespace karv::editor {
namespace {

constexpr unsigned char kCtrlZ = 0x1A;
constexpr unsigned char kDel = 0x7F;

char delimiterOf(ListText field) {
  switch (field) {
    case ListText::NodeAlias:
      return '\'';
    case ListText::AliasNetwork:
      return ' ';
    case ListText::NodeName:
    case ListText::Password:
      break;
  }
  return '"';
}

// Bytes that end a field on reading whatever its delimiter: the end of the text, the end of
// the line and Ctrl-Z, the end of a text file. (A carriage return reads back: only CR LF
// becomes LF, and in a field a CR is never followed by a line feed.)
bool endsField(unsigned char c) {
  return c == '\0' || c == '\n' || c == kCtrlZ;
}

}  // namespace

size_t listTextLimit(ListText field) {
  switch (field) {
    case ListText::NodeName:
      return 39;
    case ListText::NodeAlias:
      return 8;
    case ListText::Password:
      return 17;
    case ListText::AliasNetwork:
      return 15;
  }
  return 0;
}

bool typedTextHolds(ListText field, unsigned char c) {
  if (c < 0x20 || c == kDel) return false;
  return c != static_cast<unsigned char>(delimiterOf(field));
}

std::string_view asRead(ListText field, std::string_view text) {
  const auto delimiter = static_cast<unsigned char>(delimiterOf(field));
  const size_t limit = listTextLimit(field);
  size_t n = 0;
  while (n < text.size() && n < limit) {
    auto c = static_cast<unsigned char>(text[n]);
    if (c == delimiter || endsField(c)) break;
    ++n;
  }
  return text.substr(0, n);
}

}  // namespace karv::editor
