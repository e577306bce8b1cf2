// Device labels and selection on the installed runtime (PoCL): the count
// and the labels agree with what the runtime lists, a label selects its
// device, and the default device builds all kernels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fish_eye_instance.h"
#include "gpu/opencl_backend.h"
#include "gpu/opencl_state.h"
#include "gpu/opencl_wrapper.h"
#include "support/temp_dir.h"

namespace {

struct Listed {
  cl_platform_id platform;
  cl_device_id device;
  std::string label;
};

// Gives the device's name if a device is passed and the platform's name otherwise, so callers pass
// null for the one they don't need.
std::string InfoText(COpenCLWrapper* cl, cl_platform_id platform, cl_device_id device) {
  // Zero-filled and offered to the runtime one byte short, so the text stays terminated, and a
  // failed query yields an empty string.
  char text[4096] = {0};
  if (device != nullptr) {
    cl->clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof(text) - 1, text, nullptr);
  } else {
    cl->clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof(text) - 1, text, nullptr);
  }
  return text;
}

// Every device of every platform, listed directly through the entry points.
std::vector<Listed> ListAll(COpenCLWrapper* cl) {
  std::vector<Listed> all;
  cl_uint platformCount = 0;
  // The first call only asks for the count; the second fills a vector of that size. The devices
  // below are fetched in the same two steps.
  cl->clGetPlatformIDs(0, nullptr, &platformCount);
  std::vector<cl_platform_id> platforms(platformCount);
  cl->clGetPlatformIDs(platformCount, platforms.data(), nullptr);
  for (cl_platform_id platform : platforms) {
    cl_uint count = 0;
    // OpenCL reports a platform without matching devices as an error, so such a platform is passed
    // over instead of ending the listing.
    if (cl->clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS) continue;
    std::vector<cl_device_id> devices(count);
    cl->clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr);
    for (cl_device_id device : devices) {
      // Joins platform and device name with an underscore, the form the engine's labels are
      // compared with. The order of listing matters too, since the test uses the position as the
      // engine's device index.
      all.push_back({platform, device, InfoText(cl, platform, nullptr) + "_" + InfoText(cl, nullptr, device)});
    }
  }
  return all;
}

TEST(OpenCLDeviceTest, CountAndLabelsAgreeWithTheRuntimeAndALabelSelectsItsDevice) {
  ScopedTempDir dir;
  FishEyeInstance engine;
  ASSERT_TRUE(engine.DeviceBackend().runtime->IsLoaded());
  const std::vector<Listed> all = ListAll(engine.DeviceBackend().runtime);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(engine.GetDeviceAmount(), static_cast<int32_t>(all.size()));
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].label);
    // Filled beforehand, so a call that writes nothing can't pass for a match.
    char label[1024] = "untouched";
    engine.GetDeviceName(static_cast<int32_t>(i), label);
    EXPECT_EQ(std::string(label), all[i].label);
    // Cleared in each round, so that the flag checked below was raised by this selection and not
    // by an earlier one.
    engine.DeviceBackend().deviceChanged = false;
    engine.SetCurrentDevice(label);
    EXPECT_TRUE(engine.DeviceBackend().deviceChanged);
    // The platform is compared by handle, but the device only by name, because a label can't tell
    // two devices of the same name apart.
    EXPECT_EQ(engine.DeviceBackend().state.clPlatform, all[i].platform);
    // Two devices of a platform may share a name; the first one is picked.
    EXPECT_EQ(InfoText(engine.DeviceBackend().runtime, nullptr, engine.DeviceBackend().state.clDevice), InfoText(engine.DeviceBackend().runtime, nullptr, all[i].device));
    char current[1024] = "untouched";
    engine.GetCurrentDevice(current);
    EXPECT_EQ(std::string(current), all[i].label);
  }
  char past[1024] = "untouched";
  // Valid indices end at the count minus one, so this is the first one past the end; the buffer
  // has to keep its old text.
  engine.GetDeviceName(static_cast<int32_t>(all.size()), past);
  EXPECT_STREQ(past, "untouched");
  EXPECT_TRUE(engine.DeviceBackend().enabled);
  EXPECT_EQ(dir.ReadFile("error.txt"), "");
}

TEST(OpenCLDeviceTest, DefaultDeviceIsChosenAndBuildsAllKernels) {
  ScopedTempDir dir;
  FishEyeInstance engine;
  cl_int status = CL_INVALID_VALUE;
  ASSERT_TRUE(engine.DeviceBackend().ChooseDefaultDevice(&status));
  EXPECT_NE(engine.DeviceBackend().state.clContext, nullptr);
  EXPECT_NE(engine.DeviceBackend().state.clDevice, nullptr);
  EXPECT_NE(engine.DeviceBackend().state.kernels[KernelSphereTransform], nullptr);
  EXPECT_NE(engine.DeviceBackend().state.kernels[KernelMergeDualViewUVTable], nullptr);
  char current[1024] = {0};
  engine.GetCurrentDevice(current);
  // The underscore shows that a whole platform and device label came back, whichever device was
  // chosen.
  EXPECT_NE(std::string(current).find('_'), std::string::npos);
  EXPECT_EQ(dir.ReadFile("BuildLog.txt"), "");
  // A second engine takes the device known to work, without a trial build.
  FishEyeInstance second;
  // Has to follow the first engine's successful choice, which establishes the working device.
  ASSERT_TRUE(second.DeviceBackend().ChooseDefaultDevice(&status));
  EXPECT_EQ(second.DeviceBackend().state.clDevice, engine.DeviceBackend().state.clDevice);
  EXPECT_NE(second.DeviceBackend().state.clContext, nullptr);
  // Empty here but filled in the first engine: this choice made a context without building the
  // kernel.
  EXPECT_EQ(second.DeviceBackend().state.kernels[KernelSphereTransform], nullptr);
}

} // namespace
