// The harnesses' one way to report a broken bound: a message naming it, then abort, which the
// fuzzer (or the replay test) reports with the input that did it.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bound broken: %s\n", what);
    std::abort();
  }
}
