#include "editor/editors/alias_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "common/format.h"
#include "editor/core/console.h"
#include "editor/core/state.h"
#include "editor/nodedb/list_files.h"
#include "editor/nodedb/network_tables.h"

namespace karv::editor {
namespace {

constexpr size_t kNameLimit = 15;

char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

uint64_t hashOf(uint16_t node, std::string_view name) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](unsigned char b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  mix(static_cast<unsigned char>(node & 0xFF));
  mix(static_cast<unsigned char>(node >> 8));
  for (char c : name) mix(static_cast<unsigned char>(upperAscii(c)));
  return h ^ (h >> 29);
}

// The spelling NETWORKS.DAT gives name, or name itself.
std::string_view configuredSpelling(EditorState& state, AliasTable& table, std::string_view name) {
  if (!table.namesTaken || table.configuredNames.size() != state.networks.size()) {
    table.configuredNames.clear();
    for (const NetworkRecord& network : state.networks) {
      std::string spelled = network.name();
      std::string upper = spelled;
      for (char& c : upper) c = upperAscii(c);
      table.configuredNames.emplace_back(std::move(upper), std::move(spelled));
    }
    table.namesTaken = true;
  }
  for (const auto& [upper, spelled] : table.configuredNames) {
    if (sameName(upper, name)) return spelled;
  }
  return name;
}

// The sort key of an entry: its network name upper-cased and zero-padded, read as two
// big-endian numbers, so that comparing them orders the names bytewise (unsigned) without
// regard to case, a name that is the beginning of another first; then the node number and
// the table position, so that entries equal in name and node keep their table order.
struct SortItem {
  uint64_t high;
  uint64_t low;
  uint64_t nodeAndPosition;

  bool operator<(const SortItem& other) const {
    if (high != other.high) return high < other.high;
    if (low != other.low) return low < other.low;
    return nodeAndPosition < other.nodeAndPosition;
  }
};

// Eight name bytes as one number that orders like the bytes upper-cased (ASCII letters only)
// and compared unsigned from the first: the letters a-z lose 0x20 all at once, then the bytes
// are read big-endian.
uint64_t upperKey(const char* bytes) {
  uint64_t x;
  std::memcpy(&x, bytes, sizeof x);
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t low7 = x & ~kHigh;
  const uint64_t fromA = low7 + kOnes * (0x80 - 'a');      // high bit: byte >= 'a'
  const uint64_t pastZ = low7 + kOnes * (0x80 - 'z' - 1);  // high bit: byte > 'z'
  const uint64_t letters = (fromA ^ pastZ) & ~x & kHigh;   // 'a' to 'z', below 0x80
  x -= letters >> 2;
  if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
  return x;
}

// "@%u." of a node number.
void appendAddress(std::string& out, uint16_t node) {
  char digits[8];
  char* end = digits + sizeof digits;
  char* p = end;
  unsigned n = node;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out.push_back('@');
  out.append(p, static_cast<size_t>(end - p));
  out.push_back('.');
}

}  // namespace

std::string_view AliasRecord::networkName() const {
  return {network, strnlen(network, sizeof network)};
}

size_t AliasTable::find(uint16_t node, std::string_view name) {
  if (indexStale_) rebuild();
  if (slots_.empty()) return kNone;
  const auto hash = static_cast<uint32_t>(hashOf(node, name));
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint64_t slot = slots_[i];
    if (slot == 0) return kNone;
    if (static_cast<uint32_t>(slot >> 32) != hash) continue;
    size_t position = static_cast<uint32_t>(slot) - 1;
    const AliasRecord& r = records[position];
    if (r.node == node && sameName(r.networkName(), name)) return position;
  }
}

void AliasTable::insertSlot(uint32_t hash, size_t position) {
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = uint64_t{hash} << 32 | static_cast<uint32_t>(position + 1);
}

void AliasTable::indexLast() {
  if (indexStale_) {
    rebuild();
    return;
  }
  if (records.size() * 2 > slots_.size()) grow();
  const AliasRecord& r = records.back();
  insertSlot(static_cast<uint32_t>(hashOf(r.node, r.networkName())), records.size() - 1);
}

// Twice the slots; the entries keep their hashes.
void AliasTable::grow() {
  std::vector<uint64_t> old;
  old.swap(slots_);
  slots_.assign(std::max<size_t>(16, old.size() * 2), 0);
  for (uint64_t slot : old) {
    if (slot != 0) insertSlot(static_cast<uint32_t>(slot >> 32), static_cast<uint32_t>(slot) - 1);
  }
}

void AliasTable::rebuild() {
  indexStale_ = false;
  size_t size = 16;
  while (size < records.size() * 2) size <<= 1;
  slots_.assign(size, 0);
  for (size_t i = 0; i < records.size(); ++i) {
    insertSlot(static_cast<uint32_t>(hashOf(records[i].node, records[i].networkName())), i);
  }
}

void AliasTable::clear() {
  std::vector<AliasRecord>().swap(records);
  std::vector<uint64_t>().swap(slots_);
  indexStale_ = false;
  systems = 0;
}

AliasTable& aliasTable(EditorState& state) {
  if (!state.aliases) state.aliases = std::make_shared<AliasTable>();
  return *state.aliases;
}

uint32_t addAlias(EditorState& state, uint16_t node, std::string_view name, uint32_t system) {
  name = name.substr(0, std::min(name.find('\0'), std::min(name.size(), kNameLimit)));
  if (node == 0 || name.empty()) return 0;
  {
    AliasTable& table = aliasTable(state);
    size_t found = table.find(node, name);
    if (found != AliasTable::kNone) return table.records[found].system;
  }
  // Charging the entry may free the alias table itself (the allocator's last resort): the
  // table is looked up again afterwards.
  VirtualReserve(state, state.currentNetwork, kAliasCharge);
  AliasTable& table = aliasTable(state);
  AliasRecord record;
  record.node = node;
  record.system = system != 0 ? system : ++table.systems;
  std::string_view spelled = configuredSpelling(state, table, name);
  std::memcpy(record.network, spelled.data(), std::min(spelled.size(), kNameLimit));
  table.records.push_back(record);
  table.indexLast();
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
  const size_t n = table.records.size();
  std::vector<SortItem> items(n);
  for (size_t i = 0; i < n; ++i) {
    // The name field is zero-padded after the name.
    const AliasRecord& r = table.at(i);
    items[i] = {upperKey(r.network), upperKey(r.network + 8), uint64_t{r.node} << 32 | i};
  }
  std::sort(items.begin(), items.end());
  // The sorted table, head first.
  std::vector<AliasRecord> sorted(n);
  for (size_t i = 0; i < n; ++i) sorted[i] = table.at(items[i].nodeAndPosition & 0xFFFFFFFFu);
  // Systems get 1, 2, ... in the order of their lowest address.
  uint32_t highest = 0;
  for (const AliasRecord& r : sorted) highest = std::max(highest, r.system);
  std::vector<uint32_t> dense;
  std::unordered_map<uint32_t, uint32_t> sparse;
  const bool useDense = highest <= 2 * n + 1024;
  if (useDense) dense.assign(static_cast<size_t>(highest) + 1, 0);
  uint32_t next = 1;
  for (AliasRecord& r : sorted) {
    uint32_t& mapped = useDense ? dense[r.system] : sparse[r.system];
    if (mapped == 0) mapped = next++;
    r.system = mapped;
  }
  if (file != nullptr) {
    // Each system's addresses in table order, the systems in their new order.
    std::vector<uint32_t> start(next + 1, 0);
    for (const AliasRecord& r : sorted) ++start[r.system + 1];
    for (uint32_t s = 1; s <= next; ++s) start[s] += start[s - 1];
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[start[sorted[i].system]++] = static_cast<uint32_t>(i);
    file->reserve(file->size() + n * 16);
    size_t i = 0;
    while (i < n) {
      uint32_t system = sorted[order[i]].system;
      for (; i < n && sorted[order[i]].system == system; ++i) {
        const AliasRecord& r = sorted[order[i]];
        // The network name as far as the reader takes it back; an address whose name would
        // read as none would add nothing and split the line's system, so it is left out.
        std::string_view name = asRead(ListText::AliasNetwork, r.networkName());
        if (name.empty()) continue;
        appendAddress(*file, r.node);
        file->append(name);
        file->push_back(' ');
      }
      file->push_back('\n');
    }
  }
  std::reverse(sorted.begin(), sorted.end());
  table.records.swap(sorted);
  table.reindex();
}

bool clearAliases(EditorState& state) {
  if (!state.aliases) return false;
  AliasTable& table = *state.aliases;
  bool had = !table.records.empty() || table.systems != 0;
  VirtualRelease(state, table.records.size() * kAliasCharge);
  table.clear();
  return had;
}

}  // namespace karv::editor
