// Builds the demo BBS tree that scripts/demo.sh starts MERIDOX in: the BBS's records
// (CONFIG.DAT, DATA\STATUS.DAT, DATA\NETWORKS.DAT), two networks with their node, connection
// and callout lists, the REGIONS files, the help file TEXT\MERIDOX.MSG and MERIDOX.INI.
//
//   make_demo_bbs <directory>     writes the tree into <directory> (created when missing)
//
// The tree in the repository (demo/) is this program's output; regenerate it with
// `build/tools/make_demo_bbs demo` after changing the tables below. Text files are DOS text
// files (CR LF); every value is fixed, so two runs give the same bytes.
//
//   network 0  KARVNET   NETS\KARVNET\   40 nodes in whole-network lists (BBSLIST.NET,
//                                         CONNECT.NET); this BBS is node 4012; a node index
//                                         BBSDATA.IND and a DEAD.NET for CULDRAVE
//   network 1  CASCADE   NETS\CASCADE\   12 nodes in two regions with a region index
//                                         (BBSLIST.0, BBSLIST.1-2, CONNECT.0-2); this BBS
//                                         is node 12, the network coordinator
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/format.h"
#include "common/packet.h"
#include "common/records.h"
#include "common/version.h"
#include "demo_help.h"

namespace {

using karv::format;

// The time stamp of every list file and of the status record: Tue Apr 02 1996, 12:00 EST.
constexpr uint32_t kListTime = 828464400;

struct Node {
  uint16_t number;
  uint16_t area, exchange, line;
  uint32_t rate;
  const char* roles;  // role characters: & network, % group, ^ area coordinator, + server
  const char* flags;  // modem and other flag characters, in the node list's order
  uint8_t region;
  const char* name;
  const char* alias;
  int32_t registration;
  bool deleted;
};

struct Link {
  uint16_t a, b;
  int cents;  // the cost of each direction
  bool both;  // false: only a calls b
};

struct Callout {
  uint16_t number;
  const char* password;
  const char* options;  // option characters in the file's order: & ^ * ; + $ = - ~
  unsigned macro, forceDays, timesPerDay, everyDays, windowOpen, windowClose;
};

// KARVNET: one whole-network list without regions. Node 1 coordinates the network (and its
// one group); each area code has an area coordinator, and the hubs are servers.
const std::vector<Node> kKarvNodes = {
    {1, 312, 555, 1, 28800, "&%^+", "-", 0, "KARV Central", "CENTRAL", 10001, false},
    {17, 312, 555, 117, 14400, "", "$", 0, "Windy City Mail", "", 0, false},
    {23, 312, 555, 123, 9600, "", "!", 0, "Lakeshore Link", "", 0, false},
    {31, 312, 555, 131, 14400, "", "$", 0, "Prairie Schooner", "", 0, false},
    {45, 312, 555, 145, 2400, "", "", 0, "Loop Line BBS", "", 0, false},
    {1200, 212, 555, 100, 28800, "^+", "-", 0, "Empire Relay", "EMPIRE", 10452, false},
    {1214, 212, 555, 142, 14400, "", "$", 0, "Five Boroughs BBS", "", 0, false},
    {1227, 212, 555, 163, 9600, "", "!", 0, "Midtown Mail", "", 0, false},
    {1233, 212, 555, 181, 14400, "", "~", 0, "Hudson River Files", "", 0, false},
    {1240, 212, 555, 107, 14400, "", "$", 0, "Broadway Boards", "", 0, false},
    {1301, 617, 555, 101, 14400, "^", "$", 0, "Beacon Hill BBS", "BEACON", 0, false},
    {1318, 617, 555, 128, 9600, "", "!;", 0, "Harvard Square Online", "", 0, false},
    {1325, 617, 555, 150, 2400, "", "", 0, "Back Bay Exchange", "", 0, true},
    {1339, 617, 555, 139, 9600, "", "!", 0, "Charles River Relay", "", 0, false},
    {1402, 404, 555, 104, 14400, "^", "$", 0, "Peachtree Post", "PEACH", 0, false},
    {1419, 404, 555, 133, 9600, "", "!", 0, "Magnolia Mail", "", 0, false},
    {1436, 404, 555, 170, 14400, "", "/", 0, "Dixie Data Line", "", 0, false},
    {1447, 404, 555, 147, 14400, "", "<", 0, "Southern Cross BBS", "", 0, false},
    {2310, 713, 555, 100, 14400, "^+", "$", 0, "Bayou Hub", "BAYOU", 0, false},
    {2324, 713, 555, 140, 14400, "", "<", 0, "Space City BBS", "", 0, false},
    {2337, 713, 555, 175, 9600, "", "!", 0, "Gulf Coast Relay", "", 0, false},
    {2351, 713, 555, 199, 2400, "", "_", 0, "Galleria Online", "", 0, false},
    {2368, 713, 555, 168, 9600, "", "!", 0, "Astrodome Online", "", 0, false},
    {3001, 303, 555, 100, 14400, "^+", "$", 0, "Mile High Mail", "MILEHIGH", 0, false},
    {3015, 303, 555, 115, 9600, "", "!", 0, "Rocky Mountain Relay", "", 0, false},
    {3028, 303, 555, 128, 14400, "", "$", 0, "Front Range BBS", "", 0, false},
    {4001, 206, 555, 100, 28800, "^+", "-", 0, "Puget Sound Exchange", "PUGET", 10077, false},
    {4012, 206, 555, 142, 14400, "", "$?", 0, "Harbor Lights BBS", "HARBOR", 12345, false},
    {4020, 206, 555, 177, 9600, "", "!", 0, "Rain City Online", "", 0, false},
    {4033, 206, 555, 190, 14400, "", "<", 0, "Emerald Byte", "", 0, false},
    {4047, 206, 555, 123, 2400, "", "", 0, "Ferry Dock BBS", "", 0, false},
    {4058, 206, 555, 155, 9600, "", "!", 0, "Space Needle BBS", "", 0, false},
    {4105, 503, 555, 111, 14400, "^", "$", 0, "Rose Garden BBS", "ROSE", 0, false},
    {4118, 503, 555, 166, 9600, "", "!", 0, "Willamette Valley Link", "", 0, false},
    {4130, 503, 555, 188, 28800, "+", "-", 0, "Mt. Hood Relay", "", 0, false},
    {4144, 503, 555, 102, 14400, "", "$", 0, "Powell Street Stacks", "", 0, false},
    {4202, 415, 555, 102, 28800, "^", "-", 0, "Golden Gate Gateway", "GOLDEN", 0, false},
    {4215, 415, 555, 131, 14400, "", "|", 0, "Fog City Files", "", 0, false},
    {4229, 415, 555, 159, 9600, "", "!?", 0, "Bay Bridge BBS", "", 0, false},
    {4236, 415, 555, 180, 28800, "", "-", 0, "Cable Car Connection", "", 0, false},
};

// Local calls cost nothing; calls between cities and across the country cost more.
const std::vector<Link> kKarvLinks = {
    // The backbone between the group coordinators and the network coordinator.
    {1, 1200, 125, true},
    {1, 2310, 95, true},
    {1, 3001, 110, true},
    {1, 4001, 150, true},
    {1200, 4001, 195, true},
    {3001, 4001, 120, true},
    // Central: Chicago and Houston.
    {1, 17, 0, true},
    {1, 23, 0, true},
    {17, 31, 0, true},
    {1, 45, 0, true},
    {2310, 2324, 0, true},
    {2310, 2337, 0, true},
    {2310, 2351, 0, false},
    {2324, 2368, 0, true},
    // East: New York, Boston, Atlanta.
    {1200, 1214, 0, true},
    {1200, 1227, 0, true},
    {1214, 1233, 0, true},
    {1200, 1240, 0, true},
    {1200, 1301, 65, true},
    {1301, 1318, 0, true},
    {1301, 1339, 0, true},
    {1200, 1402, 85, true},
    {1402, 1419, 0, true},
    {1402, 1436, 0, true},
    {1419, 1447, 0, true},
    // Mountain: Denver.
    {3001, 3015, 0, true},
    {3001, 3028, 0, true},
    // Pacific: Seattle, Portland, San Francisco.
    {4001, 4012, 0, true},
    {4001, 4020, 0, true},
    {4001, 4033, 0, true},
    {4020, 4047, 0, true},
    {4012, 4058, 0, true},
    {4012, 4105, 45, true},
    {4001, 4105, 45, true},
    {4105, 4118, 0, true},
    {4105, 4130, 0, true},
    {4130, 4144, 0, true},
    {4001, 4202, 90, true},
    {4130, 4202, 70, true},
    {4202, 4215, 0, true},
    {4202, 4229, 0, true},
    {4215, 4236, 0, true},
};

// The own node's callout entries (node 4012 calls these).
const std::vector<Callout> kKarvCallouts = {
    {4001, "TIDEPOOL", "&+", 5, 3, 0, 0, 1, 5},
    {4058, "", "+", 0, 0, 2, 0, 0, 0},
    // "~": this link is not used as a first hop, so mail for 4105 goes through 4001.
    {4105, "ROSEBUD", "&^+~", 0, 7, 0, 1, 2, 4},
};

// CASCADE: a regional network kept in region files; region 1 west of the mountains, region 2
// east of them. This BBS (node 12) coordinates it.
const std::vector<Node> kCascadeNodes = {
    {12, 206, 555, 142, 14400, "&%^", "$", 1, "Harbor Lights BBS", "HARBOR", 12345, false},
    {14, 206, 555, 177, 9600, "", "!", 1, "Rain City Online", "", 0, false},
    {21, 206, 555, 190, 14400, "", "<", 1, "Emerald Byte", "", 0, false},
    {25, 360, 555, 110, 9600, "^", "!", 1, "Olympic Peninsula BBS", "OLYMPIC", 0, false},
    {33, 360, 555, 133, 2400, "", "", 1, "Whidbey Island Mail", "", 0, false},
    {38, 360, 555, 158, 14400, "", "$", 1, "Skagit Valley Link", "", 0, false},
    {51, 509, 555, 101, 14400, "%^+", "$", 2, "Inland Empire Hub", "INLAND", 0, false},
    {56, 509, 555, 122, 9600, "", "!", 2, "Palouse Online", "", 0, false},
    {63, 509, 555, 147, 14400, "", "$", 2, "Wenatchee Apple BBS", "", 0, false},
    {70, 509, 555, 169, 9600, "", "", 2, "Spokane Falls Files", "", 0, false},
    {77, 208, 555, 112, 9600, "^", "!", 2, "Panhandle Post", "", 0, false},
    {84, 208, 555, 144, 2400, "", "", 2, "Lake Country Connect", "", 0, false},
};

const std::vector<Link> kCascadeLinks = {
    {12, 14, 0, true}, {12, 21, 0, true},  {12, 25, 40, true}, {25, 33, 0, true},
    {25, 38, 0, true}, {12, 51, 85, true}, {51, 56, 0, true},  {51, 63, 30, true},
    {51, 70, 0, true}, {51, 77, 55, true}, {77, 84, 0, true},
};

const std::vector<Callout> kCascadeCallouts = {
    {14, "", "+", 0, 0, 0, 0, 0, 0},
    {21, "", "+", 0, 0, 0, 0, 0, 0},
    {25, "SALMON", "&+", 3, 2, 0, 0, 1, 6},
    {51, "WHEATFIELD", "&^+", 4, 3, 0, 0, 2, 5},
};

// Area codes and exchanges with the names the status screen and the node display show.
const char* const kRegionsDat =
    "Washington\n206\n360\n509\n"
    "Oregon\n503\n"
    "California\n415\n"
    "Idaho\n208\n"
    "Colorado\n303\n"
    "Illinois\n312\n"
    "Texas\n713\n"
    "Georgia\n404\n"
    "Massachusetts\n617\n"
    "New York\n212\n";
const std::map<std::string, std::string> kExchangeFiles = {
    {"206", "Seattle\n555\n556\nBellevue\n557\n"},
    {"212", "Manhattan\n555\n"},
    {"503", "Portland\n555\n"},
    {"509", "Spokane\n555\n"},
};

const char* const kSettings =
    "; MERIDOX installation settings of the demo BBS.\n"
    "; options: ShowNetworksAtStart shows the network table when MERIDOX starts.\n"
    "options = ShowNetworksAtStart\n"
    "defaultMethod = 0\n"
    "memoryLimit = 0\n";

std::filesystem::path gRoot;

void writeFile(const std::string& rel, std::string_view bytes) {
  std::filesystem::path path = gRoot / rel;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_demo_bbs: cannot write %s\n", path.string().c_str());
    std::exit(1);
  }
}

// A DOS text file: every LF is stored as CR LF.
void writeText(const std::string& rel, std::string_view text) {
  std::string dos;
  for (char c : text) {
    if (c == '\n') dos.push_back('\r');
    dos.push_back(c);
  }
  writeFile(rel, dos);
}

void writeBytes(const std::string& rel, const std::vector<uint8_t>& bytes) {
  writeFile(rel, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The node list line as the editor writes it.
std::string nodeLine(const Node& n, bool wholeNetwork) {
  std::string roles;
  if (n.deleted) roles += '.';
  for (char c : std::string_view("&%^+")) {
    if (std::string_view(n.roles).find(c) != std::string_view::npos) roles += c;
  }
  std::string field;
  if (*n.alias != '\0') field += format("'%-.8s' ", n.alias);
  if (n.registration > 9999 || n.registration < -100 || n.registration == 1) {
    field += format("[%05ld] ", static_cast<long>(n.registration));
  }
  if (wholeNetwork && n.region != 0) field += format(":%u ", unsigned{n.region});
  field += n.flags;
  return format("@%-6u%-2s*%03u-%03u-%04u #%-7lu%-15s\"%s\"\n", unsigned{n.number}, roles.c_str(),
                unsigned{n.area}, unsigned{n.exchange}, unsigned{n.line},
                static_cast<unsigned long>(n.rate), field.c_str(), n.name);
}

// region 0: the whole-network form; 1-255: that region's file.
std::string nodeList(const std::vector<Node>& nodes, unsigned region) {
  std::string text = format("~%lu\n", static_cast<unsigned long>(kListTime));
  std::map<uint16_t, const Node*> sorted;
  for (const Node& n : nodes) sorted[n.number] = &n;
  int group = -1;
  for (const auto& [number, n] : sorted) {
    if (region != 0 && (n->region != region || n->deleted)) continue;
    if (number / 50 != group) text += "\n";
    group = number / 50;
    text += nodeLine(*n, region == 0);
  }
  return text;
}

struct Connections {
  std::map<uint16_t, std::map<uint16_t, int>> from;  // source -> target -> cents
};

Connections connections(const std::vector<Link>& links) {
  Connections c;
  for (const Link& l : links) {
    c.from[l.a][l.b] = l.cents;
    if (l.both) c.from[l.b][l.a] = l.cents;
  }
  return c;
}

const Node* findNode(const std::vector<Node>& nodes, uint16_t number) {
  for (const Node& n : nodes) {
    if (n.number == number) return &n;
  }
  return nullptr;
}

// selector 256: the whole-network file; 0: between regions; 1-255: inside that region.
std::string connectionList(const std::vector<Node>& nodes, const Connections& c,
                           unsigned selector) {
  std::string text = format("~%lu\n", static_cast<unsigned long>(kListTime));
  int group = -1;
  for (const auto& [source, targets] : c.from) {
    const Node* s = findNode(nodes, source);
    if (s == nullptr || s->deleted) continue;
    if (selector >= 1 && selector <= 255 && s->region != selector) continue;
    std::string header = format("@%-7u", unsigned{source});
    if (source / 50 != group) header = "\n" + header;
    unsigned units = 0;
    bool written = false;
    for (const auto& [target, cents] : targets) {
      const Node* t = findNode(nodes, target);
      if (t == nullptr || t->deleted) continue;
      if (selector == 0 && t->region == s->region) continue;
      if (selector >= 1 && selector <= 255 && t->region != s->region) continue;
      text += !written ? header : (units != 0 ? std::string(" ") : std::string("\n\t"));
      if (cents != 0 || selector == 256) {
        text += format("%5u=%d.%02d", unsigned{target}, cents / 100, cents % 100);
        units += 2;
      } else {
        text += format("%5u", unsigned{target});
        units += 1;
      }
      if (units >= 12) units = 0;
      group = source / 50;
      written = true;
    }
    if (written) text += "\n";
  }
  return text;
}

std::string calloutFile(const std::vector<Callout>& callouts) {
  std::string text;
  std::map<uint16_t, const Callout*> sorted;
  for (const Callout& c : callouts) sorted[c.number] = &c;
  for (const auto& [number, c] : sorted) {
    if (*c->password != '\0') {
      text += format("@%-6u\"%s\" %-5s", unsigned{number}, c->password, c->options);
    } else {
      text += format("@%-6u%-5s", unsigned{number}, c->options);
    }
    if (c->macro != 0) text += format(" %%%-2u", c->macro);
    if (c->forceDays != 0) text += format(" /%-2u", c->forceDays);
    if (c->timesPerDay != 0) text += format(" !%-2u", c->timesPerDay);
    if (c->everyDays != 0) text += format(" #%-2u", c->everyDays);
    if (c->windowOpen != 0) text += format(" (%-2u", c->windowOpen);
    if (c->windowClose != 0 && c->windowClose <= 23) text += format(" )%-2u", c->windowClose);
    text += "\n";
  }
  return text;
}

void writeKarvnet() {
  const std::string dir = "NETS/KARVNET/";
  writeText(dir + "BBSLIST.NET", nodeList(kKarvNodes, 0));
  writeText(dir + "CONNECT.NET", connectionList(kKarvNodes, connections(kKarvLinks), 256));
  writeText(dir + "CALLOUT.NET", calloutFile(kKarvCallouts));
  // The subscriber list of message base 5, as another program left it: out of order, one
  // node twice and one (9999) that is not in the node list.
  writeText(dir + "N5.NET", "4105\n4001\n1200\n4105\n9999\n");
}

// A packet of DEAD.NET: the header, then the body.
std::string packet(uint16_t mainType, uint16_t minorType, uint16_t fromNode, uint16_t fromUser,
                   uint16_t toNode, uint16_t toUser, uint32_t date, const std::string& body) {
  karv::PacketHeader h;
  h.main_type = mainType;
  h.minor_type = minorType;
  h.from_node = fromNode;
  h.from_user = fromUser;
  h.to_node = toNode;
  h.to_user = toUser;
  h.date = date;
  h.length = static_cast<uint32_t>(body.size());
  uint8_t bytes[karv::PacketHeader::kSize];
  h.encode(bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes) + body;
}

// A message body: title NUL, sender line, date line, text, NUL.
std::string message(const std::string& title, const std::string& sender, const std::string& date,
                    const std::string& text) {
  return title + '\0' + sender + "\r\n" + date + "\r\n" + text + '\0';
}

// What CULDRAVE needs to show its work on KARVNET: the node index BBSDATA.IND that MERIDOX's
// "!" writes (every node not deleted and with a phone, ascending), and a DEAD.NET of packets
// the network software could not deliver: two mails and a node-list update directive become
// notices to their senders; the packet from a node that is not in the node index is dropped.
void writeDeadMail() {
  const std::string dir = "NETS/KARVNET/";
  std::vector<uint16_t> known;
  for (const Node& n : kKarvNodes) {
    if (!n.deleted && n.area != 0) known.push_back(n.number);
  }
  std::sort(known.begin(), known.end());
  std::vector<uint8_t> index;
  for (uint16_t n : known) {
    index.push_back(static_cast<uint8_t>(n & 0xff));
    index.push_back(static_cast<uint8_t>(n >> 8));
  }
  writeBytes(dir + "BBSDATA.IND", index);

  const uint32_t day = 86400;
  std::string dead;
  dead += packet(2, 0, 4105, 7, 4999, 3, kListTime - 2 * day,
                 message("Swap meet on Saturday", "Dana Whitfield #7 @4105",
                         "Sun Mar 31 10:15:00 1996 EST",
                         "Are you bringing the 9600 modems? I can take two.\r\n"));
  dead += packet(7, 0, 1, 1, 4777, 0, kListTime - day,
                 std::string("SYSOP") + '\0' +
                     message("Welcome to KARVNET", "KARV Central #1 @1",
                             "Mon Apr 01 09:00:00 1996 EST",
                             "Your node is listed from the next update on.\r\n"));
  dead += packet(8, 0, 4001, 0, 4888, 0, kListTime - day, "@4888 update\r\n");
  dead += packet(2, 0, 9999, 5, 4012, 1, kListTime - day,
                 message("Hello", "Stranger #5 @9999", "Mon Apr 01 08:00:00 1996 EST",
                         "A node this system does not know.\r\n"));
  writeFile(dir + "DEAD.NET", dead);
}

void writeCascade() {
  const std::string dir = "NETS/CASCADE/";
  Connections c = connections(kCascadeLinks);
  std::set<unsigned> regions;
  for (const Node& n : kCascadeNodes) regions.insert(n.region);
  std::string index = format("~%lu\n:CASCADE \n", static_cast<unsigned long>(kListTime));
  for (unsigned r : regions) {
    writeText(dir + format("BBSLIST.%u", r), nodeList(kCascadeNodes, r));
    writeText(dir + format("CONNECT.%u", r), connectionList(kCascadeNodes, c, r));
    index += format("%u\n", r);
  }
  writeText(dir + "BBSLIST.0", index);
  writeText(dir + "CONNECT.0", connectionList(kCascadeNodes, c, 0));
  writeText(dir + "CALLOUT.NET", calloutFile(kCascadeCallouts));
}

void writeRecords() {
  karv::ConfigRecord config;
  config.setSystemPassword("LIGHTHOUSE");
  config.setTextDirectory("TEXT\\");
  config.setDataDirectory("DATA\\");
  config.setTempDirectory("TEMP\\");
  config.setSystemName("Harbor Lights BBS");
  config.setSystemPhone("206-555-0142");
  config.setSysopName("Morgan Reyes");
  config.setOwnNodeNumber(4012);
  config.setWindowOpens(90);    // 01:30
  config.setWindowCloses(330);  // 05:30
  writeBytes("CONFIG.DAT", config.recordBytes());

  karv::StatusRecord status;
  status.setEditorVersion(static_cast<uint16_t>(karv::kVersionNumber));
  status.setBbsVersion(720);
  status.setNetVersion(34);
  status.setConnectionBias(0.25f);
  status.setConnectUpdateTime(kListTime);
  status.setNodeListUpdateTime(kListTime);
  status.setDiskSpaceRatio(4.0f);
  writeBytes("DATA/STATUS.DAT", status.image());

  std::vector<uint8_t> networks;
  auto add = [&](const char* name, const char* directory, uint16_t node) {
    karv::NetworkRecord record;
    record.setType(0);
    record.setName(name);
    record.setDirectory(directory);
    record.setNodeNumber(node);
    networks.insert(networks.end(), record.image().begin(), record.image().end());
  };
  add("KARVNET", "NETS\\KARVNET\\", 4012);
  add("CASCADE", "NETS\\CASCADE\\", 12);
  writeBytes("DATA/NETWORKS.DAT", networks);
  // This BBS's addresses in its two networks, one spelled in lower case.
  writeText("DATA/ALIASES.NET", "@4012.KARVNET @12.cascade\n");
}

void writeRegions() {
  writeText("REGIONS/REGIONS.DAT", kRegionsDat);
  for (const auto& [area, text] : kExchangeFiles) writeText("REGIONS/REGIONS." + area, text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_bbs <directory>\n");
    return 2;
  }
  gRoot = argv[1];
  writeRecords();
  writeKarvnet();
  writeDeadMail();
  writeCascade();
  writeRegions();
  writeText("TEXT/MERIDOX.MSG", demo::helpFileText());
  writeText("MERIDOX.INI", kSettings);
  // TEMP\ (CONFIG.DAT's temporary directory) is made by whoever runs the demo, in the copy:
  // the sample holds no placeholder files.
  std::printf("Demo BBS written to %s\n", argv[1]);
  return 0;
}
