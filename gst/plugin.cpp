// The orudewarp plugin: registers the element. Each element gives its core
// a log sink that forwards the library's lines to the "orudewarp" category.
#include <gst/gst.h>

#include "oru_dewarp.h"

#ifndef PACKAGE
#define PACKAGE "orufisheye"
#endif

static gboolean plugin_init(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(gst_oru_dewarp_debug, "orudewarp", 0, "OruFishEye dewarp element and library");
  return gst_element_register(plugin, "orudewarp", GST_RANK_NONE, GST_TYPE_ORU_DEWARP);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, orudewarp, "Fisheye dewarping with OruFishEye", plugin_init,
                  ORU_GST_VERSION, "LGPL", "OruFishEye", "https://example.invalid/orufisheye")
