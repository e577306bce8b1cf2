// Writes the manual page oru-dewarp(1) to standard output, from the same
// option table as --help; the build turns it into oru-dewarp.1.gz.
#include <cstdio>

#include "help_text.h"

int main() {
  const std::string page = ManPage(ORU_DEWARP_VERSION);
  return std::fwrite(page.data(), 1, page.size(), stdout) == page.size() ? 0 : 1;
}
