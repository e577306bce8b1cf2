// The processor backend: tables built by BuildRemapTable, views copied
// through the remap loops of the dispatch table, and the layouts composed
// by the copies of layout_compose.h. Per view it keeps how the view's
// table is walked (ProcessorViewCache), from the build of the table on.
#ifndef ORU_REMAP_PROCESSOR_BACKEND_H
#define ORU_REMAP_PROCESSOR_BACKEND_H

#include "remap/backend.h"
#include "remap/remap_loops.h"

// The frames a table (or a dual band's spliced tables) has been walked in:
// the walk is chosen in the first, the second makes the copies the walk
// reads from then on, and the later ones read them.
enum class WalkStage { Unchosen, First, Copying, Kept };

// The stage after one more frame of the same table.
constexpr WalkStage NextWalkStage(WalkStage stage) {
  return stage == WalkStage::Unchosen ? WalkStage::First
         : stage == WalkStage::First  ? WalkStage::Copying
                                      : WalkStage::Kept;
}

struct ProcessorViewCache {
  // The walks chosen for the table built last (ChooseTileShape on its luma
  // and chroma entries), kept until the table is rebuilt.
  WalkStage walk = WalkStage::Unchosen;
  TileShape lumaWalk{1, 1};
  TileShape chromaWalk{1, 1};
  // The table built last holds one luma entry per 4 x 4 pixel block and
  // one chroma entry per 2 x 2 cell block (skip 4 over a whole view whose
  // sides are multiples of 4): a nearest frame reads one entry a block.
  bool tableBlocks4 = false;
  // The luma walk reads a compact copy (CompactWalk) of the table, made in
  // its second frame, rather than the table or a walk-order copy.
  bool lumaCompact = false;
  // The same for the chroma walk (made from the chroma entries).
  bool chromaCompact = false;
  // The table's luma entries (Y) or chroma entries (UV) were released
  // (ReleaseTableEntries) once the copies its frames read were made: they
  // read as 0 until the table is built again. A frame that would read
  // released luma entries (a bilinear one) needs the table rebuilt.
  bool lumaReleased = false;
  bool chromaReleased = false;
  // Dual bands: the tables and shift the band was last rendered from, and
  // how many frames in a row it has been rendered from them. From the
  // second such frame on, the band reads its spliced entries from a
  // walk-order copy in its view's walk arrays, laid out in the tiles
  // bandWalk (luma, chroma) chosen when the copy was made.
  const int32_t* bandOwn = nullptr;
  const int32_t* bandOther = nullptr;
  int64_t bandShift = -1;
  int64_t bandWidth = 0;
  int64_t bandHeight = 0;
  WalkStage band = WalkStage::Unchosen;
  TileShape bandWalk[2] = {{1, 1}, {1, 1}};
};

class ProcessorBackend final : public Backend {
public:
  BackendCapabilities Capabilities() const override { return BackendCapabilities{FrameBackendKind::Processor, true, false}; }
  bool BuildTable(const FramePlan& plan, int v, ViewMapper& mapper, RemapTable& table, int skip) override;
  ViewResult RenderView(const FramePlan& plan, int v, const RemapTable& table) override;
  bool ComposeQuad(const FramePlan& plan, const bool rendered[kViewCount]) override;
  bool SpliceDual(const FramePlan& plan, RemapTable* tables, bool built, int32_t shift) override;

  // The base's check, and a bilinear frame reads luma entries the walk copies released.
  bool TableFits(const FramePlan& plan, int v, const RemapTable& table, int64_t entries) const override {
    return Backend::TableFits(plan, v, table, entries) && !(views_[v].lumaReleased && plan.bilinear);
  }
  // How view v's table is walked, from its last build on.
  const ProcessorViewCache& ViewCache(int v) const { return views_[v]; }

private:
  ProcessorViewCache views_[kViewCount];
};

// Copies a view's pixels through its table (ProcessorBackend::RenderView),
// with the stores StoresOfFrame chooses, walking it as `cache` keeps;
// false when there was no table or no destination to write.
bool ApplyRemapCpu(const ViewPlan& view, const RemapTable& table, ProcessorViewCache& cache, bool bilinear,
                   RemapStores stores);

// Streamed stores for large frames whose views are not written over lines
// cleared in this frame.
RemapStores StoresOfFrame(const FramePlan& plan);

#endif
