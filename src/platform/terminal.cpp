#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"

namespace karv::platform {

bool stdoutIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

bool stdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

TerminalSize terminalSize() {
  TerminalSize size;
  struct winsize w {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_row > 0 && w.ws_col > 0) {
    size.rows = w.ws_row;
    size.columns = w.ws_col;
  }
  return size;
}

namespace {

bool hasVisibleText(const std::string& line) {
  return line.find_first_not_of(" \t") != std::string::npos;
}

// The line cut to at most columns characters (a UTF-8 character is one).
std::string cutToWidth(const std::string& line, int columns) {
  int used = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    bool starts = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    if (starts && ++used > columns) return line.substr(0, i);
  }
  return line;
}

std::string moveTo(int row) {
  char text[24];
  std::snprintf(text, sizeof text, "\x1b[%d;1H", row);
  return text;
}

}  // namespace

void TerminalText::endLine(std::string& out) {
  // A line ended by a carriage return before its line feed was a progress line, meant to be
  // written over.
  if (!onKeyLine_ && !afterReturn_ && hasVisibleText(line_)) {
    messages_.push_back(line_);
    if (messages_.size() > kCarriedLines) messages_.pop_front();
  }
  onKeyLine_ = false;
  line_.clear();
  if (row_ == 0) return;
  if (row_ < size_.rows) ++row_;
  column_ = 0;
  if (carriedFrom_ > 0 && row_ >= carriedFrom_) {
    // The screen reaches a row that holds a carried message: clear it before writing on it.
    out.append("\x1b[K");
    if (row_ >= carriedTo_) carriedFrom_ = carriedTo_ = 0;
  }
}

void TerminalText::clearScreen(std::string& out) {
  // A line cut off by the clear is a message too, unless it was a progress line.
  if (!onKeyLine_ && !afterReturn_ && hasVisibleText(line_)) {
    messages_.push_back(line_);
    if (messages_.size() > kCarriedLines) messages_.pop_front();
  }
  onKeyLine_ = false;
  line_.clear();
  out.append("\x1b[H\x1b[2J");
  size_ = sizeSource_();
  row_ = 1;
  column_ = 0;
  carriedFrom_ = carriedTo_ = 0;
  size_t room = static_cast<size_t>(std::max(size_.rows / 3, 0));
  size_t n = std::min({messages_.size(), kCarriedLines, room});
  if (n > 0 && size_.rows >= 4) {
    int first = size_.rows - static_cast<int>(n) + 1;
    for (size_t k = 0; k < n; ++k) {
      out += moveTo(first + static_cast<int>(k));
      out += cutToWidth(messages_[messages_.size() - n + k], size_.columns - 1);
    }
    out.append("\x1b[H");
    carriedFrom_ = first;
    carriedTo_ = size_.rows;
  }
  messages_.clear();
}

std::string TerminalText::keyRead() {
  std::string out;
  if (carriedFrom_ > 0) {
    // Rows the screen has not reached still show their message: blank them, and put the
    // cursor back where the prompt left it.
    int from = std::max(carriedFrom_, row_ + 1);
    if (from <= carriedTo_) {
      out = "\x1b" "7";
      for (int r = from; r <= carriedTo_; ++r) out += moveTo(r) + "\x1b[2K";
      out += "\x1b" "8";
    }
    carriedFrom_ = carriedTo_ = 0;
  }
  messages_.clear();
  line_.clear();
  onKeyLine_ = true;
  return out;
}

std::string TerminalText::filter(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  const CodePage* page = screenCodePage();
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\r':
        out.push_back('\r');
        afterReturn_ = true;
        column_ = 0;
        continue;
      case '\n':
        out.push_back('\n');
        endLine(out);
        afterReturn_ = false;
        lineHasText_ = false;
        continue;
      case '\a':
        out.push_back(ch);
        continue;
      case '\b':
        out.push_back(ch);
        if (column_ > 0) --column_;
        continue;
      case '\f':
        // A form feed clears the screen: the cursor goes home and the screen is erased.
        clearScreen(out);
        afterReturn_ = false;
        lineHasText_ = false;
        continue;
      default:
        break;
    }
    // Over an empty line there is nothing to clear.
    if (afterReturn_ && lineHasText_) out.append("\x1b[K");
    if (afterReturn_) line_.clear();  // the line is written over
    afterReturn_ = false;
    size_t shownFrom = out.size();
    int width = 1;
    if (c < 0x20 && c != '\t') {
      out.push_back('^');
      out.push_back(static_cast<char>(c + 0x40));
      width = 2;
    } else if (c == 0x7f) {
      out.append("^?");
      width = 2;
    } else if (c >= 0x80 && page != nullptr) {
      appendUtf8(out, page->high[c - 0x80]);
    } else {
      out.push_back(ch);
    }
    line_.append(out, shownFrom, std::string::npos);
    lineHasText_ = true;
    column_ = c == '\t' ? (column_ / 8 + 1) * 8 : column_ + width;
    if (row_ > 0 && column_ > size_.columns) {
      // The terminal wraps the line onto the next row.
      column_ -= size_.columns;
      if (row_ < size_.rows) ++row_;
    }
  }
  return out;
}

std::string TerminalText::finish() {
  if (!lineHasText_) return {};
  lineHasText_ = false;
  afterReturn_ = false;
  return "\n";
}

}  // namespace karv::platform
