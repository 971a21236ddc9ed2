// MERIDOX, the network editor.
#include <cstdio>

int main() {
  std::printf("\n\f\rKARV Network Editor - Version %-4.2f [%s]\n", 1.54, "Apr 15 1996");
  return 0;
}
