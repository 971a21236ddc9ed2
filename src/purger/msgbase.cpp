#include "purger/msgbase.h"

#include <cctype>
#include <cstring>

#include "common/filenames.h"
#include "common/format.h"
#include "common/records.h"
#include "platform/dospath.h"
#include "platform/file.h"
#include "purger/settings.h"

namespace karv::purger {
namespace {

constexpr size_t kLongestLine = 160;
constexpr unsigned kLastSeriesFile = 999;

bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::vector<std::string_view> tokens(std::string_view line) {
  std::vector<std::string_view> result;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSeparator(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !isSeparator(line[i])) ++i;
    if (i > start) result.push_back(line.substr(start, i - start));
  }
  return result;
}

enum class ListFile { NamedList, AllList, Extra, Plain };

// Searches one list file. Returns false when the file does not exist; otherwise *host is
// set when a line matches. A matching line without its host token does not count.
bool searchFile(const std::string& dosPath, ListFile kind, std::string_view key,
                std::optional<uint16_t>* host) {
  platform::File file;
  if (!file.open(dosPath, platform::Mode::Read, /*text=*/true)) return false;
  char line[kLongestLine + 1];  // a longer line is cut after kLongestLine characters
  bool continuation = false;    // the rest of an over-long line is not a line of its own
  for (;;) {
    std::memset(line, 0, sizeof line);
    if (!file.readLine(line, sizeof line)) break;
    std::string_view text(line);  // a NUL byte ends the text, not the line
    bool whole = std::memchr(line, '\n', sizeof line) != nullptr;
    bool skip = continuation;
    continuation = !whole;
    if (skip) continue;
    if (kind == ListFile::Extra && (text.empty() || text[0] != '$')) continue;
    std::vector<std::string_view> words = tokens(text);
    size_t first = kind == ListFile::Extra ? 1 : 0;  // "$" lines lose their first word
    size_t hostAt = first + (kind == ListFile::NamedList ? 2 : 1);
    if (words.size() <= first || !platform::equalsIgnoreCase(words[first], key)) continue;
    if (words.size() <= hostAt) continue;
    *host = static_cast<uint16_t>(leadingNumber(words[hostAt]));
    return true;
  }
  return true;
}

// The key names a file of its own only when it is a plain name: a post from the network
// must not be able to point the lookup at another directory.
bool isPlainName(std::string_view key) {
  return key.find_first_of("\\/:") == std::string_view::npos;
}

}  // namespace

std::optional<uint16_t> MessageBaseLookup::find(std::string_view key) {
  std::string upper(key);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto it = known_.find(upper);
  if (it != known_.end()) return it->second;
  std::optional<uint16_t> host = search(key);
  known_.emplace(std::move(upper), host);
  return host;
}

std::optional<uint16_t> MessageBaseLookup::search(std::string_view key) const {
  std::optional<uint16_t> host;
  if (isPlainName(key) &&
      searchFile(hostListPath(networkDirectory_, key), ListFile::NamedList, key, &host) && host) {
    return host;
  }
  if (searchFile(allHostsPath(networkDirectory_), ListFile::AllList, key, &host) && host) {
    return host;
  }
  if (searchFile(extraHostsPath(dataDirectory_), ListFile::Extra, key, &host) && host) {
    return host;
  }
  if (searchFile(messageBaseListPath(networkDirectory_), ListFile::Plain, key, &host) && host) {
    return host;
  }
  for (unsigned n = 0; n <= kLastSeriesFile; ++n) {
    bool exists =
        searchFile(messageBaseListPath(networkDirectory_, n), ListFile::Plain, key, &host);
    if (host) return host;
    if (!exists && n > 0) break;  // the series ends at its first gap; SUBS.0 may be missing
  }
  return host;
}

std::vector<MessageBaseNotice> buildMessageBaseNotices(const UndeliveredPost& post,
                                                       MessageBaseLookup& lookup) {
  size_t nameLength = 0;
  while (nameLength < post.length && post.body[nameLength] != 0) ++nameLength;
  std::string_view name(reinterpret_cast<const char*>(post.body), nameLength);

  std::string_view key = name;
  if (key.empty()) {
    size_t slash = post.typeText.find('/');
    key = slash == std::string_view::npos ? std::string_view() : post.typeText.substr(slash + 1);
  }

  MessageBaseNotice notice;
  notice.header = post.header;
  notice.header.from_node = post.firstDestination;
  notice.header.from_user = 0;
  notice.header.main_type = MainType::MessageBaseNotice;
  notice.header.length = static_cast<uint32_t>(nameLength + 1);
  notice.header.list_len = 0;
  notice.header.method = 0;
  notice.body.assign(name);
  notice.body.push_back('\0');
  if (notice.header.to_user != 0) {
    if (std::optional<uint16_t> host = lookup.find(key)) notice.header.to_node = *host;
  }

  size_t copies = post.header.list_len > 1 ? post.header.list_len : 1;
  std::vector<MessageBaseNotice> result;
  for (size_t i = 0; i < copies; ++i) {
    if (notice.header.to_node != notice.header.from_node) result.push_back(notice);
    if (i + 1 < copies) notice.header.from_node = post.list[i + 1];
  }
  return result;
}

}  // namespace karv::purger
