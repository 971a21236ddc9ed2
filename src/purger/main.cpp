// CULDRAVE, the mail purger.
#include <cstdio>

int main() { return 0; }
