// Opening a file that the library reads (configuration, calibration) or
// writes (calibration).
#ifndef ORU_PLATFORM_REGULAR_FILE_H
#define ORU_PLATFORM_REGULAR_FILE_H

#include <cstdio>

// Opens fileName for reading when it is a regular file, else null. The
// open never blocks: a FIFO, a device or a directory under that name is
// refused as a file that cannot be opened.
std::FILE* OpenRegularFileForReading(const char* fileName);

// True when fileName names a regular file (after symbolic links).
bool IsRegularFile(const char* fileName);

// Opens fileName for writing from its start (emptied first) when it is a
// regular file or does not exist yet (then it is made), else null. The
// open never blocks: a FIFO (with or without a reader), a device or a
// directory under that name is refused and left untouched.
std::FILE* OpenRegularFileForWriting(const char* fileName);

#endif
