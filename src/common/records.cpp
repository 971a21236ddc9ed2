/*
 * Keeps each record as a byte vector of at least kSize bytes and decodes or encodes fields
 * directly inside it, so there is no parsed copy that could disagree with the bytes. The
 * constructors establish that minimum length, and the accessors index at fixed offsets without
 * further checks because of it. A typical path is file to image, setters on the image, then the
 * whole image back to the file through writeStatusFile or writeConfigFile. A networks file is
 * instead split into separate records by parseNetworks.
 */
#include "common/records.h"

#include "common/bytes.h"
#include "platform/file.h"

namespace karv {

namespace {
// Offsets of the fields in CONFIG.DAT (the text fields are in records.h),
constexpr size_t kOwnNode = 954;
constexpr size_t kWindowOpens = 4702;
constexpr size_t kWindowCloses = 4704;

// in STATUS.DAT,
constexpr size_t kEditorVersion = 98;
constexpr size_t kBbsVersion = 100;
constexpr size_t kNetVersion = 102;
constexpr size_t kConnectionBias = 104;
constexpr size_t kConnectUpdateTime = 108;
constexpr size_t kNodeListUpdateTime = 112;
constexpr size_t kDiskSpaceRatio = 116;

// and in a NETWORKS.DAT record (the type is byte 0).
constexpr size_t kNetName = 1;
constexpr size_t kNetNameWidth = 16;
constexpr size_t kNetDirectory = 17;
// The field fills bytes 17 to 85, since 17 + 69 = 86 is where the node number starts.
constexpr size_t kNetDirectoryWidth = 69;
constexpr size_t kNetNode = 86;
}  // namespace

ConfigRecord::ConfigRecord(std::vector<uint8_t> bytes) : image_(std::move(bytes)) {
  // Only ever grows the image: the highest field used ends at byte 4705, so kSize bytes cover
  // every accessor.
  if (image_.size() < kSize) image_.resize(kSize, 0);
}

bool ConfigRecord::load(std::string_view dosPath) {
  std::vector<uint8_t> bytes;
  // The read goes into a local vector, so a failure leaves the record as it was. Success goes
  // through the constructor to get the padding.
  if (!platform::readFileBytes(dosPath, bytes)) return false;
  *this = ConfigRecord(std::move(bytes));
  return true;
}

std::vector<uint8_t> ConfigRecord::recordBytes() const {
  // Drops whatever a longer file had after the record; image() still holds it.
  return std::vector<uint8_t>(image_.begin(), image_.begin() + kSize);
}

std::string ConfigRecord::text(TextField field) const {
  // The limit is the rest of the image, not field.width. With no NUL from offset 836 on, a
  // 5,660-byte image gives a sysop name of 5660 - 836 = 4824 characters.
  return getString(image_.data() + field.offset, image_.size() - field.offset);
}

void ConfigRecord::setText(TextField field, std::string_view s) {
  // Here the width is the limit, unlike in text(): the system name at 772 has 51 bytes and must
  // stop at 823, where the phone number starts.
  putString(image_.data() + field.offset, field.width, s);
}

uint16_t ConfigRecord::ownNodeNumber() const {
  return getU16(image_.data() + kOwnNode);
}
uint16_t ConfigRecord::windowOpens() const {
  return getU16(image_.data() + kWindowOpens);
}
uint16_t ConfigRecord::windowCloses() const {
  return getU16(image_.data() + kWindowCloses);
}
// Stores the value without a range check, as setWindowCloses does.
void ConfigRecord::setWindowOpens(uint16_t m) {
  putU16(image_.data() + kWindowOpens, m);
}
void ConfigRecord::setWindowCloses(uint16_t m) {
  putU16(image_.data() + kWindowCloses, m);
}
void ConfigRecord::setOwnNodeNumber(uint16_t n) {
  putU16(image_.data() + kOwnNode, n);
}

StatusRecord::StatusRecord(const std::vector<uint8_t>& bytes) : image_(bytes) {
  if (image_.size() < kSize) image_.resize(kSize, 0);
}

uint16_t StatusRecord::editorVersion() const {
  return getU16(image_.data() + kEditorVersion);
}
uint16_t StatusRecord::bbsVersion() const {
  return getU16(image_.data() + kBbsVersion);
}
uint16_t StatusRecord::netVersion() const {
  return getU16(image_.data() + kNetVersion);
}
float StatusRecord::connectionBias() const {
  return getF32(image_.data() + kConnectionBias);
}
uint32_t StatusRecord::connectUpdateTime() const {
  return getU32(image_.data() + kConnectUpdateTime);
}
uint32_t StatusRecord::nodeListUpdateTime() const {
  return getU32(image_.data() + kNodeListUpdateTime);
}
float StatusRecord::diskSpaceRatio() const {
  return getF32(image_.data() + kDiskSpaceRatio);
}

void StatusRecord::setEditorVersion(uint16_t v) {
  putU16(image_.data() + kEditorVersion, v);
}
void StatusRecord::setBbsVersion(uint16_t v) {
  putU16(image_.data() + kBbsVersion, v);
}
void StatusRecord::setNetVersion(uint16_t v) {
  putU16(image_.data() + kNetVersion, v);
}
void StatusRecord::setConnectionBias(float v) {
  putF32(image_.data() + kConnectionBias, v);
}
void StatusRecord::setConnectUpdateTime(uint32_t t) {
  putU32(image_.data() + kConnectUpdateTime, t);
}
void StatusRecord::setNodeListUpdateTime(uint32_t t) {
  putU32(image_.data() + kNodeListUpdateTime, t);
}
void StatusRecord::setDiskSpaceRatio(float v) {
  putF32(image_.data() + kDiskSpaceRatio, v);
}

// Copies kSize bytes with no length to check against, so the caller must guarantee that 100 bytes
// are readable.
NetworkRecord::NetworkRecord(const uint8_t* bytes) : image_(bytes, bytes + kSize) {}

std::string NetworkRecord::name() const {
  return getString(image_.data() + kNetName, kNetNameWidth);
}
std::string NetworkRecord::directory() const {
  // The separator is added to the returned copy only; the stored bytes stay as written.
  return asDirectory(getString(image_.data() + kNetDirectory, kNetDirectoryWidth));
}
uint16_t NetworkRecord::nodeNumber() const {
  return getU16(image_.data() + kNetNode);
}
void NetworkRecord::setName(std::string_view s) {
  putString(image_.data() + kNetName, kNetNameWidth, s);
}
void NetworkRecord::setDirectory(std::string_view s) {
  putString(image_.data() + kNetDirectory, kNetDirectoryWidth, s);
}
void NetworkRecord::setNodeNumber(uint16_t node) {
  putU16(image_.data() + kNetNode, node);
}
void NetworkRecord::cutDirectory() {
  // Puts the NUL at byte 17 + 62 = 79. A shorter string already ended earlier and reads the same,
  // and the bytes after 79 are left alone.
  image_[kNetDirectory + kEditorDirectoryLength] = 0;
}

std::vector<NetworkRecord> parseNetworks(const std::vector<uint8_t>& bytes) {
  std::vector<NetworkRecord> networks;
  // Integer division keeps each pointer below within the data: 250 bytes give 2 records, 99 give
  // none.
  size_t count = bytes.size() / NetworkRecord::kSize;
  networks.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    networks.emplace_back(bytes.data() + i * NetworkRecord::kSize);
  }
  return networks;
}

std::string asDirectory(std::string directory) {
  if (!directory.empty()) {
    char last = directory.back();
    // "C:" names the current directory of the drive, and a backslash would turn it into the root,
    // so a colon counts as an ending too.
    if (last != '\\' && last != '/' && last != ':') directory.push_back('\\');
  }
  return directory;
}

platform::Result writeStatusFile(std::string_view dosPath, const StatusRecord& status) {
  const std::vector<uint8_t>& image = status.image();
  // Passes the image's size, not kSize: a 200-byte file goes back as 200 bytes, a 90-byte one as
  // 151.
  return platform::replaceFileBytes(dosPath, image.data(), image.size());
}

platform::Result writeConfigFile(std::string_view dosPath, const ConfigRecord& config) {
  const std::vector<uint8_t>& image = config.image();
  // Uses image() and not recordBytes(), which would cut a longer file to 5,660 bytes.
  return platform::replaceFileBytes(dosPath, image.data(), image.size());
}

}  // namespace karv
