// ViewPass: what the layouts ask of the engine for one view: the per-view
// pass (table reused or rebuilt, then the view produced), the storage of a
// view's table and of its view buffer, and a counted table build. Each
// step that runs on a backend reports when that backend failed.
#ifndef ORU_ENGINE_VIEW_PASS_H
#define ORU_ENGINE_VIEW_PASS_H

#include <cstdint>

#include "remap/backend.h"

class ViewPass {
public:
  // Produces view v on the backend: reuses its table when it still fits,
  // otherwise aims the view and builds its table first. Blank: the view
  // has no table (it could not be allocated) and was not written.
  virtual ViewResult ProduceView(Backend& backend, int v) = 0;
  // View v's table with `entries` entries (and chromaEntries chroma cells);
  // false when it could not be allocated (logged).
  virtual bool EnsureViewTables(int v, int64_t entries, int64_t chromaEntries) = 0;
  // Resolves view v's mapper from its descriptors as they are now.
  virtual void ResolveMapper(int v) = 0;
  // Builds view v's table on the backend with skip factor skip.
  virtual bool BuildViewTable(Backend& backend, int v, int skip) = 0;
  // View v's buffer of `bytes` bytes; null when it could not be allocated (logged).
  virtual uint8_t* ViewBuffer(int v, int64_t bytes) = 0;

protected:
  ~ViewPass() = default;
};

// The output frame of the quad and the dual-perimeter layouts
// (engine/layout_quad.cpp, engine/layout_dual.cpp), each view written
// where the plan's placements put it (a layout places the views of target
// ViewBuffer in their buffers); false when a backend step failed. *lastDualRotation is the rotation of the processor's last
// dual frame (the order its tables lie in).
bool RenderQuadLayout(FramePlan& plan, Backend& backend, ViewPass& pass);
// Whether the layout writes every byte of the destination on the frame's
// backend whatever becomes of its views' tables (blacking out what no view
// covers), so that clearing the destination first would only be
// overwritten: the quad whose views the plan places in their quadrants,
// and the dual panorama spliced by a backend that writes placements.
bool QuadLayoutWritesWholeFrame(const FramePlan& plan);
bool DualLayoutWritesWholeFrame(const FramePlan& plan);
bool RenderDualLayout(FramePlan& plan, RemapTable* tables, Backend& backend, ViewPass& pass,
                      int32_t* lastDualRotation);

#endif
