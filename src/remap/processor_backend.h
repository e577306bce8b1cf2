// The processor backend: tables built by BuildRemapTable, views copied
// through the remap loops of the dispatch table, and the layouts composed
// by the copies of layout_compose.h.
#ifndef ORU_REMAP_PROCESSOR_BACKEND_H
#define ORU_REMAP_PROCESSOR_BACKEND_H

#include "remap/backend.h"

class ProcessorBackend final : public Backend {
public:
  bool OnDevice() const override { return false; }
  bool BuildTable(FramePlan& plan, int v, RemapTable& table, int skip) override;
  bool RenderView(FramePlan& plan, int v, const RemapTable& table) override;
  bool ComposeQuad(const FramePlan& plan, uint8_t* const buffers[kViewCount]) override;
  bool SpliceDual(FramePlan& plan, RemapTable* tables, bool built, int32_t shift, uint8_t* frame,
                  uint8_t* const buffers[2]) override;
};

// Copies view v's pixels through its table (ProcessorBackend::RenderView),
// with the stores StoresOfFrame chooses.
void ApplyRemapCpu(ViewPlan& view, const RemapTable& table, bool bilinear, RemapStores stores);

// Streamed stores for large frames whose views are not written over lines
// cleared in this frame.
RemapStores StoresOfFrame(const FramePlan& plan);

#endif
