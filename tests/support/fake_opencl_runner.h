// Running a test against the fake OpenCL runtime (tests/fake_opencl/): the
// current test is started again in a child process whose library search
// path begins with the fake's folder, so that the library under test loads
// the fake as "libOpenCL.so.1". The fake's configuration goes into the
// child's environment.
//
//   TEST(Suite, Case) {
//     if (!InFakeOpenCLChild()) {
//       RunInFakeOpenCL({{"FAKE_OPENCL_PLATFORMS", "A:X,Y;B:Z"}});
//       return;
//     }
//     ... the test body, run in the child against the fake ...
//   }
#ifndef ORU_TESTS_SUPPORT_FAKE_OPENCL_RUNNER_H
#define ORU_TESTS_SUPPORT_FAKE_OPENCL_RUNNER_H

#include <map>
#include <string>

#include "fake_opencl/fake_opencl.h"

// True inside the child process that RunInFakeOpenCL started.
bool InFakeOpenCLChild();

// Runs the current test in a child against the fake (a variant folder such
// as "missing-clWaitForEvents" when not empty) and expects it to pass.
void RunInFakeOpenCL(const std::map<std::string, std::string>& environment, const std::string& variant = "");

// In the child: the fake's object counts and call counts (the fake must
// already be loaded, which the library does when it creates an engine).
FakeObjectCounts FakeOpenCLCounts();
int FakeOpenCLCalls(const char* entryPoint);
void FakeOpenCLFailures(const char* failures);

// True when every object the fake created has been destroyed.
bool FakeOpenCLBalanced(const FakeObjectCounts& counts);

#endif
