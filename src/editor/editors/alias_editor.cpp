/*
 * Runs the sysop's alias menu: a loop that shows the table's size, reads one key and lists, loads,
 * saves, sorts or clears the global alias table, or asks another node for alias data. The table is
 * shared by all networks; the network index serves the file reader and the requests. File names
 * typed at the prompt pass acceptTypedName before they are used.
 */
#include "editor/editors/alias_editor.h"

#include <string>

#include "common/filenames.h"
#include "common/packet.h"
#include "common/records.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/files.h"
#include "editor/core/state.h"
#include "editor/core/typed_name.h"
#include "editor/editors/alias_table.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

constexpr unsigned kHelpSection = 11;
constexpr unsigned kFileNameLimit = 80;

void listAliases(EditorState& state) {
  const AliasTable& table = aliasTable(state);
  std::string text;
  char line[64];
  for (size_t i = 0; i < table.records.size(); ++i) {
    const AliasRecord& r = table.at(i);
    // Only the numbers go through the fixed buffer, which they cannot fill, so n is the length
    // actually written. The network name is appended separately and is not cut.
    int n = std::snprintf(line, sizeof line, "%3u: [%03u]  @%u.", static_cast<unsigned>(i),
                          r.system, unsigned{r.node});
    text.append(line, static_cast<size_t>(n));
    text.append(r.networkName());
    text.push_back('\n');
    // Long lists go out in pieces of about 64 KB, which bounds the memory held; the write after
    // the loop sends the rest.
    if (text.size() >= (1 << 16)) {
      state.out().write(text);
      text.clear();
    }
  }
  state.out().write(text);
}

// Writes the sorted table to path, replacing the file whole; a file that cannot be created
// leaves the table as it was, and one that cannot be written stays as it was on disk. Either
// is shown naming the file.
void saveAliases(EditorState& state, const std::string& path) {
  platform::File file;
  if (!file.open(path, platform::Mode::Replace, true)) {
    state.noteFailedWrite();
    reportUnwritten(state, path, file.errorText());
    return;
  }
  std::string text;
  // Sorting reorders the table itself, so it waits until the file is open.
  sortAliases(state, &text);
  if (!file.write(text) || !file.close()) {
    // The reason is fetched before discard(), which works on the same file object.
    std::string reason = file.errorText();
    file.discard();
    state.noteFailedWrite();
    reportUnwritten(state, path, reason);
  }
}

// The file name typed at "Network Alias File: "; empty when none was typed or the name does
// not stay inside the BBS's tree (refused with a message).
std::string askFileName(EditorState& state) {
  state.out().write("Network Alias File: ");
  std::string name = readLine(state, kFileNameLimit, true, false);
  return acceptTypedName(state, name) ? name : std::string();
}

void request(EditorState& state, unsigned net, uint16_t minorType) {
  std::string name(state.record(net).name());
  state.out().print("%s Node #: ", name.c_str());
  uint32_t node = 0;
  // A result of 0 ends the request with nothing sent. The upper limit of 65535 makes the cast to
  // uint16_t below lossless.
  if (readNumber(state, 0, 65535, node) == 0) return;
  // Calling an empty std::function would throw, so without a send service the request is skipped.
  // The body is empty: the main and minor types alone say what is wanted.
  if (state.services.send) {
    state.services.send(state, net, static_cast<uint16_t>(node), std::string(),
                        MainType::Directive, minorType, true);
  }
}

}  // namespace

void aliasEditor(EditorState& state, unsigned net) {
  // record() indexes the networks without a check of its own, so a bad index has to stop here.
  if (state.access != AccessLevel::Sysop || net >= state.networks.size()) return;
  const std::string defaultPath = aliasFilePath(state.configuration.dataDirectory());
  for (;;) {
    // Fetched again on every round because a command may free the table, and a reference kept from
    // before would then dangle.
    const AliasTable& table = aliasTable(state);
    state.out().print("\n%u Entries, %u Systems\n\nAlias Command: ", table.entries(),
                      table.systems);
    switch (readKey(state)) {
      case '\t':
        listAliases(state);
        break;
      case 'L':
        readListFile(state, net, ListKind::Alias, defaultPath, ListFileId::loose(), false,
                     BaseMode);
        break;
      case 'R': {
        std::string path = askFileName(state);
        if (!path.empty())
          readListFile(state, net, ListKind::Alias, path, ListFileId::loose(), false, BaseMode);
        break;
      }
      case 'S':
        saveAliases(state, defaultPath);
        break;
      case 'W': {
        std::string path = askFileName(state);
        if (!path.empty()) saveAliases(state, path);
        break;
      }
      case 'O':
        // With nullptr the table is sorted in memory only and no file text is produced.
        sortAliases(state, nullptr);
        break;
      case 'C':
      case 'P':
        clearAliases(state);
        break;
      case 'A':
        request(state, net, Directive::AliasFileRequest);
        break;
      case 'N':
        request(state, net, Directive::AliasListRequest);
        break;
      case '?':
        showHelp(state, kHelpSection);
        break;
      case 'Q':
        return;
      default:
        break;
    }
  }
}

}  // namespace karv::editor
