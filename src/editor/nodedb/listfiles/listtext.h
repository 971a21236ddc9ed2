// The text fields of the list files (a node's name and alias, a callout password, the network
// name of an alias-file address) and the bytes each can hold.
//
// A field's reader ends it at its closing delimiter, at the end of the line and at Ctrl-Z
// (which ends a text file); whatever follows would be read as the line's next tokens. So:
//  - what a sysop types into a field is refused byte by byte when it is one of those bytes or
//    any other control byte (typedTextHolds), so the field reads back exactly as typed;
//  - a writer writes a field only as far as its reader will take it back (asRead), so a text
//    that got into the table some other way never breaks the fields and lines after it.
#pragma once

#include <cstddef>
#include <string_view>

namespace karv::editor {

enum class ListText {
  NodeName,     // "text" in node lists, change files and spill files; subscriber-list names
  NodeAlias,    // 'text' in node lists, change files and spill files
  Password,     // "text" in the callout file
  AliasNetwork  // the text after "@node." of an alias-file address, up to the next blank
};

// The characters of the field that its reader keeps.
size_t listTextLimit(ListText field);

// True when a typed byte may go into the field: a printable byte (0x20-0x7E or 0x80-0xFF)
// that is not the field's delimiter. Control bytes are refused: line ends and Ctrl-Z end the
// field on reading, and the others would reach the screen of every sysop who is shown it.
bool typedTextHolds(ListText field, unsigned char c);

// The part of text that the field's reader takes back: up to the first delimiter, line feed,
// Ctrl-Z or NUL, and at most listTextLimit characters.
std::string_view asRead(ListText field, std::string_view text);

}  // namespace karv::editor
