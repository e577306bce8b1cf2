// The OpenCL loader on the installed runtime (the ICD loader with PoCL):
// which entry points get filled for which runtime version, the forwarders,
// the platform and device lists.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/kernel_sources.h"
#include "gpu/opencl_wrapper.h"
#include "platform/dynamic_library.h"

namespace {

// Fields of the three doubled functions: true when the 1.0 set is filled
// and the 1.1 set empty, false for the opposite; fails on any mixture.
void ExpectDoubledFields(const COpenCLWrapper& cl, bool version10) {
  EXPECT_EQ(cl.clBuildProgram10 != nullptr, version10);
  EXPECT_EQ(cl.clCreateContext10 != nullptr, version10);
  EXPECT_EQ(cl.clCreateContextFromType10 != nullptr, version10);
  // The second set is compared with the negated flag. A loader that fills both sets fails on one
  // half of the checks, and one that fills neither fails on the other half.
  EXPECT_EQ(cl.clBuildProgram11 != nullptr, !version10);
  EXPECT_EQ(cl.clCreateContext11 != nullptr, !version10);
  EXPECT_EQ(cl.clCreateContextFromType11 != nullptr, !version10);
}

// Opens the installed runtime and overwrites the version in its record before a wrapper is built
// from it. The loader then chooses its fields by the given numbers while the entry points are
// still real ones. The runtime must be installed, because the record is written to at once.
OpenCLLibrary* LibraryWithVersion(int32_t major, int32_t minor) {
  OpenCLLibrary* library = OpenOpenCLLibrary("OpenCL");
  library->versionMajor = major;
  library->versionMinor = minor;
  return library;
}

// A context on the first platform's first device through the wrapper.
struct FirstDevice {
  cl_platform_id platform = nullptr;
  cl_device_id device = nullptr;
  cl_context context = nullptr;
};

// All three handles stay null when a list call fails, so the caller's check on the context also
// covers a failed platform or device query.
FirstDevice OpenFirstDevice(COpenCLWrapper* cl) {
  FirstDevice first;
  std::vector<cl_platform_id> platforms;
  cl_uint count = 0;
  if (cl->GetPlatformList(&platforms, &count) != CL_SUCCESS) return first;
  std::vector<cl_device_id> devices;
  // Element 0 is read after a successful status alone, so this relies on success meaning at least
  // one platform and one device.
  if (cl->GetDeviceList(platforms[0], 0xFFFFFFFFu, &devices, &count) != CL_SUCCESS) return first;
  first.platform = platforms[0];
  first.device = devices[0];
  cl_device_type type = 0;
  // The context is requested by type, so the type is taken from the device itself and matches
  // something the platform has.
  cl->GetDeviceInfo(first.device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
  // OpenCL reads this list as name and value pairs up to a closing 0. The platform handle has to
  // be cast to the integer type of the list.
  const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM,
                                              reinterpret_cast<cl_context_properties>(first.platform), 0};
  cl_int status = CL_SUCCESS;
  first.context = cl->CreateContextFromType(properties, type, &status);
  // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
  // function that returns a struct.
  EXPECT_EQ(status, CL_SUCCESS);
  return first;
}

TEST(OpenCLLoaderTest, LinuxRuntimeHasVersionZeroAndUsesTheVersion11Fields) {
  COruOpenCLWrapper cl;
  ASSERT_TRUE(cl.IsLoaded());
  EXPECT_EQ(cl.VersionMajor(), 0);
  EXPECT_EQ(cl.VersionMinor(), 0);
  EXPECT_FALSE(cl.UsesVersion10());
  ExpectDoubledFields(cl, false);
}

TEST(OpenCLLoaderTest, OnlyVersionExactlyOneZeroSelectsTheVersion10Fields) {
  const struct {
    int32_t major, minor;
    // Neither number is enough alone: 1.1 and 1.2 share the major number with 1.0, and 2.0, 3.0
    // and 0.0 share the minor number. All of them must select the 1.1 fields.
    bool version10;
  } cases[] = {{1, 0, true}, {1, 1, false}, {1, 2, false}, {2, 0, false}, {3, 0, false}, {0, 0, false}, {0, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    COruOpenCLWrapper cl(LibraryWithVersion(c.major, c.minor));
    ASSERT_TRUE(cl.IsLoaded());
    EXPECT_EQ(cl.VersionMajor(), c.major);
    EXPECT_EQ(cl.VersionMinor(), c.minor);
    ExpectDoubledFields(cl, c.version10);
  }
}

TEST(OpenCLLoaderTest, Version10RuntimeCreatesContextsAndBuildsThroughThe10Fields) {
  COruOpenCLWrapper cl(LibraryWithVersion(1, 0));
  ASSERT_TRUE(cl.IsLoaded());
  // With version 1.0 the 1.1 fields are null, so context creation here and the build below can
  // succeed only through the 1.0 fields.
  FirstDevice first = OpenFirstDevice(&cl);
  ASSERT_NE(first.context, nullptr);
  // Starts as an error, so the CL_SUCCESS expected below must have been written by BuildKernel.
  cl_int status = CL_INVALID_VALUE;
  cl_kernel kernel = cl.BuildKernel(first.context, first.device, kKernelSources[3].text, kKernelSources[3].name,
                                    kKernelBuildOptions, &status);
  EXPECT_EQ(status, CL_SUCCESS);
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(cl.ReleaseKernel(kernel), CL_SUCCESS);
  EXPECT_EQ(cl.ReleaseContext(first.context), CL_SUCCESS);
}

TEST(OpenCLLoaderTest, MissingRuntimeLeavesTheWrapperUnloadedAndCallsNothing) {
  COruOpenCLWrapper cl(OpenOpenCLLibrary("OruNoSuchRuntime"));
  EXPECT_FALSE(cl.IsLoaded());
  EXPECT_EQ(cl.VersionMajor(), 0);
  EXPECT_EQ(cl.clGetPlatformIDs, nullptr);
  EXPECT_EQ(cl.clBuildProgram11, nullptr);
  std::vector<cl_platform_id> platforms;
  cl_uint count = 7;
  // The entry point fields are null here, so each forwarder has to notice that before calling
  // through them and report kNotLoadedStatus instead.
  EXPECT_EQ(cl.GetPlatformList(&platforms, &count), COpenCLWrapper::kNotLoadedStatus);
  EXPECT_TRUE(platforms.empty());
  // Starts as success, so the error expected below must come from the call.
  cl_int status = CL_SUCCESS;
  EXPECT_EQ(cl.CreateContextFromType(nullptr, CL_DEVICE_TYPE_ALL, &status), nullptr);
  EXPECT_EQ(status, COpenCLWrapper::kNotLoadedStatus);
  EXPECT_EQ(cl.BuildKernel(nullptr, nullptr, "", "x", "", &status), nullptr);
  EXPECT_EQ(status, COpenCLWrapper::kNotLoadedStatus);
}

TEST(OpenCLLoaderTest, NullLibraryRecordIsNotLoaded) {
  COruOpenCLWrapper cl(nullptr);
  EXPECT_FALSE(cl.IsLoaded());
}

TEST(OpenCLLoaderTest, PlatformAndDeviceListsAgreeWithTheRuntimeCounts) {
  COruOpenCLWrapper cl;
  ASSERT_TRUE(cl.IsLoaded());
  std::vector<cl_platform_id> platforms;
  cl_uint count = 0;
  ASSERT_EQ(cl.GetPlatformList(&platforms, &count), CL_SUCCESS);
  ASSERT_GE(count, 1u);
  ASSERT_EQ(platforms.size(), count);
  cl_uint direct = 0;
  // With zero entries and a null list, OpenCL returns just the number of platforms. This gives a
  // count that does not pass through GetPlatformList.
  ASSERT_EQ(cl.clGetPlatformIDs(0, nullptr, &direct), CL_SUCCESS);
  EXPECT_EQ(direct, count);
  for (cl_platform_id platform : platforms) {
    EXPECT_NE(platform, nullptr);
    std::vector<cl_device_id> devices;
    cl_uint deviceCount = 0;
    ASSERT_EQ(cl.GetDeviceList(platform, 0xFFFFFFFFu, &devices, &deviceCount), CL_SUCCESS);
    EXPECT_EQ(devices.size(), deviceCount);
    for (cl_device_id device : devices) EXPECT_NE(device, nullptr);
  }
}

TEST(DynamicLibraryTest, LoadsByNameReportsItsPathAndHasNoVersionRecord) {
  const std::string name = SharedLibraryFileName("OpenCL", 1);
  EXPECT_EQ(name, "libOpenCL.so.1");
  LibraryHandle library = LoadDynamicLibrary(name.c_str());
  ASSERT_NE(library, nullptr);
  EXPECT_NE(FindLibrarySymbol(library, "clGetPlatformIDs"), nullptr);
  EXPECT_EQ(FindLibrarySymbol(library, "clNoSuchEntryPoint"), nullptr);
  const std::string path = LoadedLibraryPath(library);
  EXPECT_NE(path.find("libOpenCL.so.1"), std::string::npos) << path;
  // Filled with nines, which would add up to 36 if left alone. The zero sum shows that the array
  // is cleared even when the function returns false.
  int32_t version[4] = {9, 9, 9, 9};
  EXPECT_FALSE(ReadLibraryFileVersion(path, version));
  EXPECT_EQ(version[0] + version[1] + version[2] + version[3], 0);
  UnloadDynamicLibrary(library);
  EXPECT_EQ(LoadDynamicLibrary("liboru-no-such-library.so.1"), nullptr);
  // Unloading a null handle must return quietly, so a caller can pass on the result of a failed
  // load.
  UnloadDynamicLibrary(nullptr);
}

} // namespace
