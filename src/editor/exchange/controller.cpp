#include "editor/exchange/controller.h"

#include <string>

#include "common/filenames.h"
#include "common/format.h"
#include "common/packet.h"
#include "common/records.h"
#include "editor/core/console.h"
#include "editor/core/console_ops.h"
#include "editor/core/files.h"
#include "editor/core/state.h"
#include "editor/exchange/send.h"
#include "platform/file.h"

namespace karv::editor {
namespace {

constexpr unsigned kMailNameLimit = 80;
// Three characters hold ALL, DAT or a number up to 999, so the number always fits the 16-bit minor
// type.
constexpr unsigned kAreaChoiceLimit = 3;
// Inclusive, as is the next limit: the loops run 1000 and 256 times. This one also bounds the
// numbered SUBS files.
constexpr unsigned kLastRegionFile = 999;
constexpr unsigned kLastNumberedFile = 255;

struct Menu {
  EditorState& state;
  unsigned net;
  uint16_t to;
  std::string dir;

  void send(const std::string& path, uint16_t mainType, uint16_t minorType) const {
    sendFile(state, net, to, path, mainType, minorType);
  }
  void request(uint16_t mainType, uint16_t minorType) const {
    sendPacket(state, net, to, std::string(), mainType, minorType, true);
  }
};

std::string askAreaChoice(EditorState& state) {
  state.out().write("Area Code File (ALL,DAT,###)? ");
  return readLine(state, kAreaChoiceLimit, true, false);
}

void sendRegions(const Menu& menu) {
  std::string choice = askAreaChoice(menu.state);
  if (choice == "DAT" || choice == "ALL") {
    menu.send(regionInfoIndexPath(), MainType::NetworkFile, NetworkFileKind::RegionIndex);
    if (choice == "DAT") return;
    for (unsigned n = 0; n <= kLastRegionFile; ++n) {
      menu.send(regionInfoPath(n), MainType::ExtendedRegions, static_cast<uint16_t>(n));
    }
    return;
  }
  auto n = static_cast<uint16_t>(leadingNumber(choice));
  menu.send(regionInfoPath(n), MainType::ExtendedRegions, n);
}

void requestRegions(const Menu& menu) {
  std::string choice = askAreaChoice(menu.state);
  if (choice == "DAT") {
    menu.request(MainType::NetworkFile, NetworkFileKind::RegionIndex);
    return;
  }
  if (choice == "ALL") {
    menu.state.out().write("Send Unknown Area Codes (Y/N)? ");
    bool every = askYesNo(menu.state, 0) == YesNoAnswer::Yes;
    menu.request(MainType::NetworkFile, NetworkFileKind::RegionIndex);
    for (unsigned n = 0; n <= kLastRegionFile; ++n) {
      if (every || fileExists(regionInfoPath(n))) {
        menu.request(MainType::ExtendedRegions, static_cast<uint16_t>(n));
      }
    }
    return;
  }
  menu.request(MainType::ExtendedRegions, static_cast<uint16_t>(leadingNumber(choice)));
}

void act(const Menu& menu, char key) {
  switch (key) {
    case 'L':
      menu.send(networkListPath(menu.dir), MainType::NetworkFile, NetworkFileKind::NetworkList);
      break;
    case 'M': {
      menu.state.out().write("Mail File? ");
      std::string name = readLine(menu.state, kMailNameLimit, true, false);
      menu.send(name, MainType::NetworkFile, NetworkFileKind::MailFile);
      break;
    }
    case 'N':
      menu.send(newsPath(menu.dir), MainType::NetworkFile, NetworkFileKind::News);
      for (unsigned n = 0; n <= kLastNumberedFile; ++n) {
        menu.send(numberedNewsPath(menu.dir, n), MainType::NetworkFile,
                  NetworkFileKind::NumberedNews);
      }
      break;
    case 'P': {
      menu.request(MainType::MessageBaseListRequest, 0);
      platform::File subs;
      if (subs.open(messageBaseInfoPath(menu.dir), platform::Mode::Write)) subs.close();
      break;
    }
    case 'R':
      sendRegions(menu);
      break;
    case 'S':
      menu.send(messageBaseListPath(menu.dir), MainType::NetworkFile,
                NetworkFileKind::MessageBaseList);
      menu.send(categoriesPath(menu.dir), MainType::NetworkFile, NetworkFileKind::Categories);
      for (unsigned n = 0; n <= kLastRegionFile; ++n) {
        menu.send(messageBaseListPath(menu.dir, n), MainType::MessageBaseListUpdate,
                  static_cast<uint16_t>(n));
      }
      break;
    case 'T':
      menu.request(MainType::Directive, Directive::ReportRequest);
      break;
    case 'U':
      menu.send(nodeListPath(menu.dir), MainType::NetworkFile, NetworkFileKind::NodeList);
      menu.send(connectionListPath(menu.dir), MainType::NetworkFile,
                NetworkFileKind::ConnectionList);
      menu.send(feedbackHeaderPath(menu.dir), MainType::NetworkFile,
                NetworkFileKind::FeedbackHeader);
      for (unsigned n = 0; n <= kLastNumberedFile; ++n) {
        menu.send(nodeRegionPath(menu.dir, n), MainType::NetworkUpdate, static_cast<uint16_t>(n));
        menu.send(connectionRegionPath(menu.dir, n), MainType::RegionConnections,
                  static_cast<uint16_t>(n));
      }
      break;
    case 'V':
      menu.request(MainType::Directive, Directive::VersionRequest);
      break;
    case 'X':
      requestRegions(menu);
      break;
    default:
      break;
  }
}

}  // namespace

void controllerMenu(EditorState& state, unsigned net) {
  // Drops a method picked with "C" on an earlier visit; a new choice holds for the sends that
  // follow in this one.
  state.currentMethod = state.settings.defaultMethod;
  const std::string name = state.record(net).name();
  for (;;) {
    showHelp(state, 8);
    state.out().write("MERIDOX Command :");
    char key = readKey(state);
    // Handled before the node prompt because it concerns no node.
    if (key == 'C') {
      state.out().print("Current Method: %u\nDefault Method: %u\n\n", unsigned{state.currentMethod},
                        unsigned{state.settings.defaultMethod});
      state.out().print("%s Method: ", name.c_str());
      uint32_t method = 0;
      if (readNumber(state, 0, 65535, method) != 0)
        state.currentMethod = static_cast<uint16_t>(method);
      continue;
    }
    if (key == 'Q') return;
    // Any letter passes, so one without a command still asks for a node number before act()
    // ignores it.
    if (key < 'A' || key > 'Z') continue;
    state.out().print("%s Node #: ", name.c_str());
    uint32_t to = 0;
    // The result, not the value, tells whether a number was typed, because 0 lies within the
    // accepted range.
    if (readNumber(state, 0, 65535, to) == 0) continue;
    act(Menu{state, net, static_cast<uint16_t>(to), state.record(net).directory()}, key);
  }
}

}  // namespace karv::editor
