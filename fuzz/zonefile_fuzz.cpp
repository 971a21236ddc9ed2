// Any bytes as a compiled zone file and as its rule text, and a sound zone file with bytes
// changed and cut where the input says (so that most inputs get past the header): reading must
// refuse or succeed, never read outside the bytes, and a zone read must give sound local times.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/zonefile.h"
#include "fuzz/check.h"
#include "tests/fixture/zonefiles.h"

namespace {

void checkTime(const karv::ZoneTime& t) {
  check(t.utcOffset > -90000 && t.utcOffset < 93600, "offset within a day");
  check(t.name.size() >= 1 && t.name.size() <= 15, "name length");
}

void probe(const karv::ZoneFile& zone) {
  for (int64_t t : {INT64_MIN, int64_t{-1} << 40, int64_t{0}, int64_t{828234000},
                    int64_t{2147483647}, int64_t{4294967295}, int64_t{1} << 40, INT64_MAX}) {
    checkTime(zone.at(t));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto zone = karv::ZoneFile::parse(data, size)) probe(*zone);

  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto rule = karv::ZoneRule::parse(text)) {
    for (int64_t t : {INT64_MIN, int64_t{0}, int64_t{1711846800}, INT64_MAX}) {
      karv::ZoneTime z = rule->at(t);
      check(z.name.size() >= 3 && z.name.size() <= 15, "rule name length");
    }
  }

  // A sound zone file with bytes changed where the input says (pairs of place and byte), and
  // cut to a length the input chooses: files that are nearly right.
  static const std::string kSound = karv::testing::centralEuropeZone();
  std::string changed = kSound;
  for (size_t k = 0; k + 1 < size; k += 2) {
    changed[data[k] % changed.size()] = static_cast<char>(data[k + 1]);
  }
  if (size % 3 == 0 && size > 0) changed.resize(changed.size() - data[0] % 16);
  if (auto zone =
          karv::ZoneFile::parse(reinterpret_cast<const uint8_t*>(changed.data()), changed.size())) {
    probe(*zone);
  }
  return 0;
}
