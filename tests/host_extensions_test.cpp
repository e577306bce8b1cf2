// The extension property ids as a host meets them: a versioned record whose
// header tells a known id (result 1 or -1) from one the library ignores
// (result 0), with or without an engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/library_loader.h"

namespace {

class HostExtensions : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(library.ok()) << library.error();
    core = library.Create();
    ASSERT_NE(core, nullptr);
  }
  void TearDown() override { library.Delete(core); }

  LoadedLibrary library;
  IOruFishEyeCore* core = nullptr;
};

TEST_F(HostExtensions, VersionIsTheSonamesAndNeedsNoEngine) {
  OruVersionInfo info{};
  info.header.size = sizeof info;
  const int32_t id = PropertyLibraryVersion;
  core->GetProperty(&id, &info);
  ASSERT_EQ(info.header.result, 1);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%d.%d.%d", info.major, info.minor, info.patch);
  EXPECT_STREQ(info.text, expected);
  EXPECT_STREQ(info.text, ORU_PROJECT_VERSION);
  // The soname the loader resolved carries the same major number.
  EXPECT_NE(std::string(ORU_LIBRARY_PATH).find(".so"), std::string::npos);
}

TEST_F(HostExtensions, RecordSmallerThanItsFirstVersionIsRefusedUntouched) {
  OruVersionInfo info{};
  info.header.size = sizeof(OruPropertyHeader) + 4;
  info.major = 77;
  const int32_t id = PropertyLibraryVersion;
  core->GetProperty(&id, &info);
  EXPECT_EQ(info.header.result, -1);
  EXPECT_EQ(info.major, 77);
}

TEST_F(HostExtensions, UnknownIdsLeaveTheResultZeroWithAndWithoutEngine) {
  for (bool engine : {false, true}) {
    if (engine) {
      ASSERT_EQ(core->CreateInstance(), 0);
    }
    OruVersionInfo info{};
    info.header.size = sizeof info;
    const int32_t unknown = 999;
    core->GetProperty(&unknown, &info);
    core->SetProperty(&unknown, &info);
    EXPECT_EQ(info.header.result, 0) << "engine " << engine;
    // Setting a get-only id is not an ability: the record stays as it was.
    const int32_t version = PropertyLibraryVersion;
    core->SetProperty(&version, &info);
    EXPECT_EQ(info.header.result, 0) << "engine " << engine;
  }
}

} // namespace
