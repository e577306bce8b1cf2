// The folder of the loaded object (shared library or program) that holds a
// given piece of code, as the dynamic loader reports it.
#ifndef ORU_PLATFORM_MODULE_PATH_H
#define ORU_PLATFORM_MODULE_PATH_H

#include <string>

// The full path of the loaded object that contains the code at address;
// empty when the loader knows no object there.
std::string LoadedObjectPath(const void* address);

// The folder of the object that contains this library's code (the path cut
// at its last '/'); empty when unknown.
std::string OwnModuleFolder();

#endif
