// --demo DIR: renders the built-in sample for each mount and dewarps it into
// every layout and projection, writing each picture as PNG into DIR.
#ifndef ORU_DEWARP_DEMO_H
#define ORU_DEWARP_DEMO_H

#include "library_host.h"
#include "options.h"

int RunDemo(const ToolOptions& options, const LibraryHost& host);

#endif
