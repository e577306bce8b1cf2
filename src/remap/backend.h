// Backend: the four steps of a frame that run either on the processor or on
// an OpenCL device. Each step reads the frame plan (never writes it) and
// the views' tables, and reports a failure on the device (reported there);
// the engine then produces the frame on the processor. What a backend
// keeps from frame to frame (its walks, copies, device buffers) is its own.
#ifndef ORU_REMAP_BACKEND_H
#define ORU_REMAP_BACKEND_H

#include <cstdint>

#include "geometry/remap_table.h"
#include "geometry/view_mapper.h"
#include "remap/frame_plan.h"
#include "remap/view_key.h"

// What producing a view came to: written, left as it was (it has no table
// to read), or failed on the device.
enum class ViewResult { Written, Blank, Failed };

// What a backend keeps of a view's table besides the table itself: the key
// it was built for and the skip factor it was built with.
struct BuiltTable {
  bool built = false;
  ViewKey key;
  int skip = 1;
};

class Backend {
public:
  virtual ~Backend() = default;

  // What it can write and how it turns the dual panorama.
  virtual BackendCapabilities Capabilities() const = 0;
  // Builds view v's table (table.pixelCount entries) with skip factor skip
  // through the view's mapper (whose whole-row colatitudes a full build may
  // keep).
  virtual bool BuildTable(const FramePlan& plan, int v, ViewMapper& mapper, RemapTable& table, int skip) = 0;
  // Produces view v through its table at plan.views[v].view.plane0 (or its
  // placement).
  virtual ViewResult RenderView(const FramePlan& plan, int v, const RemapTable& table) = 0;
  // Puts the four quad views into the output frame at view 0's plane0: a
  // view placed in its view buffer (target ViewBuffer) is there, one not
  // placed could not be made; rendered[v] whether view v was written.
  virtual bool ComposeQuad(const FramePlan& plan, const bool rendered[kViewCount]) = 0;
  // The dual panorama from the two half-turn tables into the output frame
  // at view 0's plane0, each band where the plan places it (a band of
  // target ViewBuffer not placed has no buffer): `built` when the tables
  // are new in this frame, `shift` the column shift of the rotation.
  virtual bool SpliceDual(const FramePlan& plan, RemapTable* tables, bool built, int32_t shift) = 0;

  // Whether view v's table on this backend was built for the view's key in
  // the plan and can be read by the plan's frame: `table` (the host's
  // arrays of the view) holds `entries` entries. Each backend adds what
  // its own copy of the table needs.
  virtual bool TableFits(const FramePlan& plan, int v, const RemapTable& table, int64_t entries) const {
    return built_[v].built && built_[v].key == plan.views[v].key && table.Y != nullptr &&
           table.pixelCount == entries;
  }
  // The key and skip factor of view v's table on this backend.
  const BuiltTable& Built(int v) const { return built_[v]; }
  // View v's table was built on this backend for `key` with skip factor skip.
  void NoteBuilt(int v, const ViewKey& key, int skip) { built_[v] = BuiltTable{true, key, skip}; }
  // View v's table is gone (its arrays were made anew).
  void Forget(int v) { built_[v].built = false; }

protected:
  BuiltTable built_[kViewCount];
};

#endif
