#include "editor/editors/alias_table.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/format.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/memory.h"

namespace karv::editor {
namespace {

constexpr size_t kNameLimit = 15;

char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string keyOf(uint16_t node, std::string_view name) {
  std::string key;
  key.reserve(2 + name.size());
  key.push_back(static_cast<char>(node >> 8));
  key.push_back(static_cast<char>(node & 0xFF));
  for (char c : name) key.push_back(upperAscii(c));
  return key;
}

// Network names compared the way the table is sorted: ASCII letters without regard to case,
// bytes unsigned, a name that is the beginning of another before it.
int compareNames(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(upperAscii(a[i]));
    auto y = static_cast<unsigned char>(upperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool clearHook(EditorState& state) {
  return clearAliases(state);
}

void lineHook(EditorState& state, unsigned net, std::string_view line) {
  readAliasLine(state, net, line);
}

void rebuildIndex(AliasTable& table) {
  table.index.clear();
  table.index.reserve(table.records.size());
  for (size_t i = 0; i < table.records.size(); ++i) {
    const AliasRecord& r = table.records[i];
    table.index.emplace(keyOf(r.node, r.networkName()), i);
  }
}

}  // namespace

std::string_view AliasRecord::networkName() const {
  return {network, strnlen(network, sizeof network)};
}

AliasTable& aliasTable(EditorState& state) {
  if (!state.aliases) state.aliases = std::make_shared<AliasTable>();
  if (!state.clearAliases) state.clearAliases = clearHook;
  if (!state.aliasLineReader) state.aliasLineReader = lineHook;
  return *state.aliases;
}

uint32_t addAlias(EditorState& state, uint16_t node, std::string_view name, uint32_t system) {
  if (node == 0 || name.empty()) return 0;
  name = name.substr(0, std::min(name.size(), kNameLimit));
  std::string key = keyOf(node, name);
  {
    AliasTable& table = aliasTable(state);
    auto found = table.index.find(key);
    if (found != table.index.end()) return table.records[found->second].system;
  }
  // Charging the entry may free the alias table itself (the allocator's last resort): the
  // table is looked up again afterwards.
  VirtualReserve(state, state.currentNetwork, kAliasCharge);
  AliasTable& table = aliasTable(state);
  AliasRecord record;
  record.node = node;
  record.system = system != 0 ? system : ++table.systems;
  std::string_view spelled = name;
  std::string configured;
  for (const NetworkRecord& network : state.networks) {
    configured = network.name();
    if (compareNames(configured, name) == 0) {
      spelled = configured;
      break;
    }
  }
  std::memcpy(record.network, spelled.data(), std::min(spelled.size(), kNameLimit));
  table.index.emplace(std::move(key), table.records.size());
  table.records.push_back(record);
  return record.system;
}

void readAliasLine(EditorState& state, unsigned, std::string_view line) {
  uint32_t system = 0;
  size_t pos = 0;
  while (pos <= line.size()) {
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    std::string_view token = line.substr(pos, end - pos);
    pos = end + 1;
    size_t at = token.find('@');
    size_t dot = token.find('.');
    if (at == std::string_view::npos || dot == std::string_view::npos) continue;
    uint32_t number = 0;
    for (size_t i = at + 1; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
      number = (number * 10 + static_cast<uint32_t>(token[i] - '0')) & 0xFFFF;
    }
    system = addAlias(state, static_cast<uint16_t>(number), token.substr(dot + 1), system);
  }
}

void sortAliases(EditorState& state, std::string* file) {
  state.out().write("Sorting\r");
  AliasTable& table = aliasTable(state);
  std::vector<AliasRecord>& records = table.records;
  // Into table order, then ascending; entries equal in both keys keep their table order.
  std::reverse(records.begin(), records.end());
  std::stable_sort(records.begin(), records.end(), [](const AliasRecord& a, const AliasRecord& b) {
    int names = compareNames(a.networkName(), b.networkName());
    return names != 0 ? names < 0 : a.node < b.node;
  });
  // Systems get 1, 2, ... in the order of their lowest address.
  std::unordered_map<uint32_t, uint32_t> renumbered;
  renumbered.reserve(records.size());
  std::vector<std::vector<size_t>> lines;  // with a file: each system's entries in order
  uint32_t next = 1;
  for (size_t i = 0; i < records.size(); ++i) {
    auto [it, fresh] = renumbered.emplace(records[i].system, next);
    if (fresh) {
      ++next;
      if (file != nullptr) lines.emplace_back();
    }
    if (file != nullptr) lines[it->second - 1].push_back(i);
    records[i].system = it->second;
  }
  if (file != nullptr) {
    char piece[40];
    for (const std::vector<size_t>& members : lines) {
      for (size_t i : members) {
        const AliasRecord& r = records[i];
        int n = std::snprintf(piece, sizeof piece, "@%u.", unsigned{r.node});
        file->append(piece, static_cast<size_t>(n));
        file->append(r.networkName());
        file->push_back(' ');
      }
      file->push_back('\n');
    }
  }
  std::reverse(records.begin(), records.end());
  rebuildIndex(table);
}

bool clearAliases(EditorState& state) {
  if (!state.aliases) return false;
  AliasTable& table = *state.aliases;
  bool had = !table.records.empty() || table.systems != 0;
  VirtualRelease(state, table.records.size() * kAliasCharge);
  std::vector<AliasRecord>().swap(table.records);
  std::unordered_map<std::string, size_t>().swap(table.index);
  table.systems = 0;
  return had;
}

}  // namespace karv::editor
