#include "purger/notice.h"

#include <algorithm>
#include <cstring>

#include "common/format.h"
#include "common/timeservice.h"

namespace karv::purger {
namespace {

constexpr size_t kLongestTitle = 90;
constexpr size_t kNone = std::string_view::npos;

// One line of a NUL-terminated text: it ends at its first CR or LF, and the next line starts
// after the later of the first CR and the first LF.
struct Line {
  std::string_view text;  // the line without its end
  bool hasNext = false;
  size_t next = 0;  // where the following line starts, relative to the string split
};

Line splitLine(std::string_view s) {
  Line line;
  size_t cr = s.find('\r');
  size_t lf = s.find('\n');
  if (cr == kNone && lf == kNone) {
    line.text = s;
    return line;
  }
  line.text = s.substr(0, std::min(cr, lf));
  line.hasNext = true;
  size_t later = cr == kNone ? lf : lf == kNone ? cr : std::max(cr, lf);
  line.next = later + 1;
  return line;
}

// The NUL-terminated string that starts at offset, never past the end of the body.
std::string_view stringAt(const uint8_t* body, size_t length, size_t offset) {
  if (offset >= length) return {};
  const char* start = reinterpret_cast<const char*>(body) + offset;
  const void* nul = std::memchr(start, 0, length - offset);
  size_t n =
      nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - start) : length - offset;
  return std::string_view(start, n);
}

// Where the text is cut so that it keeps its first lineLimit + 1 lines: at its
// (lineLimit + 1)-th line feed counted from the second character on; npos when it is not.
size_t lineLimitCut(std::string_view text, unsigned lineLimit) {
  if (lineLimit == 0) return kNone;
  unsigned seen = 0;
  for (size_t at = text.find('\n', 1); at != kNone; at = text.find('\n', at + 1)) {
    if (++seen == lineLimit + 1) return at;
  }
  return kNone;
}

// Length of the control lines (byte 4 ...) at the start of text.
size_t controlPartLength(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && text[start] == 4) {
    std::string_view rest = text.substr(start);
    size_t lf = rest.find('\n');
    size_t cr = rest.find('\r');
    if (lf == kNone && cr == kNone) {
      start += 1;
    } else {
      size_t later = lf == kNone ? cr : cr == kNone ? lf : std::max(lf, cr);
      start += later + 1;
    }
  }
  return start;
}

}  // namespace

std::string autopurgerLines(const PurgeSettings& settings, uint32_t date) {
  return format("%s @%u%s\r\n%s\r\n", kAutopurgerName, settings.ownNode,
                settings.networkSuffix.c_str(), time_text_local(date));
}

bool buildNotice(const ReturnedPacket& returned, const PurgeSettings& settings,
                 PacketHeader& header, std::string& body) {
  const uint8_t* data = returned.body;
  size_t length = returned.length;

  std::string_view title = stringAt(data, length, 0);
  if (title == kNoticeTitle) return false;  // a notice is never answered by a notice
  if (title.size() > kLongestTitle) return false;

  size_t senderStart = title.size() + 1;
  std::string_view senderText = stringAt(data, length, senderStart);
  Line sender = splitLine(senderText);
  if (!sender.hasNext) return false;  // no date line

  title = title.substr(0, std::min(title.find('\r'), title.find('\n')));

  size_t dateStart = senderStart + sender.next;
  Line date = splitLine(stringAt(data, length, dateStart));
  std::string_view text;
  if (date.hasNext) text = stringAt(data, length, dateStart + date.next);

  std::string quotedHeader =
      format(" \rSubj:  %.72s\r\nTo  :  %s%s\r\nDate:  %s\r\nType:  %s\r\n\r\n",
             std::string(title).c_str(), std::string(returned.toText).c_str(),
             std::string(returned.destinations).c_str(), std::string(date.text).c_str(),
             std::string(returned.typeText).c_str());
  std::string built;
  std::string_view senderLines = returned.senderLines;
  if (senderLines.empty()) {
    built = autopurgerLines(settings, returned.header.date);
    senderLines = built;
  }

  // The text as quoted: cut after the line limit and ended by the trailer when it is longer.
  std::string cut;
  std::string_view limited = text;
  if (size_t at = lineLimitCut(text, settings.lineLimit); at != kNone) {
    cut.reserve(at + kTruncationTrailer.size());
    cut.append(text.substr(0, at)).append(kTruncationTrailer);
    limited = cut;
  }
  size_t control = controlPartLength(limited);
  std::string_view controlPart = limited.substr(0, control);
  std::string_view quotedText = limited.substr(control);

  header = returned.header;
  header.list_len = 0;
  header.from_node = settings.ownNode;
  header.from_user = 1;
  header.main_type = header.to_user != 0 ? MainType::Mail : MainType::MailByName;

  body.clear();
  body.reserve(sender.text.size() + kNoticeTitle.size() + senderLines.size() +
               settings.traceLine.size() + quotedHeader.size() + limited.size() + 3);
  if (header.main_type == MainType::MailByName) {
    body.append(sender.text);  // names the addressee
    body.push_back('\0');
  }
  body.append(kNoticeTitle);
  body.push_back('\0');
  body.append(senderLines);
  body.append(settings.traceLine);
  body.append(controlPart);
  body.append(quotedHeader);
  body.append(quotedText);
  body.push_back('\0');
  header.length = static_cast<uint32_t>(body.size());
  return true;
}

}  // namespace karv::purger
