// Copies the library's diagnostic lines into the GStreamer debug log.
//
// The library writes each diagnostic line to standard error with one
// write() call. The plugin redirects the library's own import of write()
// (its GOT entry, nothing else in the process) to a function that does the
// same write and then logs the line under the "orudewarp" category, so the
// lines still reach standard error and also appear in GST_DEBUG output.
#ifndef ORU_GST_LOG_FORWARDING_H
#define ORU_GST_LOG_FORWARDING_H

#include <gst/gst.h>

// Installs the forwarding once per process; later calls do nothing.
// Returns false when the library's write() import could not be found (the
// lines then go to standard error only).
bool ForwardLibraryLogToGst(GstDebugCategory* category);

#endif
