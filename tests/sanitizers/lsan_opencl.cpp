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
// oru-dewarp's copy (ORU_TOOL_DTLS_OFF) keeps the check but stops the
// sanitizer from tracking dynamic TLS blocks. The tracer crash there
// ("Tracer caught signal 11", "DTLS 21 at 0x000000000123-0x000800001225"
// with LSAN_OPTIONS=verbosity=1:log_threads=1) is a fault of the runtime of
// GCC 12's sanitizers, not a corruption of ours: on each __tls_get_addr of a
// module it records the module's block; glibc 2.36 takes dynamic TLS blocks
// from malloc, while the runtime recognises only those of memalign (which
// older glibc used), and when such a block happens to start 16 bytes past a
// page boundary it applies a guess meant for glibc 2.19 and reads the
// block's start and size from the 16 bytes before it, here the allocator's
// chunk header. The main thread's table then holds a range starting at
// 0x123, and scanning it at exit faults. Whether the block lands on that
// offset depends only on what the heap held before, so the same command line
// crashes every time or never: the test suite's long temporary paths (argv)
// put it there; the shorter names typed in a shell did not. Any change of
// the heap's early history (such as the strided frames' code) moves it,
// which is why it came and went with unrelated commits.
// intercept_tls_get_addr=0 removes that tracking; the leak check still scans
// the globals and every thread's registers, stack and static TLS. Newer
// runtimes ask the allocator for the block instead.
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
  bool found = false;
  dl_iterate_phdr(FindPocl, &found);
  return found ? 1 : 0;
}

#if defined(ORU_TOOL_DTLS_OFF)
// Read by AddressSanitizer at start-up, before ASAN_OPTIONS, which can
// still override it.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
