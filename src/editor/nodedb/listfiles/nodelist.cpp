#include "editor/nodedb/listfiles/nodelist.h"

#include <cstdio>
#include <cstring>

#include "common/textout.h"
#include "common/timeservice.h"
#include "editor/core/state.h"
#include "editor/nodedb/listfiles/listfile.h"
#include "editor/nodedb/listfiles/listtext.h"
#include "editor/nodedb/listfiles/tokens.h"
#include "editor/nodedb/tables/network.h"
#include "editor/nodedb/tables/tableops.h"

namespace karv::editor {
namespace {

using namespace tokens;

// The flag bit of a node-list flag character; 0 when c is not one.
constexpr uint16_t flagOf(char c) {
  switch (c) {
    case '\\':
      return NodeFlag::BBS_Front_End;
    case '|':
      return NodeFlag::Telebit_PEP;
    case '<':
      return NodeFlag::USR_HST;
    case '>':
      return NodeFlag::Hayes_Series_V;
    case '^':
      return NodeFlag::AreaCoordinator;
    case '!':
      return NodeFlag::V32;
    case '$':
      return NodeFlag::V32bis;
    case '=':
      return NodeFlag::Modem_Network_Service;
    case '%':
      return NodeFlag::GroupCoordinator;
    case '&':
      return NodeFlag::NetworkCoordinator;
    case '/':
      return NodeFlag::Compucom_CSP;
    case '+':
      return NodeFlag::Network_Server;
    case '?':
      return NodeFlag::FAX;
    case '_':
      return NodeFlag::Terminal_Node;
    case '~':
      return NodeFlag::VFC;
    case '-':
      return NodeFlag::V34;
    default:
      return 0;
  }
}

// What each byte of a node-list line starts.
enum CharClass : uint8_t { Other, NodeToken, NumberToken, QuoteToken, DeletedMark, IsdnMark,
                           TildeToken, FlagChar };

struct CharTable {
  CharClass kind[256];
  uint16_t flag[256];
};

constexpr CharTable makeCharTable() {
  CharTable t{};
  for (int c = 0; c < 256; ++c) {
    auto ch = static_cast<char>(c);
    t.flag[c] = flagOf(ch);
    t.kind[c] = t.flag[c] != 0 ? FlagChar : Other;
  }
  t.kind[static_cast<unsigned char>('@')] = NodeToken;
  for (char c : {'*', '#', '[', ':'}) t.kind[static_cast<unsigned char>(c)] = NumberToken;
  t.kind[static_cast<unsigned char>('\'')] = QuoteToken;
  t.kind[static_cast<unsigned char>('"')] = QuoteToken;
  t.kind[static_cast<unsigned char>('.')] = DeletedMark;
  t.kind[static_cast<unsigned char>(';')] = IsdnMark;
  t.kind[static_cast<unsigned char>('~')] = TildeToken;
  return t;
}

constexpr CharTable kChars = makeCharTable();

// Reads "%u-%u-%u": the numbers that are there, the missing ones 0.
void readPhone(std::string_view text, uint16_t phone[3]) {
  uint32_t parts[3] = {0, 0, 0};
  size_t pos = 0;
  for (int k = 0; k < 3; ++k) {
    size_t used = 0;
    uint32_t v = leadingNumber(text.substr(pos), &used);
    if (used == 0) break;
    parts[k] = v;
    pos += used;
    if (k < 2) {
      if (pos < text.size() && text[pos] == '-') {
        ++pos;
      } else {
        break;
      }
    }
  }
  for (int k = 0; k < 3; ++k) phone[k] = static_cast<uint16_t>(parts[k]);
}

// The field tokens of a whole entry (NodeEntryStage::seen_).
enum SeenField : unsigned {
  SeenPhone = 1,
  SeenRate = 2,
  SeenRegistration = 4,
  SeenRegion = 8,
  SeenAlias = 16,
  SeenName = 32,
  SeenDeleted = 64,
  WholeEntry = SeenPhone | SeenRate | SeenRegistration | SeenRegion | SeenAlias | SeenName,
};

// Whether a line reads whole, found in the reader's own pass (isDamagedNodeListLine gives the
// same answer from the text alone). The two scans step alike except at a '~' while a node
// from an earlier line is current and none is on this line: the reader takes it as a flag,
// the check as a time, so there the check is run on its own.
struct LineCheck {
  bool node = false;      // a node token on this line
  bool named = false;     // ... and its name
  bool damaged = false;
  bool separate = false;  // the scans part: isDamagedNodeListLine decides
};

// The blanks and the other white space the reader skips after a character it does not
// understand; the check takes blanks, tabs and carriage returns only.
constexpr bool isCheckBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Where the number after a token character at p ends (the next break or the end of the
// line), and where the reader continues (after that break).
inline const char* numberEnd(const char* p, const char* e) {
  while (p < e && !isBreak(*p)) ++p;
  return p;
}

// Skips a character the reader does not understand at p and the white space after it. The
// check steps over the same characters one at a time and takes only blanks, tabs and
// carriage returns.
inline const char* skipOther(const char* p, const char* e, LineCheck* check) {
  if (check != nullptr && !isCheckBlank(*p)) check->damaged = true;
  ++p;
  while (true) {
    p = skipBlanks(p, e);
    if (p == e || !isSpace(*p)) return p;
    if (check != nullptr && !isCheckBlank(*p)) check->damaged = true;
    ++p;
  }
}

NodeRecord* readLine(EditorState& state, unsigned net, NodeRecord* current, std::string_view line,
                     ListFileId which, ListMode mode, NodeEntryStage* stage, LineCheck* check) {
  NetworkState& ns = state.states[net];
  const bool update = mode != BaseMode;
  const bool restore = mode == RestoreMode;
  const char* const s = line.data();
  const char* const e = s + line.size();
  const char* p = s;
  auto text = [](const char* from, const char* to) {
    return std::string_view(from, static_cast<size_t>(to - from));
  };
  while (p < e) {
    char c = *p;
    if (c == ' ') {
      // The padding between fields, taken before the dispatch: a blank and the white space
      // after it are skipped, as any character the reader does not understand.
      p = skipOther(p, e, check);
      continue;
    }
    auto u = static_cast<unsigned char>(c);
    switch (kChars.kind[u]) {
      case NodeToken: {
        const char* end = numberEnd(p + 1, e);
        auto n = static_cast<uint16_t>(leadingNumber(text(p + 1, end)));
        p = end < e ? end + 1 : end;
        if (check != nullptr) {
          if ((check->node && !check->named) || n == 0) check->damaged = true;
          check->node = true;
          check->named = false;
        }
        if (stage != nullptr) {
          // An entry for no node (node 0) still ends the one before.
          current = stage->begin(n, which);
          break;
        }
        if (n == 0) {
          current = nullptr;
          break;
        }
        NodeRecord* node = ns.nodes.find(n);
        if (node == nullptr) {
          node = addNode(state, net, n);
          if (update) node->state |= NodeState::Added;
        }
        if (update) {
          ns.markModified();
          node->state |= NodeState::Changed;
          node->flags = 0;
          node->flags2 = 0;
        }
        if (restore) {
          node->state &= static_cast<uint8_t>(~NodeState::Deleted);
          node->region = 0;
        }
        if (which.placesNodes()) node->region = which.region();
        current = node;
        break;
      }
      case NumberToken: {
        const char* end = numberEnd(p + 1, e);
        std::string_view number = text(p + 1, end);
        p = end < e ? end + 1 : end;
        if (current == nullptr) break;
        if (c == '*') {
          readPhone(number, current->phone);
        } else if (c == '#') {
          current->rate = leadingNumber(number);
        } else if (c == '[') {
          current->registration = static_cast<int32_t>(leadingNumber(number));
        } else {
          int64_t r = leadingClamped(number);
          r = r < 0 ? 0 : r > 255 ? 255 : r;
          current->region = static_cast<uint8_t>(r);
          if (stage != nullptr) {
            stage->saw(c, static_cast<uint8_t>(r));  // its time is set when the entry applies
            break;
          }
          uint32_t& time = ns.nodeListTime[static_cast<size_t>(r)];
          if ((update && !restore) || time == 0) time = time_now();
        }
        if (stage != nullptr) stage->saw(c);
        break;
      }
      case QuoteToken: {
        // The field runs to the closing quote, or to the end of the line without one.
        const auto* close =
            static_cast<const char*>(std::memchr(p + 1, c, static_cast<size_t>(e - p - 1)));
        const char* end = close != nullptr ? close : e;
        if (check != nullptr) {
          if (close == nullptr) check->damaged = true;
          if (c == '"') check->named = true;
        }
        std::string_view field = text(p + 1, end);
        p = close != nullptr ? close + 1 : e;
        if (current == nullptr) break;
        if (stage != nullptr) stage->saw(c);
        if (c == '\'') {
          copyField(current->alias, sizeof current->alias, field, 8);
        } else {
          copyField(current->name, sizeof current->name, field, 39);
        }
        break;
      }
      case DeletedMark:
        if (current != nullptr) current->state |= NodeState::Deleted;
        if (current != nullptr && stage != nullptr) stage->saw(c);
        ++p;
        break;
      case IsdnMark:
        if (current != nullptr) current->flags2 |= NodeFlag2::ISDN;
        ++p;
        break;
      case TildeToken:
        if (current != nullptr) {
          if (check != nullptr && !check->node) check->separate = true;
          current->flags |= NodeFlag::VFC;
          ++p;
        } else {
          const char* end = numberEnd(p + 1, e);
          ns.nodeListTime[which.region()] = leadingNumber(text(p + 1, end));
          p = end < e ? end + 1 : end;
        }
        break;
      case FlagChar:
        if (current != nullptr) current->flags |= kChars.flag[u];
        ++p;
        break;
      case Other:
        p = skipOther(p, e, check);
        break;
    }
  }
  return current;
}

}  // namespace

bool isDamagedNodeListLine(std::string_view line) {
  bool node = false;   // a node token on this line
  bool named = false;  // ... and its name
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    auto u = static_cast<unsigned char>(c);
    switch (kChars.kind[u]) {
      case NodeToken: {
        if (node && !named) return true;
        size_t end = breakAt(line, i + 1);
        if (static_cast<uint16_t>(leadingNumber(line.substr(i + 1, end - i - 1))) == 0) {
          return true;
        }
        node = true;
        named = false;
        i = afterBreak(line, i + 1);
        break;
      }
      case NumberToken:
        i = afterBreak(line, i + 1);
        break;
      case TildeToken:
        i = node ? i + 1 : afterBreak(line, i + 1);
        break;
      case QuoteToken: {
        size_t close = line.find(c, i + 1);
        if (close == std::string_view::npos) return true;
        if (c == '"') named = true;
        i = close + 1;
        break;
      }
      case DeletedMark:
      case IsdnMark:
      case FlagChar:
        ++i;
        break;
      case Other:
        if (c != ' ' && c != '\t' && c != '\r') return true;
        ++i;
        break;
    }
  }
  return node && !named;
}

NodeRecord* readNodeListLine(EditorState& state, unsigned net, NodeRecord* current,
                             std::string_view line, ListFileId which, ListMode mode) {
  return readLine(state, net, current, line, which, mode, nullptr, nullptr);
}

NodeRecord* readNodeListLine(EditorState& state, unsigned net, NodeRecord* current,
                             std::string_view line, ListFileId which, ListMode mode,
                             bool& damaged) {
  LineCheck check;
  NodeRecord* after = readLine(state, net, current, line, which, mode, nullptr, &check);
  damaged = check.separate ? isDamagedNodeListLine(line)
                           : check.damaged || (check.node && !check.named);
  return after;
}

NodeRecord* readNodeListLine(EditorState& state, unsigned net, NodeRecord* current,
                             std::string_view line, ListFileId which, NodeEntryStage& stage) {
  return readLine(state, net, current, line, which, UpdateMode, &stage, nullptr);
}

NodeRecord* NodeEntryStage::begin(uint16_t n, ListFileId which) {
  finish();
  begun_ = true;
  if (n == 0) return nullptr;
  const NodeRecord* node = state_.states[net_].nodes.find(n);
  scratch_ = NodeRecord{};
  if (node != nullptr) {
    // The fields only: the slots stay the table's.
    scratch_.number = node->number;
    scratch_.rate = node->rate;
    scratch_.registration = node->registration;
    for (int k = 0; k < 3; ++k) scratch_.phone[k] = node->phone[k];
    scratch_.region = node->region;
    std::memcpy(scratch_.name, node->name, sizeof scratch_.name);
    std::memcpy(scratch_.alias, node->alias, sizeof scratch_.alias);
    scratch_.state = node->state;
  }
  scratch_.number = n;
  // As in an update-mode read: the entry carries the complete set of flags.
  scratch_.flags = 0;
  scratch_.flags2 = 0;
  if (which.placesNodes()) scratch_.region = which.region();
  seen_ = 0;
  regionToken_ = 0;
  active_ = true;
  return &scratch_;
}

void NodeEntryStage::saw(char token, uint8_t region) {
  switch (token) {
    case '*':
      seen_ |= SeenPhone;
      break;
    case '#':
      seen_ |= SeenRate;
      break;
    case '[':
      seen_ |= SeenRegistration;
      break;
    case ':':
      seen_ |= SeenRegion;
      regionToken_ = region;
      break;
    case '\'':
      seen_ |= SeenAlias;
      break;
    case '"':
      seen_ |= SeenName;
      break;
    case '.':
      seen_ |= SeenDeleted;
      break;
    default:
      break;
  }
}

void NodeEntryStage::finish() {
  if (!active_) return;
  active_ = false;
  NetworkState& ns = state_.states[net_];
  NodeRecord& after = scratch_;
  // A whole entry says everything about the node, the '.' mark included: one without it
  // restores a deleted node.
  if ((seen_ & WholeEntry) == WholeEntry && (seen_ & SeenDeleted) == 0) {
    after.state &= static_cast<uint8_t>(~NodeState::Deleted);
  }
  NodeRecord* node = ns.nodes.find(after.number);
  if (gate_ != nullptr && !gate_->allowNode(node, after)) return;
  if (node == nullptr) {
    node = addNode(state_, net_, after.number);
    node->state |= NodeState::Added;
  }
  node->rate = after.rate;
  node->flags = after.flags;
  node->flags2 = after.flags2;
  node->registration = after.registration;
  for (int k = 0; k < 3; ++k) node->phone[k] = after.phone[k];
  node->region = after.region;
  std::memcpy(node->name, after.name, sizeof node->name);
  std::memcpy(node->alias, after.alias, sizeof node->alias);
  node->state = static_cast<uint8_t>((node->state & ~NodeState::Deleted) |
                                     (after.state & NodeState::Deleted) | NodeState::Changed);
  ns.markModified();
  if ((seen_ & SeenRegion) != 0) ns.nodeListTime[regionToken_] = time_now();
}

void appendFlagCharacters(const NodeRecord& node, std::string& out) {
  static constexpr struct {
    char c;
    uint16_t bit;
  } kOrder[] = {
      {'-', NodeFlag::V34},
      {'<', NodeFlag::USR_HST},
      {'!', NodeFlag::V32},
      {'$', NodeFlag::V32bis},
      {';', 0},
      {'|', NodeFlag::Telebit_PEP},
      {'>', NodeFlag::Hayes_Series_V},
      {'~', NodeFlag::VFC},
      {'/', NodeFlag::Compucom_CSP},
      {'?', NodeFlag::FAX},
      {'=', NodeFlag::Modem_Network_Service},
      {'\\', NodeFlag::BBS_Front_End},
      {'_', NodeFlag::Terminal_Node},
  };
  for (const auto& f : kOrder) {
    bool set = f.bit == 0 ? (node.flags2 & NodeFlag2::ISDN) != 0 : node.hasFlag(f.bit);
    if (set) out.push_back(f.c);
  }
}

void appendRoleMarks(const NodeRecord& node, std::string& out) {
  if (node.isDeleted()) out.push_back('.');
  if (node.hasFlag(NodeFlag::NetworkCoordinator)) out.push_back('&');
  if (node.hasFlag(NodeFlag::GroupCoordinator)) out.push_back('%');
  if (node.hasFlag(NodeFlag::AreaCoordinator)) out.push_back('^');
  if (node.hasFlag(NodeFlag::Network_Server)) out.push_back('+');
}

void appendPhone(const NodeRecord& node, std::string& out) {
  out.push_back('*');
  textout::zeros(out, node.phone[0], 3);
  out.push_back('-');
  textout::zeros(out, node.phone[1], 3);
  out.push_back('-');
  textout::zeros(out, node.phone[2], 4);
}

void formatNodeLine(const NodeRecord& node, bool wholeNetwork, std::string& out) {
  out.push_back('@');
  textout::left(out, node.number, 6);
  size_t roles = out.size();
  appendRoleMarks(node, out);
  if (out.size() - roles < 2) out.append(2 - (out.size() - roles), ' ');
  appendPhone(node, out);
  out.append(" #");
  textout::left(out, node.rate, 7);
  size_t field = out.size();
  std::string_view alias = asRead(ListText::NodeAlias, node.aliasText());
  if (!alias.empty()) {
    out.push_back('\'');
    out.append(alias);
    out.append("' ");
  }
  int32_t reg = node.registration;
  if (reg > 9999 || reg < -100 || reg == 1) {
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "[%05ld] ", static_cast<long>(reg));
    out.append(buf, static_cast<size_t>(n));
  }
  if (wholeNetwork && node.region != 0) {
    out.push_back(':');
    textout::decimal(out, node.region);
    out.push_back(' ');
  }
  appendFlagCharacters(node, out);
  if (out.size() - field < 15) out.append(15 - (out.size() - field), ' ');
  out.push_back('"');
  out.append(asRead(ListText::NodeName, node.nameText()));
  out.append("\"\n");
}

bool writeNodeList(EditorState& state, unsigned net, platform::File& stream, unsigned c) {
  if (!stream.isOpen()) return false;
  NetworkState& ns = state.states[net];
  ListStream out(stream);
  c %= 256;
  if (ns.nodeListTime[c] != 0) {
    out.put('~');
    textout::decimal(out.text(), ns.nodeListTime[c]);
    out.put('\n');
  }
  long group = -1;
  for (NodeRecord& node : ns.nodes) {
    if (c != 0 && (node.region != c || node.isDeleted())) continue;
    // A node without a name is not listed; nor is one whose name reads back as none.
    if (asRead(ListText::NodeName, node.nameText()).empty()) continue;
    if (node.number / 50 != group) {
      out.put('\n');
      group = node.number / 50;
    }
    if (node.rate == 0) node.rate = 1;
    formatNodeLine(node, c == 0, out.text());
    out.check();
  }
  return out.close();
}

}  // namespace karv::editor
