// Dynamic libraries: load one by name through the system's standard search,
// look up its symbols, find the file it came from, unload it. On Linux the
// libraries carry no file-version resource.
#ifndef ORU_PLATFORM_DYNAMIC_LIBRARY_H
#define ORU_PLATFORM_DYNAMIC_LIBRARY_H

#include <cstdint>
#include <string>

typedef void* LibraryHandle;

// The file name of a shared library with the given base name and interface
// version: ("OpenCL", 1) gives "libOpenCL.so.1".
std::string SharedLibraryFileName(const char* baseName, int32_t interfaceVersion);

// Null when the library cannot be found or loaded.
LibraryHandle LoadDynamicLibrary(const char* fileName);

// Null when the library does not export the name.
void* FindLibrarySymbol(LibraryHandle library, const char* name);

// Releases the handle; the code stays mapped for the rest of the process.
// Does nothing for a null handle.
void UnloadDynamicLibrary(LibraryHandle library);

// The full path of the file a loaded library came from; empty when unknown.
std::string LoadedLibraryPath(LibraryHandle library);

// The four parts of a library file's version (major, minor, build,
// revision). False, with all parts 0, when the file has no version record,
// which is always the case on Linux.
bool ReadLibraryFileVersion(const std::string& path, int32_t version[4]);

#endif
