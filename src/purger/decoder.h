// Decoding an encoded body with the external decoder DEn.EXE of its method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "purger/settings.h"

namespace karv::purger {

// The host path of the decoder for method: DEn.EXE in the network directory, else DEn.EXE in
// the current directory, else the bare name DEn looked up in the current directory and along
// PATH (as is, then with ".COM", then with ".EXE"). Empty when there is none.
std::string findDecoder(const PurgeSettings& settings, uint16_t method);

struct [[nodiscard]] Decoded {
  size_t length = 0;  // of the new body; 0 when the body could not be decoded
  // Not 0 when the temporary file could not be written (its errno, with its DOS path): the
  // decoder never saw the body, so this says nothing of the packet.
  int tempError = 0;
  std::string tempPath;
};

// Decodes body[0, length) in place through the temporary file TEMPDE.<instance text> in the
// temporary directory; the decoder gets that file's path as its one argument. A length of 0
// when the body could not be decoded (no decoder, no readable output, nothing in it, or the
// temporary file could not be written). The temporary file is removed in every case.
Decoded decodeBody(const PurgeSettings& settings, uint16_t method, uint8_t* body, size_t length,
                   size_t capacity);

}  // namespace karv::purger
