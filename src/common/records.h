// The BBS's configuration files, kept as whole byte images with typed accessors at their
// offsets, so that every byte the programs do not use is written back unchanged.
//   CONFIG.DAT   (current directory)   ConfigRecord, 5,660 bytes
//   STATUS.DAT   (data directory)      StatusRecord, 151 bytes
//   NETWORKS.DAT (data directory)      an array of NetworkRecord, 100 bytes each
// All integers are little-endian; strings are NUL-terminated. Directory strings end with a
// backslash and are used as prefixes of file names; one written without its separator
// ("/home/bbs/data", "DATA") is read as if it had one, so no file lands beside the directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"

namespace karv {

// A directory string as a prefix of file names: a non-empty string that does not end with a
// separator ("\\" or "/") or a drive ("C:") gets a backslash; "" (the current directory) stays.
std::string asDirectory(std::string directory);

class ConfigRecord {
 public:
  static constexpr size_t kSize = 5660;

  ConfigRecord() : image_(kSize, 0) {}
  // The image of a whole file; shorter images are padded with zeros to kSize bytes.
  explicit ConfigRecord(std::vector<uint8_t> bytes);

  // Reads the whole file. False when it cannot be read.
  bool load(std::string_view dosPath);
  // The first kSize bytes of the image, as written back to CONFIG.DAT.
  std::vector<uint8_t> recordBytes() const;

  // The text fields the programs use: where each starts and its room, up to the next field
  // the programs use.
  struct TextField {
    size_t offset;
    size_t width;
  };
  static constexpr TextField kSystemPassword{21, 102};
  static constexpr TextField kTextDirectory{123, 81};
  static constexpr TextField kDataDirectory{204, 81};
  static constexpr TextField kTempDirectory{367, 81};
  static constexpr TextField kSystemName{772, 51};
  static constexpr TextField kSystemPhone{823, 13};
  static constexpr TextField kSysopName{836, 36};

  std::string systemPassword() const { return text(kSystemPassword); }
  std::string textDirectory() const { return asDirectory(text(kTextDirectory)); }
  std::string dataDirectory() const { return asDirectory(text(kDataDirectory)); }
  std::string tempDirectory() const { return asDirectory(text(kTempDirectory)); }
  std::string systemName() const { return text(kSystemName); }
  std::string systemPhone() const { return text(kSystemPhone); }
  std::string sysopName() const { return text(kSysopName); }
  uint16_t ownNodeNumber() const;
  uint16_t windowOpens() const;
  uint16_t windowCloses() const;

  void setWindowOpens(uint16_t minutes);
  void setWindowCloses(uint16_t minutes);
  // Setters for building test and sample files; each cuts the text to the room before the
  // next field the programs use.
  void setSystemPassword(std::string_view s) { setText(kSystemPassword, s); }
  void setTextDirectory(std::string_view s) { setText(kTextDirectory, s); }
  void setDataDirectory(std::string_view s) { setText(kDataDirectory, s); }
  void setTempDirectory(std::string_view s) { setText(kTempDirectory, s); }
  void setSystemName(std::string_view s) { setText(kSystemName, s); }
  void setSystemPhone(std::string_view s) { setText(kSystemPhone, s); }
  void setSysopName(std::string_view s) { setText(kSysopName, s); }
  void setOwnNodeNumber(uint16_t node);

  const std::vector<uint8_t>& image() const { return image_; }

 private:
  // A text field read up to its NUL (which may lie beyond its room) or the end of the image.
  std::string text(TextField field) const;
  void setText(TextField field, std::string_view s);

  std::vector<uint8_t> image_;
};

class StatusRecord {
 public:
  static constexpr size_t kSize = 151;

  StatusRecord() : image_(kSize, 0) {}
  // The image of a whole file; shorter images are padded with zeros to kSize bytes, and the
  // bytes of a longer file beyond the record are kept, so that they are written back.
  explicit StatusRecord(const std::vector<uint8_t>& bytes);

  uint16_t editorVersion() const;
  uint16_t bbsVersion() const;
  uint16_t netVersion() const;
  float connectionBias() const;
  uint32_t connectUpdateTime() const;
  uint32_t nodeListUpdateTime() const;
  float diskSpaceRatio() const;

  void setEditorVersion(uint16_t v);
  void setBbsVersion(uint16_t v);
  void setNetVersion(uint16_t v);
  void setConnectionBias(float v);
  void setConnectUpdateTime(uint32_t t);
  void setNodeListUpdateTime(uint32_t t);
  void setDiskSpaceRatio(float v);

  const std::vector<uint8_t>& image() const { return image_; }

 private:
  std::vector<uint8_t> image_;
};

// The one writer of STATUS.DAT and CONFIG.DAT for every part of the editor: the whole image
// replaces the file (a temporary beside it, synced, then renamed), so the bytes of a file
// longer than its record are written back as they were read, and a failure (a full disk)
// leaves the old file. The reason of a failure is in the result.
platform::Result writeStatusFile(std::string_view dosPath, const StatusRecord& status);
platform::Result writeConfigFile(std::string_view dosPath, const ConfigRecord& config);

class NetworkRecord {
 public:
  static constexpr size_t kSize = 100;
  // MERIDOX keeps its own working fields in the tail of the directory field, so it uses at
  // most this many characters of the directory.
  static constexpr size_t kEditorDirectoryLength = 62;

  NetworkRecord() : image_(kSize, 0) {}
  explicit NetworkRecord(const uint8_t* bytes);  // kSize bytes

  uint8_t type() const { return image_[kTypeOffset]; }
  std::string name() const;
  std::string directory() const;
  uint16_t nodeNumber() const;

  void setType(uint8_t t) { image_[kTypeOffset] = t; }
  void setName(std::string_view s);
  void setDirectory(std::string_view s);
  void setNodeNumber(uint16_t node);
  // Cuts the directory string after kEditorDirectoryLength characters.
  void cutDirectory();

  const std::vector<uint8_t>& image() const { return image_; }

 private:
  static constexpr size_t kTypeOffset = 0;
  std::vector<uint8_t> image_;
};

// The whole records of a NETWORKS.DAT image; a trailing partial record is ignored.
std::vector<NetworkRecord> parseNetworks(const std::vector<uint8_t>& bytes);

}  // namespace karv
