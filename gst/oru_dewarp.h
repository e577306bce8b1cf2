// orudewarp: a GstVideoFilter that dewarps fisheye video with OruFishEye.
#ifndef ORU_GST_ORU_DEWARP_H
#define ORU_GST_ORU_DEWARP_H

#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define GST_TYPE_ORU_DEWARP (gst_oru_dewarp_get_type())
G_DECLARE_FINAL_TYPE(GstOruDewarp, gst_oru_dewarp, GST, ORU_DEWARP, GstVideoFilter)

GST_DEBUG_CATEGORY_EXTERN(gst_oru_dewarp_debug);

G_END_DECLS

#endif
