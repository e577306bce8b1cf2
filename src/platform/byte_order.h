// The byte order of the machine the library was built for. The SIMD loops
// read several bytes as one wider lane and take the low byte first, which
// holds only on little-endian machines; elsewhere they run the plain loops.
#ifndef ORU_PLATFORM_BYTE_ORDER_H
#define ORU_PLATFORM_BYTE_ORDER_H

constexpr bool kLittleEndian =
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    false;
#else
    true;
#endif

#endif
