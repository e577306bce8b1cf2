/*
 * Runs a gtest case again in a spawned copy of the test program and reads the fake runtime's
 * counters from inside that copy. The parent builds the environment, spawns, waits and checks the
 * exit status, while a marker variable tells the child to run the test body. The counter functions
 * look up their entry point in the loaded library at each call, so the runtime must be loaded
 * before them.
 */
#include "support/fake_opencl_runner.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

constexpr const char* kChildMarker = "ORU_FAKE_OPENCL_CHILD";

void* FakeSymbol(const char* name) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so a lookup cannot
  // load a runtime itself. The dlclose below drops just this extra reference.
  void* library = dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  void* symbol = dlsym(library, name);
  dlclose(library);
  return symbol;
}

} // namespace

bool InFakeOpenCLChild() { return std::getenv(kChildMarker) != nullptr; }

void RunInFakeOpenCL(const std::map<std::string, std::string>& environment, const std::string& variant) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_NE(test, nullptr);
  std::string folder = ORU_FAKE_OPENCL_DIR;
  if (!variant.empty()) folder += "/" + variant;

  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals != nullptr) variables[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
  }
  // A fake configuration of the parent never leaks into the child.
  for (const char* name : {"FAKE_OPENCL_PLATFORMS", "FAKE_OPENCL_FAIL", "FAKE_OPENCL_UNTERMINATED_NAMES"}) {
    variables.erase(name);
  }
  // Applied after the erase, so fake settings passed by the caller do reach the child.
  for (const auto& setting : environment) variables[setting.first] = setting.second;
  // The loader takes the first match, so the fake's folder goes in front: "/a" becomes folder:/a.
  // An empty old value is not appended, since an empty entry means the current directory.
  const std::string previous = variables.count("LD_LIBRARY_PATH") ? variables["LD_LIBRARY_PATH"] : "";
  variables["LD_LIBRARY_PATH"] = previous.empty() ? folder : folder + ":" + previous;
  variables[kChildMarker] = "1";

  std::vector<std::string> envStrings;
  for (const auto& variable : variables) envStrings.push_back(variable.first + "=" + variable.second);
  // These pointers refer into envStrings, which must be complete before this loop and must outlive
  // the spawn.
  std::vector<char*> envp;
  for (std::string& text : envStrings) envp.push_back(text.data());
  envp.push_back(nullptr);

  // A new program start is needed because the dynamic loader reads LD_LIBRARY_PATH only then.
  std::string program = "/proc/self/exe";
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<char*> argv = {program.data(), filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal stops here, as it has no exit status to read.
  ASSERT_TRUE(WIFEXITED(status)) << "the child test did not end normally (status " << status << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child test failed; its output is above";
}

FakeObjectCounts FakeOpenCLCounts() {
  FakeObjectCounts counts = {};
  auto get = reinterpret_cast<FakeOpenCLGetCountsFn>(FakeSymbol("FakeOpenCLGetCounts"));
  EXPECT_NE(get, nullptr) << "the fake OpenCL runtime is not loaded";
  if (get != nullptr) get(&counts);
  return counts;
}

int FakeOpenCLCalls(const char* entryPoint) {
  auto count = reinterpret_cast<FakeOpenCLCallCountFn>(FakeSymbol("FakeOpenCLCallCount"));
  EXPECT_NE(count, nullptr) << "the fake OpenCL runtime is not loaded";
  return count != nullptr ? count(entryPoint) : -1;
}

void FakeOpenCLFailures(const char* failures) {
  auto set = reinterpret_cast<FakeOpenCLSetFailuresFn>(FakeSymbol("FakeOpenCLSetFailures"));
  ASSERT_NE(set, nullptr) << "the fake OpenCL runtime is not loaded";
  set(failures);
}

bool FakeOpenCLBalanced(const FakeObjectCounts& counts) {
  // Compared kind by kind, so a surplus in one cannot hide a shortage in another.
  for (int kind = 0; kind < kFakeKindCount; ++kind) {
    if (counts.created[kind] != counts.released[kind]) return false;
  }
  return true;
}
