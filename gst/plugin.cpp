// The orudewarp plugin: registers the element and sends the library's
// diagnostic lines to the GStreamer debug log as well.
#include <gst/gst.h>

#include "log_forwarding.h"
#include "oru_dewarp.h"

#ifndef PACKAGE
#define PACKAGE "orufisheye"
#endif

static gboolean plugin_init(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(gst_oru_dewarp_debug, "orudewarp", 0, "OruFishEye dewarp element and library");
  if (!ForwardLibraryLogToGst(gst_oru_dewarp_debug)) {
    GST_WARNING("the library's diagnostic lines go to standard error only");
  }
  return gst_element_register(plugin, "orudewarp", GST_RANK_NONE, GST_TYPE_ORU_DEWARP);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, orudewarp, "Fisheye dewarping with OruFishEye", plugin_init,
                  ORU_GST_VERSION, "LGPL", "OruFishEye", "https://example.invalid/orufisheye")
