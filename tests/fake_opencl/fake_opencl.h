// A fake OpenCL runtime for tests: a shared library named libOpenCL.so.1
// that the library under test loads in place of the real ICD loader when
// the fake's folder comes first on LD_LIBRARY_PATH of a test's child
// process (tests/support/fake_opencl_runner.h starts such children).
//
// What it does:
//   - Platforms and devices as configured, with the names, types, vendor
//     ids and unified-memory flags chosen by the test.
//   - Contexts, queues, programs, kernels and buffers are real objects with
//     reference counts; the fake counts how many of each it created and
//     destroyed, so that a test can check that every teardown balances.
//   - Buffers are host memory: CL_MEM_USE_HOST_PTR uses the caller's
//     memory, other buffers own a zeroed block (filled from the host
//     pointer with CL_MEM_COPY_HOST_PTR). Reads, writes, map and unmap copy
//     or point into that memory, with the offsets and sizes checked.
//   - Programs build unless told to fail; clCreateKernel finds a kernel
//     when the source holds "__kernel void <name>(" (else
//     CL_INVALID_KERNEL_NAME). Kernel launches check their arguments' shape
//     and run nothing. No events are ever created (event pointers get null).
//   - Any entry point can be made to fail with a chosen status, on every
//     call or on its n-th call only.
//
// Configuration, read by the fake when it is loaded (environment):
//   FAKE_OPENCL_PLATFORMS  platforms and their devices:
//                          "Platform:Device[/type/vendor/unified],...;Platform2:..."
//                          type gpu|cpu|accelerator (default gpu), vendor
//                          in C notation (default 0x10de), unified 0|1
//                          (default 0). A name "N*c" stands for N copies of
//                          the character c. Unset: one platform
//                          "FakePlatform" with one device "FakeDevice".
//                          Set but empty: no platform at all (clGetPlatformIDs
//                          succeeds with a count of 0).
//   FAKE_OPENCL_FAIL       failures, separated by ",": "clName=status" fails
//                          every call of clName, "clName#n=status" only its
//                          n-th call (counted from 1 since loading).
//   FAKE_OPENCL_EMPTY_BUILD_LOGS=1
//                          a build failed by FAKE_OPENCL_FAIL leaves an
//                          empty log, as PoCL's does when its kernel cache
//                          clashes with another process (read at every
//                          build, so a test may change it).
//   FAKE_OPENCL_UNTERMINATED_NAMES=1
//                          platform and device names are reported without
//                          their terminating zero.
// Separate builds of the same fake, each in a folder of its own, leave one
// entry point out: missing-clWaitForEvents/, missing-clBuildProgram/.
//
// Control functions the fake exports for tests (find them with dlsym on
// the already loaded library, see tests/support/fake_opencl_runner.h):
#ifndef ORU_TESTS_FAKE_OPENCL_H
#define ORU_TESTS_FAKE_OPENCL_H

enum FakeObjectKind {
  kFakeContext = 0,
  kFakeQueue = 1,
  kFakeProgram = 2,
  kFakeKernel = 3,
  kFakeBuffer = 4,
  kFakeKindCount = 5
};

struct FakeObjectCounts {
  int created[kFakeKindCount];
  int released[kFakeKindCount]; // destroyed: reference count reached 0
};

extern "C" {
// Objects created and destroyed since loading.
typedef void (*FakeOpenCLGetCountsFn)(FakeObjectCounts* counts);
// Calls of one entry point since loading.
typedef int (*FakeOpenCLCallCountFn)(const char* entryPoint);
// Replaces the failures with a new list in the FAKE_OPENCL_FAIL syntax;
// "#n" then counts from the calls made so far (n = 1: the next call).
typedef void (*FakeOpenCLSetFailuresFn)(const char* failures);
}

#endif
