// A barrier that keeps lanes a SIMD loop has just stored to a small array
// in memory for the scalar reads that follow: without it compilers take
// each lane back out of the register instead, two instructions a lane on
// x86 where a load from the stack is one.
#ifndef ORU_PLATFORM_KEEP_STORED_H
#define ORU_PLATFORM_KEEP_STORED_H

inline void KeepStored(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  asm volatile("" : : "r"(p) : "memory");
#else
  (void)p;
#endif
}

#endif
