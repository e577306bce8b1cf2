// The shared library as a host sees it: its dynamic symbol table and the
// lifecycle of a core.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "support/library_loader.h"

namespace {

// Lists the names the library defines for dynamic linking by parsing nm's output into a set, then
// checks that set and walks one core from creation to deletion through the loader.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  std::string command = "nm -D --defined-only '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[1024];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    char address[64], type[8], name[900];
    if (std::sscanf(line, "%63s %7s %899s", address, type, name) == 3) names.insert(name);
  }
  pclose(pipe);
  return names;
}

} // namespace

TEST(Exports, OnlyTheFactoryAndTheDestroyFunctionAreExported) {
  std::set<std::string> names = DefinedDynamicSymbols(ORU_LIBRARY_PATH);
  // Equality fails on an extra name as well as a missing one, and also on the empty set returned
  // when popen fails.
  EXPECT_EQ(names, (std::set<std::string>{"GetOruFishEyeCore", "DeleteFishEyeCore"}));
}

TEST(Exports, CoreLifecycleThroughTheLoadedLibrary) {
  LoadedLibrary library;
  ASSERT_TRUE(library.ok()) << library.error();
  IOruFishEyeCore* core = library.Create();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->CreateInstance(), 0);
  // A repeated create or release is expected to be refused with -1.
  EXPECT_EQ(core->CreateInstance(), -1);
  EXPECT_EQ(core->ReleaseInstance(), 0);
  EXPECT_EQ(core->ReleaseInstance(), -1);
  library.Delete(core);
  library.Delete(nullptr);
}
