// The DOS code pages of the BBS's files. Node lists, names and messages are bytes of a DOS code
// page (437 unless the sysop says otherwise); a terminal whose locale is UTF-8 shows the bytes
// 0x80-0xFF as those characters and types them as UTF-8. The terminal output and the keyboard
// translate between the two, so that everything above them sees DOS bytes only. Files and
// pipes are never translated.
#pragma once

#include <string>
#include <string_view>

namespace karv::platform {

struct CodePage {
  unsigned number;
  char16_t high[128];  // the characters of the bytes 0x80-0xFF
};

// The code pages the programs know: 437, 850, 852, 865 and 866; nullptr for any other.
const CodePage* findCodePage(unsigned number);
// A code page setting: "437" or "cp437" (any case) gives that page, "none" gives nullptr
// (bytes pass as they are). False when the text names neither; page is then unchanged.
bool parseCodePage(std::string_view text, const CodePage*& page);

// True when the locale says the terminal speaks UTF-8: the first of LC_ALL, LC_CTYPE and LANG
// that is set and not empty names the UTF-8 character set ("C.UTF-8", "de_DE.utf8").
bool localeIsUtf8();
// The code page that the screen and the keyboard translate with on a UTF-8 terminal; set once
// at start-up from the settings. The default is 437; nullptr turns the translation off.
void setScreenCodePage(const CodePage* page);
// The code page to translate with now: the one set, when the locale is UTF-8; else nullptr.
const CodePage* screenCodePage();

// Appends the UTF-8 bytes of a character.
void appendUtf8(std::string& out, char32_t ch);
// The byte of a character in the page (0x00-0x7F stand for themselves); -1 when the page has
// no place for it.
int byteOf(const CodePage& page, char32_t ch);

}  // namespace karv::platform
