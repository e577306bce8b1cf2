// Leak checking in the AddressSanitizer build, and where it is off.
//
// LeakSanitizer checks a process at its exit by stopping every thread with
// a tracer and reading their stacks and thread-local storage. In processes
// that ran the OpenCL runtime (PoCL), whose worker threads still run at
// exit, that tracer crashes now and then ("Tracer caught signal 11",
// "LeakSanitizer has encountered a fatal error"): about one process in 40
// of those that built the kernels on an empty cache, more under load. The
// test then fails for no fault of the library. So the check is skipped in
// exactly those processes: the test programs and oru-dewarp of the
// sanitizer build carry this hook, which turns leak checking off when PoCL
// is loaded in the process. It stays on everywhere
// else: the internal tests on the processor and on the fake OpenCL runtime
// (tests/fake_opencl), the host tests that keep OpenCL off, and the fuzz
// targets (fuzz/, which never turn OpenCL on).
//
// oru-dewarp's copy (ORU_LSAN_OFF_AT_EXIT) skips the check at every exit:
// since the tool reads FFmpeg's decoded frames in place through their
// strides, the tracer crashes the same way ("Tracer caught signal 11",
// before it scans anything) at the exit of most of its runs in the test
// suite, though not when the same command runs from a shell. The library
// the tool drives stays leak-checked in the host tests, which make the same
// calls on the same frames.
#include <link.h>

#include <cstring>

namespace {

int FindPocl(dl_phdr_info* info, size_t, void* found) {
  if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libpocl") != nullptr) {
    *static_cast<bool*>(found) = true;
    return 1;
  }
  return 0;
}

} // namespace

// Called by LeakSanitizer before its check at exit: non-zero skips it.
extern "C" int __lsan_is_turned_off() {
#if defined(ORU_LSAN_OFF_AT_EXIT)
  return 1;
#endif
  bool found = false;
  dl_iterate_phdr(FindPocl, &found);
  return found ? 1 : 0;
}
