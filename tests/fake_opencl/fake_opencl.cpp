// The fake OpenCL runtime; see fake_opencl.h for what it does and how it is
// configured.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fake_opencl.h"

// Implements the OpenCL C entry points over plain heap structs, without compiling or running
// kernels. Each cl function starts with FAKE_ENTER, which locks the single State, counts the call
// and fetches a failure status set by the test; handles are then checked against the known
// platforms and devices or the sets of live objects. Queues, programs and buffers hold a reference
// on their context and kernels one on their program, so a parent outlives its children. Transfers
// finish before the call returns. Environment variables give the initial setup, and the FakeOpenCL
// functions read the counts and replace the failures later.
struct _cl_platform_id {
  std::string name;
  std::vector<cl_device_id> devices;
};

// The defaults stand for fields the platform text leaves out: a device given by name alone is a
// GPU without unified memory.
struct _cl_device_id {
  cl_platform_id platform = nullptr;
  std::string name;
  cl_device_type type = CL_DEVICE_TYPE_GPU;
  cl_uint vendor = 0x10de;
  cl_bool unified = CL_FALSE;
};

struct _cl_context {
  // One for the caller's handle plus one for each live queue, program and buffer made from this
  // context.
  int refs = 1;
  cl_platform_id platform = nullptr;
  std::vector<cl_device_id> devices;
};

// Holds a reference on its context but none on the device, since devices are never freed.
struct _cl_command_queue {
  int refs = 1;
  cl_context context = nullptr;
  cl_device_id device = nullptr;
};

struct _cl_program {
  int refs = 1;
  cl_context context = nullptr;
  // All strings passed at creation, joined; clCreateKernel searches this text for kernel names.
  std::string source;
  // Kernels can be created only while this is CL_BUILD_SUCCESS.
  cl_build_status buildStatus = CL_BUILD_NONE;
  std::string log;
};

// Its reference on the program also keeps the context alive, because the program holds one on
// that.
struct _cl_kernel {
  int refs = 1;
  cl_program program = nullptr;
  std::string name;
};

struct _cl_mem {
  int refs = 1;
  cl_context context = nullptr;
  cl_mem_flags flags = 0;
  size_t size = 0;
  void* hostPtr = nullptr;
  // Storage for buffers that do not use host memory. It is sized once at creation and must not be
  // resized, or data would dangle.
  std::vector<unsigned char> own;
  // Where transfers and maps work: the bytes of own, or the caller's memory for
  // CL_MEM_USE_HOST_PTR, which must then stay valid as long as the buffer is used.
  unsigned char* data = nullptr;
};

namespace {

struct Failure {
  std::string name;
  int nth = 0; // 0: every call
  // Calls already counted for this name when the failure was set, so that nth counts from that
  // moment and not from process start.
  int base = 0;
  cl_int status = CL_SUCCESS;
};

struct State {
  std::recursive_mutex mutex;
  std::vector<cl_platform_id> platforms;
  bool unterminatedNames = false;
  std::vector<Failure> failures;
  // Calls per entry point, including those that fail.
  std::map<std::string, int> calls;
  FakeObjectCounts counts = {};
  // Handles created and not yet destroyed, by kind. Looking a pointer up here needs no
  // dereference, so a released handle can be turned down.
  std::set<const void*> live[kFakeKindCount];

  // Runs once, on the first call into the library, so these variables must be set before then.
  State() {
    const char* platforms = std::getenv("FAKE_OPENCL_PLATFORMS");
    // Unset gives one platform with one device; set but empty gives no platforms at all.
    ParsePlatforms(platforms != nullptr ? platforms : "FakePlatform:FakeDevice");
    const char* unterminated = std::getenv("FAKE_OPENCL_UNTERMINATED_NAMES");
    unterminatedNames = unterminated != nullptr && std::strcmp(unterminated, "1") == 0;
    const char* fail = std::getenv("FAKE_OPENCL_FAIL");
    if (fail != nullptr) SetFailures(fail);
  }

  // Keeps empty parts: "a,,b" gives "a", "" and "b", a trailing separator adds an empty last part,
  // and empty text gives one empty part.
  static std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(separator, start);
      if (end == std::string::npos) end = text.size();
      parts.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return parts;
  }

  // "N*c" stands for N copies of c.
  static std::string ExpandName(const std::string& name) {
    const size_t star = name.find('*');
    // Exactly one character must follow the star: "300*x" expands to 300 characters, while "*x",
    // "3*" and "3*ab" are taken literally.
    if (star == std::string::npos || star == 0 || star + 2 != name.size()) return name;
    // A prefix that is not a number reads as 0 and gives an empty name.
    return std::string(std::strtoul(name.substr(0, star).c_str(), nullptr, 10), name[star + 1]);
  }

  // Platforms are separated by ';', devices by ',', and a device's fields are
  // name/type/vendor/unified. "P:A,B/cpu/7/1;Q" gives P a GPU A and a CPU B with vendor 7 and
  // unified memory, and gives Q no devices.
  void ParsePlatforms(const std::string& text) {
    if (text.empty()) return;
    for (const std::string& platformText : Split(text, ';')) {
      const size_t colon = platformText.find(':');
      // Platforms and devices are not reference counted or freed; their handles stay valid for the
      // life of the process.
      cl_platform_id platform = new _cl_platform_id();
      platform->name = ExpandName(platformText.substr(0, colon));
      // With nothing after the colon the platform has no devices; Split would otherwise produce
      // one with an empty name.
      if (colon != std::string::npos && colon + 1 < platformText.size()) {
        for (const std::string& deviceText : Split(platformText.substr(colon + 1), ',')) {
          const std::vector<std::string> fields = Split(deviceText, '/');
          cl_device_id device = new _cl_device_id();
          device->platform = platform;
          device->name = ExpandName(fields[0]);
          if (fields.size() > 1) {
            // Other type words leave the default, GPU.
            if (fields[1] == "cpu") device->type = CL_DEVICE_TYPE_CPU;
            if (fields[1] == "accelerator") device->type = CL_DEVICE_TYPE_ACCELERATOR;
          }
          // Base 0 lets the vendor be written in decimal or, with 0x, in hexadecimal.
          if (fields.size() > 2) device->vendor = static_cast<cl_uint>(std::strtoul(fields[2].c_str(), nullptr, 0));
          if (fields.size() > 3) device->unified = fields[3] == "1" ? CL_TRUE : CL_FALSE;
          platform->devices.push_back(device);
        }
      }
      platforms.push_back(platform);
    }
  }

  // Replaces the whole list but keeps the call counts. "clFinish=-5" fails each call with -5;
  // "clCreateBuffer#2=-4" fails only the second call from now on.
  void SetFailures(const std::string& text) {
    failures.clear();
    if (text.empty()) return;
    for (const std::string& entry : Split(text, ',')) {
      const size_t equals = entry.find('=');
      // Entries without '=' are skipped.
      if (equals == std::string::npos) continue;
      Failure failure;
      std::string name = entry.substr(0, equals);
      const size_t hash = name.find('#');
      if (hash != std::string::npos) {
        // Must be read before name is cut at the hash. Text that is not a number gives 0, which
        // means every call.
        failure.nth = std::atoi(name.c_str() + hash + 1);
        name = name.substr(0, hash);
      }
      failure.name = name;
      // Creates a zero entry if the function has not been called yet.
      failure.base = calls[name];
      // A status that reads as 0 makes the entry a pass, and Enter then does not look at later
      // entries for that call.
      failure.status = std::atoi(entry.c_str() + equals + 1);
      failures.push_back(failure);
    }
  }

  // Counts the call; the status it is to fail with, or CL_SUCCESS.
  cl_int Enter(const char* name) {
    // Counted before the failure check, so failed calls advance the nth count too.
    const int count = ++calls[name];
    for (const Failure& failure : failures) {
      if (failure.name != name) continue;
      // The first matching entry wins. With base 3 and nth 2, the call that raises the count to 5
      // fails and those around it pass.
      if (failure.nth == 0 || count == failure.base + failure.nth) return failure.status;
    }
    return CL_SUCCESS;
  }

  // Compares pointers only, so an unknown handle is rejected without being read.
  bool IsPlatform(cl_platform_id platform) const {
    for (cl_platform_id p : platforms) {
      if (p == platform) return true;
    }
    return false;
  }
  bool IsDevice(cl_device_id device) const {
    for (cl_platform_id p : platforms) {
      for (cl_device_id d : p->devices) {
        if (d == device) return true;
      }
    }
    return false;
  }
  // A handle counts only under its own kind: a queue passed as a kernel is not found.
  bool Live(FakeObjectKind kind, const void* object) const { return object != nullptr && live[kind].count(object); }
  void Created(FakeObjectKind kind, const void* object) {
    live[kind].insert(object);
    ++counts.created[kind];
  }
  // Called when the last reference goes, not on each release, so a context still held by a queue
  // does not count as released. Callers run it just before the delete.
  void Destroyed(FakeObjectKind kind, const void* object) {
    live[kind].erase(object);
    ++counts.released[kind];
  }
};

State& S() {
  // Never deleted, so calls made while other static objects are being destroyed still find it.
  // Initialising a local static is thread-safe in C++.
  static State* state = new State(); // lives as long as the process
  return *state;
}

// Declares s, guard and injected in the calling function, so the lock is held until that function
// returns and the macro fits only once in a scope.
#define FAKE_ENTER(name)                                   \
  State& s = S();                                          \
  std::lock_guard<std::recursive_mutex> guard(s.mutex);    \
  const cl_int injected = s.Enter(name)

// Writes an error code when the caller asked for one.
template <typename T>
T* Fail(cl_int* errcode, cl_int status) {
  // T is the struct behind the handle, so that T* is the handle type itself: Fail<_cl_context>
  // returns a null cl_context.
  if (errcode != nullptr) *errcode = status;
  return nullptr;
}

void Succeed(cl_int* errcode) {
  if (errcode != nullptr) *errcode = CL_SUCCESS;
}

// The common end of the info queries. A null param asks only for the size, which lets callers use
// the usual two calls: one for the size, one for the value.
cl_int Answer(const void* value, size_t size, size_t paramSize, void* param, size_t* sizeRet) {
  if (param != nullptr) {
    // A buffer that is too small gets neither the value nor the size; a larger one is accepted.
    if (paramSize < size) return CL_INVALID_VALUE;
    std::memcpy(param, value, size);
  }
  if (sizeRet != nullptr) *sizeRet = size;
  return CL_SUCCESS;
}

// Callers name T explicitly because its size is what the query reports and copies.
template <typename T>
cl_int AnswerValue(T value, size_t paramSize, void* param, size_t* sizeRet) {
  return Answer(&value, sizeof(T), paramSize, param, sizeRet);
}

// Without the terminator, neither the reported size nor the copied bytes include a null: "Fake"
// takes 4 bytes instead of 5, and the caller must end the string itself.
cl_int AnswerText(const std::string& text, bool terminated, size_t paramSize, void* param, size_t* sizeRet) {
  return Answer(text.c_str(), text.size() + (terminated ? 1 : 0), paramSize, param, sizeRet);
}

// The caller holds the state lock. Drops one reference, whether the application's or a child's,
// and destroys the context with the last.
void ReleaseContextLocked(State& s, cl_context context) {
  if (--context->refs > 0) return;
  s.Destroyed(kFakeContext, context);
  delete context;
}

void ReleaseProgramLocked(State& s, cl_program program) {
  if (--program->refs > 0) return;
  // Read before the program is deleted; giving this reference back may destroy the context as
  // well.
  cl_context context = program->context;
  s.Destroyed(kFakeProgram, program);
  delete program;
  ReleaseContextLocked(s, context);
}

bool ContextHasDevice(cl_context context, cl_device_id device) {
  for (cl_device_id d : context->devices) {
    if (d == device) return true;
  }
  return false;
}

// Compares with the space left after offset instead of adding, since offset + size could wrap. In
// a 16-byte buffer, offset 12 allows 4 bytes but not 5, and offset 16 allows only 0.
bool BufferRange(cl_mem buffer, size_t offset, size_t size) {
  return offset <= buffer->size && size <= buffer->size - offset;
}

} // namespace

extern "C" {

// ---- control functions for tests ----

__attribute__((visibility("default"))) void FakeOpenCLGetCounts(FakeObjectCounts* counts) {
  // The counts are copied under the lock, so the created and released numbers belong to the same
  // moment.
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  *counts = s.counts;
}

__attribute__((visibility("default"))) int FakeOpenCLCallCount(const char* entryPoint) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  // Uses find so that asking about a function that was never called adds no entry.
  auto found = s.calls.find(entryPoint);
  return found == s.calls.end() ? 0 : found->second;
}

__attribute__((visibility("default"))) void FakeOpenCLSetFailures(const char* failures) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  // Null works like an empty string: both clear all failures.
  s.SetFailures(failures != nullptr ? failures : "");
}

// ---- platforms and devices ----

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms,
                                                 cl_uint* num_platforms) {
  FAKE_ENTER("clGetPlatformIDs");
  if (injected != CL_SUCCESS) return injected;
  // An array with zero entries, or a call that gives nowhere to put an answer, is refused.
  if ((num_entries == 0 && platforms != nullptr) || (platforms == nullptr && num_platforms == nullptr)) {
    return CL_INVALID_VALUE;
  }
  // Writes no more than the caller has room for and no more than exist.
  for (cl_uint i = 0; platforms != nullptr && i < num_entries && i < s.platforms.size(); ++i) {
    platforms[i] = s.platforms[i];
  }
  // Reports the full number even when fewer were copied. Having no platforms is a success with 0.
  if (num_platforms != nullptr) *num_platforms = static_cast<cl_uint>(s.platforms.size());
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformInfo(cl_platform_id platform, cl_platform_info param_name,
                                                  size_t param_value_size, void* param_value,
                                                  size_t* param_value_size_ret) {
  FAKE_ENTER("clGetPlatformInfo");
  if (injected != CL_SUCCESS) return injected;
  if (!s.IsPlatform(platform)) return CL_INVALID_PLATFORM;
  switch (param_name) {
    case CL_PLATFORM_NAME:
      // Only platform and device names follow the unterminated setting; the other texts keep their
      // null.
      return AnswerText(platform->name, !s.unterminatedNames, param_value_size, param_value, param_value_size_ret);
    case CL_PLATFORM_VENDOR:
      return AnswerText("OruFishEye tests", true, param_value_size, param_value, param_value_size_ret);
    case CL_PLATFORM_VERSION:
      return AnswerText("OpenCL 1.2 fake", true, param_value_size, param_value, param_value_size_ret);
    case CL_PLATFORM_PROFILE:
      return AnswerText("FULL_PROFILE", true, param_value_size, param_value, param_value_size_ret);
    case CL_PLATFORM_EXTENSIONS:
      return AnswerText("", true, param_value_size, param_value, param_value_size_ret);
    default:
      return CL_INVALID_VALUE;
  }
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDs(cl_platform_id platform, cl_device_type device_type,
                                               cl_uint num_entries, cl_device_id* devices, cl_uint* num_devices) {
  FAKE_ENTER("clGetDeviceIDs");
  if (injected != CL_SUCCESS) return injected;
  if (!s.IsPlatform(platform)) return CL_INVALID_PLATFORM;
  if ((num_entries == 0 && devices != nullptr) || (devices == nullptr && num_devices == nullptr)) {
    return CL_INVALID_VALUE;
  }
  std::vector<cl_device_id> matching;
  for (cl_device_id device : platform->devices) {
    // The type is a bit mask, so CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_CPU matches devices of either
    // type.
    if (device_type == CL_DEVICE_TYPE_ALL || (device->type & device_type) != 0) matching.push_back(device);
  }
  // Unlike an empty platform list, finding no device is an error, and num_devices is left
  // unwritten.
  if (matching.empty()) return CL_DEVICE_NOT_FOUND;
  for (cl_uint i = 0; devices != nullptr && i < num_entries && i < matching.size(); ++i) devices[i] = matching[i];
  if (num_devices != nullptr) *num_devices = static_cast<cl_uint>(matching.size());
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceInfo(cl_device_id device, cl_device_info param_name,
                                                size_t param_value_size, void* param_value,
                                                size_t* param_value_size_ret) {
  FAKE_ENTER("clGetDeviceInfo");
  if (injected != CL_SUCCESS) return injected;
  if (!s.IsDevice(device)) return CL_INVALID_DEVICE;
  switch (param_name) {
    case CL_DEVICE_NAME:
      return AnswerText(device->name, !s.unterminatedNames, param_value_size, param_value, param_value_size_ret);
    case CL_DEVICE_TYPE:
      return AnswerValue<cl_device_type>(device->type, param_value_size, param_value, param_value_size_ret);
    case CL_DEVICE_VENDOR_ID:
      return AnswerValue<cl_uint>(device->vendor, param_value_size, param_value, param_value_size_ret);
    case CL_DEVICE_HOST_UNIFIED_MEMORY:
      return AnswerValue<cl_bool>(device->unified, param_value_size, param_value, param_value_size_ret);
    case CL_DEVICE_PLATFORM:
      return AnswerValue<cl_platform_id>(device->platform, param_value_size, param_value, param_value_size_ret);
    case CL_DEVICE_AVAILABLE:
    case CL_DEVICE_COMPILER_AVAILABLE:
      return AnswerValue<cl_bool>(CL_TRUE, param_value_size, param_value, param_value_size_ret);
    case CL_DEVICE_MAX_WORK_GROUP_SIZE:
      // The explicit size_t matters: a bare 256 would be answered as an int, with the wrong size.
      return AnswerValue<size_t>(256, param_value_size, param_value, param_value_size_ret);
    case CL_DEVICE_GLOBAL_MEM_SIZE:
    case CL_DEVICE_MAX_MEM_ALLOC_SIZE:
      // Both memory queries answer 2^30 bytes, 1 GiB.
      return AnswerValue<cl_ulong>(1ull << 30, param_value_size, param_value, param_value_size_ret);
    case CL_DEVICE_VERSION:
      return AnswerText("OpenCL 1.2 fake", true, param_value_size, param_value, param_value_size_ret);
    case CL_DEVICE_OPENCL_C_VERSION:
      return AnswerText("OpenCL C 1.2", true, param_value_size, param_value, param_value_size_ret);
    case CL_DEVICE_VENDOR:
      return AnswerText("OruFishEye tests", true, param_value_size, param_value, param_value_size_ret);
    default:
      return CL_INVALID_VALUE;
  }
}

// ---- contexts and queues ----

namespace {

// The new context starts with one reference, the caller's. Callers validate everything first, so
// nothing has to be undone.
cl_context MakeContext(State& s, cl_platform_id platform, std::vector<cl_device_id> devices) {
  cl_context context = new _cl_context();
  context->platform = platform;
  context->devices = std::move(devices);
  s.Created(kFakeContext, context);
  return context;
}

// The platform named by the properties (the first platform when none is).
cl_int PlatformOf(State& s, const cl_context_properties* properties, cl_platform_id* platform) {
  *platform = s.platforms.empty() ? nullptr : s.platforms[0];
  // Properties are name and value pairs ended by a 0 name. Only the platform property is accepted,
  // and the last one wins if it is repeated.
  for (const cl_context_properties* p = properties; p != nullptr && p[0] != 0; p += 2) {
    if (p[0] != CL_CONTEXT_PLATFORM) return CL_INVALID_PROPERTY;
    *platform = reinterpret_cast<cl_platform_id>(p[1]);
  }
  // Also covers the case of no platforms, where the default is null and matches nothing.
  return s.IsPlatform(*platform) ? CL_SUCCESS : CL_INVALID_PLATFORM;
}

} // namespace

CL_API_ENTRY cl_context CL_API_CALL clCreateContext(const cl_context_properties* properties, cl_uint num_devices,
                                                    const cl_device_id* devices,
                                                    void(CL_CALLBACK* pfn_notify)(const char*, const void*, size_t,
                                                                                  void*),
                                                    void* user_data, cl_int* errcode_ret) {
  FAKE_ENTER("clCreateContext");
  (void)pfn_notify;
  (void)user_data;
  if (injected != CL_SUCCESS) return Fail<_cl_context>(errcode_ret, injected);
  cl_platform_id platform = nullptr;
  // Checked ahead of the device list, so a bad platform is reported first.
  const cl_int status = PlatformOf(s, properties, &platform);
  if (status != CL_SUCCESS) return Fail<_cl_context>(errcode_ret, status);
  if (num_devices == 0 || devices == nullptr) return Fail<_cl_context>(errcode_ret, CL_INVALID_VALUE);
  std::vector<cl_device_id> list;
  for (cl_uint i = 0; i < num_devices; ++i) {
    // IsDevice has to come first, because the second test reads through the handle.
    if (!s.IsDevice(devices[i]) || devices[i]->platform != platform) {
      return Fail<_cl_context>(errcode_ret, CL_INVALID_DEVICE);
    }
    list.push_back(devices[i]);
  }
  Succeed(errcode_ret);
  return MakeContext(s, platform, list);
}

CL_API_ENTRY cl_context CL_API_CALL clCreateContextFromType(const cl_context_properties* properties,
                                                            cl_device_type device_type,
                                                            void(CL_CALLBACK* pfn_notify)(const char*, const void*,
                                                                                          size_t, void*),
                                                            void* user_data, cl_int* errcode_ret) {
  FAKE_ENTER("clCreateContextFromType");
  (void)pfn_notify;
  (void)user_data;
  if (injected != CL_SUCCESS) return Fail<_cl_context>(errcode_ret, injected);
  cl_platform_id platform = nullptr;
  const cl_int status = PlatformOf(s, properties, &platform);
  if (status != CL_SUCCESS) return Fail<_cl_context>(errcode_ret, status);
  std::vector<cl_device_id> list;
  for (cl_device_id device : platform->devices) {
    if (device_type == CL_DEVICE_TYPE_ALL || (device->type & device_type) != 0) list.push_back(device);
  }
  // Here an empty match is CL_DEVICE_NOT_FOUND, as in clGetDeviceIDs.
  if (list.empty()) return Fail<_cl_context>(errcode_ret, CL_DEVICE_NOT_FOUND);
  Succeed(errcode_ret);
  return MakeContext(s, platform, list);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseContext(cl_context context) {
  FAKE_ENTER("clReleaseContext");
  // An injected failure returns before the reference is dropped, so the object stays live and the
  // counts show it as not released. The other release functions do the same.
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeContext, context)) return CL_INVALID_CONTEXT;
  // Gives up the caller's reference; the context stays live while queues, programs or buffers
  // still hold theirs.
  ReleaseContextLocked(s, context);
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetContextInfo(cl_context context, cl_context_info param_name,
                                                 size_t param_value_size, void* param_value,
                                                 size_t* param_value_size_ret) {
  FAKE_ENTER("clGetContextInfo");
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeContext, context)) return CL_INVALID_CONTEXT;
  switch (param_name) {
    case CL_CONTEXT_REFERENCE_COUNT:
      // Includes the references held by children, so a context with one queue answers 2.
      return AnswerValue<cl_uint>(static_cast<cl_uint>(context->refs), param_value_size, param_value,
                                  param_value_size_ret);
    case CL_CONTEXT_NUM_DEVICES:
      return AnswerValue<cl_uint>(static_cast<cl_uint>(context->devices.size()), param_value_size, param_value,
                                  param_value_size_ret);
    case CL_CONTEXT_DEVICES:
      // The size is in bytes; callers divide by sizeof(cl_device_id) to get the number of devices.
      return Answer(context->devices.data(), context->devices.size() * sizeof(cl_device_id), param_value_size,
                    param_value, param_value_size_ret);
    default:
      return CL_INVALID_VALUE;
  }
}

CL_API_ENTRY cl_command_queue CL_API_CALL clCreateCommandQueue(cl_context context, cl_device_id device,
                                                               cl_command_queue_properties properties,
                                                               cl_int* errcode_ret) {
  FAKE_ENTER("clCreateCommandQueue");
  (void)properties;
  if (injected != CL_SUCCESS) return Fail<_cl_command_queue>(errcode_ret, injected);
  if (!s.Live(kFakeContext, context)) return Fail<_cl_command_queue>(errcode_ret, CL_INVALID_CONTEXT);
  // A known device is not enough: it must be one the context was created with.
  if (!s.IsDevice(device) || !ContextHasDevice(context, device)) {
    return Fail<_cl_command_queue>(errcode_ret, CL_INVALID_DEVICE);
  }
  cl_command_queue queue = new _cl_command_queue();
  queue->context = context;
  queue->device = device;
  // The queue's own reference, given back in clReleaseCommandQueue.
  ++context->refs;
  s.Created(kFakeQueue, queue);
  Succeed(errcode_ret);
  return queue;
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseCommandQueue(cl_command_queue queue) {
  FAKE_ENTER("clReleaseCommandQueue");
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeQueue, queue)) return CL_INVALID_COMMAND_QUEUE;
  // No function here raises a queue's count above 1, so one release destroys it.
  if (--queue->refs == 0) {
    // Saved first, because the queue is gone by the time its context reference is released.
    cl_context context = queue->context;
    s.Destroyed(kFakeQueue, queue);
    delete queue;
    ReleaseContextLocked(s, context);
  }
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetCommandQueueInfo(cl_command_queue queue, cl_command_queue_info param_name,
                                                      size_t param_value_size, void* param_value,
                                                      size_t* param_value_size_ret) {
  FAKE_ENTER("clGetCommandQueueInfo");
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeQueue, queue)) return CL_INVALID_COMMAND_QUEUE;
  switch (param_name) {
    case CL_QUEUE_CONTEXT:
      return AnswerValue<cl_context>(queue->context, param_value_size, param_value, param_value_size_ret);
    case CL_QUEUE_DEVICE:
      return AnswerValue<cl_device_id>(queue->device, param_value_size, param_value, param_value_size_ret);
    default:
      return CL_INVALID_VALUE;
  }
}

CL_API_ENTRY cl_int CL_API_CALL clFinish(cl_command_queue queue) {
  FAKE_ENTER("clFinish");
  if (injected != CL_SUCCESS) return injected;
  // Enqueued work is already done when its call returns, so there is nothing to wait for and only
  // the handle is checked.
  return s.Live(kFakeQueue, queue) ? CL_SUCCESS : CL_INVALID_COMMAND_QUEUE;
}

CL_API_ENTRY cl_int CL_API_CALL clFlush(cl_command_queue queue) {
  FAKE_ENTER("clFlush");
  if (injected != CL_SUCCESS) return injected;
  return s.Live(kFakeQueue, queue) ? CL_SUCCESS : CL_INVALID_COMMAND_QUEUE;
}

// ---- programs and kernels ----

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithSource(cl_context context, cl_uint count,
                                                              const char** strings, const size_t* lengths,
                                                              cl_int* errcode_ret) {
  FAKE_ENTER("clCreateProgramWithSource");
  if (injected != CL_SUCCESS) return Fail<_cl_program>(errcode_ret, injected);
  if (!s.Live(kFakeContext, context)) return Fail<_cl_program>(errcode_ret, CL_INVALID_CONTEXT);
  if (count == 0 || strings == nullptr) return Fail<_cl_program>(errcode_ret, CL_INVALID_VALUE);
  cl_program program = new _cl_program();
  for (cl_uint i = 0; i < count; ++i) {
    if (strings[i] == nullptr) {
      // The program is not yet counted and holds no context reference, so a plain delete is
      // enough.
      delete program;
      return Fail<_cl_program>(errcode_ret, CL_INVALID_VALUE);
    }
    // A null lengths array or a length of 0 means the string ends at its null; otherwise exactly
    // that many characters are taken.
    program->source += lengths != nullptr && lengths[i] != 0 ? std::string(strings[i], lengths[i])
                                                              : std::string(strings[i]);
  }
  program->context = context;
  ++context->refs;
  s.Created(kFakeProgram, program);
  Succeed(errcode_ret);
  return program;
}

CL_API_ENTRY cl_int CL_API_CALL clBuildProgram(cl_program program, cl_uint num_devices,
                                               const cl_device_id* device_list, const char* options,
                                               void(CL_CALLBACK* pfn_notify)(cl_program, void*), void* user_data) {
  FAKE_ENTER("clBuildProgram");
  (void)num_devices;
  (void)device_list;
  (void)pfn_notify;
  (void)user_data;
  // A dead program cannot record a build result, so this comes first; an injected status still
  // takes precedence over CL_INVALID_PROGRAM.
  if (!s.Live(kFakeProgram, program)) return injected != CL_SUCCESS ? injected : CL_INVALID_PROGRAM;
  if (injected != CL_SUCCESS) {
    // An injected failure is recorded in the program, so a later clGetProgramBuildInfo reports the
    // error and its log.
    program->buildStatus = CL_BUILD_ERROR;
    // The number is the count of clBuildProgram calls in the process, including this one, so a
    // test can tell which attempt a log came from.
    program->log = "fake build log: build " + std::to_string(s.calls["clBuildProgram"]) + " failed with status " +
                   std::to_string(injected) + " (options: " + (options != nullptr ? options : "") + ")";
    // Read at each failed build, unlike the variables State reads once, so a test can change it
    // between builds.
    const char* emptyLogs = std::getenv("FAKE_OPENCL_EMPTY_BUILD_LOGS");
    if (emptyLogs != nullptr && std::strcmp(emptyLogs, "1") == 0) program->log.clear();
    return injected;
  }
  // The source is not examined. A successful build also replaces the status and log of an earlier
  // failed one.
  program->buildStatus = CL_BUILD_SUCCESS;
  program->log.clear();
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetProgramBuildInfo(cl_program program, cl_device_id device,
                                                      cl_program_build_info param_name, size_t param_value_size,
                                                      void* param_value, size_t* param_value_size_ret) {
  FAKE_ENTER("clGetProgramBuildInfo");
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeProgram, program)) return CL_INVALID_PROGRAM;
  // Status and log are kept per program, not per device; the device only has to belong to the
  // program's context.
  if (!s.IsDevice(device) || !ContextHasDevice(program->context, device)) return CL_INVALID_DEVICE;
  switch (param_name) {
    case CL_PROGRAM_BUILD_STATUS:
      return AnswerValue<cl_build_status>(program->buildStatus, param_value_size, param_value, param_value_size_ret);
    case CL_PROGRAM_BUILD_LOG:
      // An empty log still answers with its terminator, so the reported size is 1.
      return AnswerText(program->log, true, param_value_size, param_value, param_value_size_ret);
    case CL_PROGRAM_BUILD_OPTIONS:
      return AnswerText("", true, param_value_size, param_value, param_value_size_ret);
    default:
      return CL_INVALID_VALUE;
  }
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseProgram(cl_program program) {
  FAKE_ENTER("clReleaseProgram");
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeProgram, program)) return CL_INVALID_PROGRAM;
  // Kernels made from the program keep it live after this call.
  ReleaseProgramLocked(s, program);
  return CL_SUCCESS;
}

CL_API_ENTRY cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char* kernel_name,
                                                  cl_int* errcode_ret) {
  FAKE_ENTER("clCreateKernel");
  if (injected != CL_SUCCESS) return Fail<_cl_kernel>(errcode_ret, injected);
  if (!s.Live(kFakeProgram, program)) return Fail<_cl_kernel>(errcode_ret, CL_INVALID_PROGRAM);
  if (program->buildStatus != CL_BUILD_SUCCESS) return Fail<_cl_kernel>(errcode_ret, CL_INVALID_PROGRAM_EXECUTABLE);
  if (kernel_name == nullptr) return Fail<_cl_kernel>(errcode_ret, CL_INVALID_VALUE);
  // A plain text search, so the source must spell "__kernel void Name(" with these single spaces.
  // The bracket stops a shorter name from matching the start of a longer one: "Map" does not find
  // "MapRow(".
  if (program->source.find(std::string("__kernel void ") + kernel_name + "(") == std::string::npos) {
    return Fail<_cl_kernel>(errcode_ret, CL_INVALID_KERNEL_NAME);
  }
  cl_kernel kernel = new _cl_kernel();
  kernel->program = program;
  kernel->name = kernel_name;
  // Lets the caller release the program first and go on using the kernel.
  ++program->refs;
  s.Created(kFakeKernel, kernel);
  Succeed(errcode_ret);
  return kernel;
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseKernel(cl_kernel kernel) {
  FAKE_ENTER("clReleaseKernel");
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeKernel, kernel)) return CL_INVALID_KERNEL;
  if (--kernel->refs == 0) {
    // Read before the delete. Releasing the program may in turn release the context.
    cl_program program = kernel->program;
    s.Destroyed(kFakeKernel, kernel);
    delete kernel;
    ReleaseProgramLocked(s, program);
  }
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetKernelInfo(cl_kernel kernel, cl_kernel_info param_name,
                                                size_t param_value_size, void* param_value,
                                                size_t* param_value_size_ret) {
  FAKE_ENTER("clGetKernelInfo");
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeKernel, kernel)) return CL_INVALID_KERNEL;
  switch (param_name) {
    case CL_KERNEL_FUNCTION_NAME:
      return AnswerText(kernel->name, true, param_value_size, param_value, param_value_size_ret);
    case CL_KERNEL_PROGRAM:
      return AnswerValue<cl_program>(kernel->program, param_value_size, param_value, param_value_size_ret);
    case CL_KERNEL_CONTEXT:
      // The program pointer is valid here because a live kernel holds a reference on it.
      return AnswerValue<cl_context>(kernel->program->context, param_value_size, param_value, param_value_size_ret);
    default:
      return CL_INVALID_VALUE;
  }
}

CL_API_ENTRY cl_int CL_API_CALL clSetKernelArg(cl_kernel kernel, cl_uint arg_index, size_t arg_size,
                                               const void* arg_value) {
  FAKE_ENTER("clSetKernelArg");
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeKernel, kernel)) return CL_INVALID_KERNEL;
  // Indexes 0 to 63 are accepted whatever the kernel declares, since its parameters are not
  // parsed.
  if (arg_index >= 64) return CL_INVALID_ARG_INDEX;
  // Argument types are unknown here, so a value the size of a cl_mem is treated as a buffer
  // handle: it must be null or live. Arguments are checked but not stored.
  if (arg_size == sizeof(cl_mem) && arg_value != nullptr) {
    cl_mem buffer = *static_cast<const cl_mem*>(arg_value);
    if (buffer != nullptr && !s.Live(kFakeBuffer, buffer)) return CL_INVALID_MEM_OBJECT;
  }
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint work_dim,
                                                       const size_t* global_work_offset,
                                                       const size_t* global_work_size,
                                                       const size_t* local_work_size,
                                                       cl_uint num_events_in_wait_list,
                                                       const cl_event* event_wait_list, cl_event* event) {
  FAKE_ENTER("clEnqueueNDRangeKernel");
  (void)global_work_offset;
  (void)local_work_size;
  (void)event_wait_list;
  // Cleared before the checks, so the caller's event is null on failure as well as on success.
  if (event != nullptr) *event = nullptr;
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeQueue, queue)) return CL_INVALID_COMMAND_QUEUE;
  if (!s.Live(kFakeKernel, kernel)) return CL_INVALID_KERNEL;
  if (work_dim < 1 || work_dim > 3) return CL_INVALID_WORK_DIMENSION;
  if (global_work_size == nullptr) return CL_INVALID_GLOBAL_WORK_SIZE;
  for (cl_uint d = 0; d < work_dim; ++d) {
    // A zero size in one of the used dimensions is refused; dimensions beyond work_dim are not
    // read.
    if (global_work_size[d] == 0) return CL_INVALID_GLOBAL_WORK_SIZE;
  }
  // No events are ever created, so a wait list cannot hold a valid one.
  if (num_events_in_wait_list != 0) return CL_INVALID_EVENT_WAIT_LIST;
  // The kernel does not run, so output buffers keep the bytes they had.
  return CL_SUCCESS;
}

// ---- buffers ----

CL_API_ENTRY cl_mem CL_API_CALL clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void* host_ptr,
                                               cl_int* errcode_ret) {
  FAKE_ENTER("clCreateBuffer");
  if (injected != CL_SUCCESS) return Fail<_cl_mem>(errcode_ret, injected);
  if (!s.Live(kFakeContext, context)) return Fail<_cl_mem>(errcode_ret, CL_INVALID_CONTEXT);
  if (size == 0) return Fail<_cl_mem>(errcode_ret, CL_INVALID_BUFFER_SIZE);
  const bool usesHost = (flags & (CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR)) != 0;
  // Wrong both ways: a flag that needs host memory without a pointer, or a pointer without such a
  // flag.
  if (usesHost != (host_ptr != nullptr)) return Fail<_cl_mem>(errcode_ret, CL_INVALID_HOST_PTR);
  cl_mem buffer = new _cl_mem();
  buffer->context = context;
  buffer->flags = flags;
  buffer->size = size;
  buffer->hostPtr = host_ptr;
  if (flags & CL_MEM_USE_HOST_PTR) {
    // The buffer shares the caller's memory, so writes to it show up there at once and nothing is
    // copied.
    buffer->data = static_cast<unsigned char*>(host_ptr);
  } else {
    // Zero filling gives a new buffer known contents, which matters because no kernel will write
    // to it.
    buffer->own.assign(size, 0);
    if (flags & CL_MEM_COPY_HOST_PTR) std::memcpy(buffer->own.data(), host_ptr, size);
    buffer->data = buffer->own.data();
  }
  ++context->refs;
  s.Created(kFakeBuffer, buffer);
  Succeed(errcode_ret);
  return buffer;
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseMemObject(cl_mem memobj) {
  FAKE_ENTER("clReleaseMemObject");
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeBuffer, memobj)) return CL_INVALID_MEM_OBJECT;
  // Frees only the fake's own storage; memory passed with CL_MEM_USE_HOST_PTR stays with the
  // caller.
  if (--memobj->refs == 0) {
    cl_context context = memobj->context;
    s.Destroyed(kFakeBuffer, memobj);
    delete memobj;
    ReleaseContextLocked(s, context);
  }
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clGetMemObjectInfo(cl_mem memobj, cl_mem_info param_name, size_t param_value_size,
                                                   void* param_value, size_t* param_value_size_ret) {
  FAKE_ENTER("clGetMemObjectInfo");
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeBuffer, memobj)) return CL_INVALID_MEM_OBJECT;
  switch (param_name) {
    case CL_MEM_SIZE:
      return AnswerValue<size_t>(memobj->size, param_value_size, param_value, param_value_size_ret);
    case CL_MEM_FLAGS:
      return AnswerValue<cl_mem_flags>(memobj->flags, param_value_size, param_value, param_value_size_ret);
    case CL_MEM_HOST_PTR:
      // The pointer given at creation, also for CL_MEM_COPY_HOST_PTR, where the buffer works on
      // its own copy.
      return AnswerValue<void*>(memobj->hostPtr, param_value_size, param_value, param_value_size_ret);
    case CL_MEM_CONTEXT:
      return AnswerValue<cl_context>(memobj->context, param_value_size, param_value, param_value_size_ret);
    default:
      return CL_INVALID_VALUE;
  }
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBuffer(cl_command_queue command_queue, cl_mem buffer,
                                                    cl_bool blocking_read, size_t offset, size_t size, void* ptr,
                                                    cl_uint num_events_in_wait_list,
                                                    const cl_event* event_wait_list, cl_event* event) {
  FAKE_ENTER("clEnqueueReadBuffer");
  (void)blocking_read;
  (void)event_wait_list;
  if (event != nullptr) *event = nullptr;
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeQueue, command_queue)) return CL_INVALID_COMMAND_QUEUE;
  if (!s.Live(kFakeBuffer, buffer)) return CL_INVALID_MEM_OBJECT;
  if (ptr == nullptr || !BufferRange(buffer, offset, size)) return CL_INVALID_VALUE;
  if (num_events_in_wait_list != 0) return CL_INVALID_EVENT_WAIT_LIST;
  // The copy is complete on return even for a non-blocking read. memmove is needed because ptr may
  // overlap a buffer that uses host memory.
  std::memmove(ptr, buffer->data + offset, size);
  return CL_SUCCESS;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBuffer(cl_command_queue command_queue, cl_mem buffer,
                                                     cl_bool blocking_write, size_t offset, size_t size,
                                                     const void* ptr, cl_uint num_events_in_wait_list,
                                                     const cl_event* event_wait_list, cl_event* event) {
  FAKE_ENTER("clEnqueueWriteBuffer");
  (void)blocking_write;
  (void)event_wait_list;
  if (event != nullptr) *event = nullptr;
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeQueue, command_queue)) return CL_INVALID_COMMAND_QUEUE;
  if (!s.Live(kFakeBuffer, buffer)) return CL_INVALID_MEM_OBJECT;
  if (ptr == nullptr || !BufferRange(buffer, offset, size)) return CL_INVALID_VALUE;
  if (num_events_in_wait_list != 0) return CL_INVALID_EVENT_WAIT_LIST;
  // As in the read, source and destination may overlap when the buffer uses host memory.
  std::memmove(buffer->data + offset, ptr, size);
  return CL_SUCCESS;
}

CL_API_ENTRY void* CL_API_CALL clEnqueueMapBuffer(cl_command_queue command_queue, cl_mem buffer,
                                                  cl_bool blocking_map, cl_map_flags map_flags, size_t offset,
                                                  size_t size, cl_uint num_events_in_wait_list,
                                                  const cl_event* event_wait_list, cl_event* event,
                                                  cl_int* errcode_ret) {
  FAKE_ENTER("clEnqueueMapBuffer");
  (void)blocking_map;
  (void)map_flags;
  (void)event_wait_list;
  if (event != nullptr) *event = nullptr;
  if (injected != CL_SUCCESS) return Fail<void>(errcode_ret, injected);
  if (!s.Live(kFakeQueue, command_queue)) return Fail<void>(errcode_ret, CL_INVALID_COMMAND_QUEUE);
  if (!s.Live(kFakeBuffer, buffer)) return Fail<void>(errcode_ret, CL_INVALID_MEM_OBJECT);
  if (!BufferRange(buffer, offset, size)) return Fail<void>(errcode_ret, CL_INVALID_VALUE);
  if (num_events_in_wait_list != 0) return Fail<void>(errcode_ret, CL_INVALID_EVENT_WAIT_LIST);
  Succeed(errcode_ret);
  // Points straight into the buffer's storage, so writes through it take effect before the unmap,
  // and no record of the mapping is kept.
  return buffer->data + offset;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueUnmapMemObject(cl_command_queue command_queue, cl_mem memobj,
                                                        void* mapped_ptr, cl_uint num_events_in_wait_list,
                                                        const cl_event* event_wait_list, cl_event* event) {
  FAKE_ENTER("clEnqueueUnmapMemObject");
  (void)event_wait_list;
  if (event != nullptr) *event = nullptr;
  if (injected != CL_SUCCESS) return injected;
  if (!s.Live(kFakeQueue, command_queue)) return CL_INVALID_COMMAND_QUEUE;
  if (!s.Live(kFakeBuffer, memobj)) return CL_INVALID_MEM_OBJECT;
  const unsigned char* mapped = static_cast<const unsigned char*>(mapped_ptr);
  // Accepts a pointer anywhere in the buffer, including one past its end, which is what mapping 0
  // bytes at offset size returns.
  if (mapped < memobj->data || mapped > memobj->data + memobj->size) return CL_INVALID_VALUE;
  if (num_events_in_wait_list != 0) return CL_INVALID_EVENT_WAIT_LIST;
  return CL_SUCCESS;
}

// ---- events (the fake never creates one) ----

CL_API_ENTRY cl_int CL_API_CALL clWaitForEvents(cl_uint num_events, const cl_event* event_list) {
  FAKE_ENTER("clWaitForEvents");
  (void)event_list;
  if (injected != CL_SUCCESS) return injected;
  // An empty list is a bad value; a list with entries fails as well, since no event handle can be
  // valid.
  return num_events == 0 ? CL_INVALID_VALUE : CL_INVALID_EVENT;
}

CL_API_ENTRY cl_int CL_API_CALL clGetEventProfilingInfo(cl_event event, cl_profiling_info param_name,
                                                        size_t param_value_size, void* param_value,
                                                        size_t* param_value_size_ret) {
  FAKE_ENTER("clGetEventProfilingInfo");
  (void)event;
  (void)param_name;
  (void)param_value_size;
  (void)param_value;
  (void)param_value_size_ret;
  if (injected != CL_SUCCESS) return injected;
  // There is no event to profile, so timing code that uses this fake has to cope with an error
  // here.
  return CL_INVALID_EVENT;
}

} // extern "C"
