/*
 * Maps rows of view pixels to source points, giving the results of the stage chain with the
 * column-only work done beforehand. Reset copies the descriptors, builds the chain over those
 * copies, sorts the stages after the sphere stage into simple steps or a general chain, and fills
 * the per-column arrays. PrepareWholeRows can then keep the colatitudes of a whole view, and
 * MapRow combines the column arrays with one row, chunk by chunk, before applying the remaining
 * stages. The chain points into the object itself, so a copy has to redirect those pointers.
 */
#include "geometry/view_mapper.h"

#include "geometry/lens_model.h"
#include "geometry/projection_stages.h"
#include "geometry/stage_math.h"
#include "geometry/view_mapper_rows.h"

#include <algorithm>
#include <cstring>
#include <new>

ViewMapper::ViewMapper(const SourceDesc* source, const ImageDesc* view, const EllipsePixels* ellipse,
                       const float* ellipseAngle, Use use) {
  Reset(source, view, ellipse, ellipseAngle, use);
}

// Goes through the assignment so that the copied pointers are redirected here as well.
ViewMapper::ViewMapper(const ViewMapper& other) { *this = other; }

// Members are copied one by one, so a member added to the class must be added here too. Until
// PointIntoSelf runs at the end, the copied chain still points into the other object.
ViewMapper& ViewMapper::operator=(const ViewMapper& other) {
  if (this == &other) return *this;
  lensStep_ = other.lensStep_;
  std::copy(other.tailSteps_, other.tailSteps_ + kTransformChainCapacity, tailSteps_);
  tailStepCount_ = other.tailStepCount_;
  source_ = other.source_;
  view_ = other.view_;
  ellipse_ = other.ellipse_;
  ellipseAngle_ = other.ellipseAngle_;
  params_ = other.params_;
  std::copy(other.chain_, other.chain_ + kTransformChainCapacity, chain_);
  valid_ = other.valid_;
  viewProjection_ = other.viewProjection_;
  width_ = other.width_;
  cx_ = other.cx_;
  cy_ = other.cy_;
  tail_ = other.tail_;
  tailChain_ = other.tailChain_;
  columnTerm_ = other.columnTerm_;
  columnPhi_ = other.columnPhi_;
  columnSinPhi_ = other.columnSinPhi_;
  columnCosPhi_ = other.columnCosPhi_;
  colatitude_ = other.colatitude_;
  colatitudeD_ = other.colatitudeD_;
  mirrored_ = other.mirrored_;
  height_ = other.height_;
  rowColatitudes_ = other.rowColatitudes_;
  rowColatitudesValid_ = other.rowColatitudesValid_;
  rowColatitudesKey_ = other.rowColatitudesKey_;
  lastPrepared_ = other.lastPrepared_;
  PointIntoSelf(other);
  return *this;
}

// A pointer that lands inside the bytes of `from` is moved to the same offset in this object; null
// and pointers to outside storage stay as they are. params_.lens is not redirected, because it is
// the pointer held by the source descriptor: both objects share that curve, which must outlive
// them.
void ViewMapper::PointIntoSelf(const ViewMapper& from) {
  const auto* begin = reinterpret_cast<const unsigned char*>(&from);
  const auto* end = begin + sizeof(ViewMapper);
  auto* self = reinterpret_cast<const unsigned char*>(this);
  auto moved = [&](auto* pointer) {
    const auto* at = reinterpret_cast<const unsigned char*>(pointer);
    if (at < begin || at >= end) return pointer;
    return reinterpret_cast<decltype(pointer)>(self + (at - begin));
  };
  params_.source = moved(params_.source);
  params_.view = moved(params_.view);
  params_.ellipse = moved(params_.ellipse);
  params_.ellipseAngle = moved(params_.ellipseAngle);
  for (TransformStage& stage : chain_) stage.param = moved(stage.param);
  tailChain_ = moved(tailChain_);
}

// With valid_ false, MapRow returns 0 and PrepareWholeRows does nothing until the next Reset. The
// table in colatitude_ is kept, so a Reset at the same distance can use it again.
void ViewMapper::Clear() {
  valid_ = false;
  rowColatitudesValid_ = false;
  lastPrepared_ = RowsKey{};
  chain_[0] = TransformStage{};
  params_ = SphereTransformParams{};
  columnTerm_.clear();
  columnPhi_.clear();
  columnSinPhi_.clear();
  columnCosPhi_.clear();
}

// The descriptors are copied first and the chain is built over the copies, so the caller's structs
// need not outlive the call. The ellipse pointers must be in params_ before BuildTransformChain,
// which decides from them whether to append the ellipse stage.
void ViewMapper::Reset(const SourceDesc* source, const ImageDesc* view, const EllipsePixels* ellipse,
                       const float* ellipseAngle, Use use) {
  source_ = *source;
  view_ = *view;
  ellipse_ = ellipse != nullptr ? *ellipse : EllipsePixels{};
  ellipseAngle_ = ellipseAngle != nullptr ? *ellipseAngle : 0.0f;
  params_ = SphereTransformParams{};
  params_.ellipse = ellipse != nullptr ? &ellipse_ : nullptr;
  params_.ellipseAngle = ellipseAngle != nullptr ? &ellipseAngle_ : nullptr;
  params_.lensToReach = use == Use::Points;
  BuildTransformChain(chain_, &params_, &source_, &view_);
  valid_ = true;

  // The chain is [view stage] sphere stage, tail.
  int sphere = 0;
  // -1 stands for a chain without a view stage; it matches no projection below, so the plane
  // coordinates go to the sphere stage unchanged.
  viewProjection_ = -1;
  if (chain_[0].function != SphereToEquidistant) {
    viewProjection_ = view_.projection;
    sphere = 1;
  }
  tailChain_ = chain_ + sphere + 1;
  tail_ = Tail::Steps;
  tailStepCount_ = 0;
  lensStep_ = false;
  // Each stage must be a known function bound to this object's own parameters. One that is not,
  // such as the ellipse rotation, switches the whole tail to Tail::Chain, and the steps collected
  // so far are then not used.
  for (const TransformStage* stage = tailChain_; stage->function != nullptr; ++stage) {
    if (stage->function == EquidistantToLensCurve && stage->param == &params_) {
      tailSteps_[tailStepCount_++] = Step::Lens;
      lensStep_ = true;
    } else if (stage->function == ScaleStage && stage->param == &params_) {
      tailSteps_[tailStepCount_++] = Step::Scale;
    } else if (stage->function == HorizontalShiftStage && stage->param == &params_.horizontalShift) {
      tailSteps_[tailStepCount_++] = Step::ShiftX;
    } else if (stage->function == VerticalShiftStage && stage->param == &params_.verticalShift) {
      tailSteps_[tailStepCount_++] = Step::ShiftY;
    } else {
      tail_ = Tail::Chain;
      break;
    }
  }

  // Points go through the chain alone: no columns, so no rows.
  width_ = use == Use::Rows && view->width > 0 ? view->width : 0;
  height_ = use == Use::Rows && view->height > 0 ? view->height : 0;
  if (use == Use::Points) {
    rowColatitudesValid_ = false;
    return;
  }
  // Coordinates are taken at pixel centres about the view's middle: a width of 4 gives cx_ = 1.5
  // and columns at -1.5, -0.5, 0.5 and 1.5. This symmetry is what lets rectilinear rows share
  // colatitudes between their halves.
  cx_ = static_cast<float>(view->width) * 0.5f - 0.5f;
  cy_ = static_cast<float>(view->height) * 0.5f - 0.5f;
  const float d = params_.Distance[0];
  const float inverse = 1.0f / d;
  columnTerm_.assign(static_cast<size_t>(width_), 0.0f);
  columnPhi_.assign(static_cast<size_t>(width_), 0.0f);
  // columnTerm_ holds what the forward output needs from the column: the radius for rectilinear,
  // the cosine for Panini, and 0 where the forward output depends on the row alone.
  for (int x = 0; x < width_; ++x) {
    const float fx = static_cast<float>(x) - cx_;
    float sideways = fx;
    if (viewProjection_ == ProjectionRectilinear) {
      sideways = stage_math::RectilinearX(fx, d);
      columnTerm_[x] = stage_math::RectilinearRadius(fx, d);
    } else if (viewProjection_ == ProjectionPanini) {
      const float a = stage_math::PaniniAngle(fx, d);
      sideways = stage_math::PaniniX(a, d);
      columnTerm_[x] = stage_math::PaniniCosine(a);
    }
    // Yaw is added and folded in pixels, then turned into radians. With d = 500 a half turn is
    // about 1570.8, so 700 plus an offset of 1000 folds to about -1441.6, or -2.883 radians.
    columnPhi_[x] = stage_math::FoldLongitude(sideways + params_.Rot[1], params_.Rot[0]) * inverse;
  }
  if (viewProjection_ == ProjectionRectilinear) {
    columnSinPhi_.resize(static_cast<size_t>(width_));
    columnCosPhi_.resize(static_cast<size_t>(width_));
    for (int x = 0; x < width_; ++x) {
      const int ip = AngleIndex(columnPhi_[x]);
      columnSinPhi_[x] = g_sinTable[ip];
      columnCosPhi_[x] = g_cosTable[ip];
    }
    // The halves may share colatitudes only if their radii are identical bit for bit, so a single
    // mismatch turns sharing off. The middle column of an odd width has no partner and is not
    // compared.
    mirrored_ = true;
    for (int x = 0; x < width_ / 2; ++x) {
      mirrored_ = mirrored_ && std::memcmp(&columnTerm_[x], &columnTerm_[width_ - 1 - x], sizeof(float)) == 0;
    }
    // The table depends on the distance alone: a view that only turns keeps it.
    const size_t entries = 2 * static_cast<size_t>(kAtanResultsPadded);
    // Comparing bits rather than values lets even a NaN distance match itself, so the table is not
    // refilled on each Reset. Sines fill the first half of the buffer and cosines the second.
    if (colatitude_.size() != entries || std::memcmp(&colatitudeD_, &d, sizeof d) != 0) {
      colatitude_.resize(entries);
      FillColatitudeTable(d, colatitude_.data(), colatitude_.data() + kAtanResultsPadded);
      colatitudeD_ = d;
    }
  } else {
    columnSinPhi_.clear();
    columnCosPhi_.clear();
  }
  // Kept colatitudes stay valid only for the same distance and size.
  const RowsKey key{d, width_, height_};
  if (viewProjection_ != ProjectionRectilinear || !mirrored_) {
    rowColatitudesValid_ = false;
    // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
    std::vector<float>().swap(rowColatitudes_);
  } else if (!key.Same(rowColatitudesKey_)) {
    rowColatitudesValid_ = false;
  }
}

bool ViewMapper::RowsKey::Same(const RowsKey& other) const {
  return std::memcmp(&d, &other.d, sizeof d) == 0 && width == other.width && height == other.height;
}

// Fills the kept colatitudes on the second call in a row with the same distance and size, so that
// repeated builds can skip computing them. It writes members that the const MapRow reads, so it
// must finish before other threads map rows.
void ViewMapper::PrepareWholeRows() {
  if (!valid_ || viewProjection_ != ProjectionRectilinear || !mirrored_ || width_ < 1 || height_ < 1) return;
  const RowsKey key{params_.Distance[0], width_, height_};
  const bool again = key.Same(lastPrepared_);
  lastPrepared_ = key;
  // A first build at this distance and size computes its colatitudes in
  // its rows, as a view whose zoom changes every frame goes on doing.
  if (rowColatitudesValid_ || !again) return;
  // The left half includes the middle column: a width of 5 gives 3. Each row takes 2 * half
  // floats, its sines first and then its cosines, so 5 x 4 pixels need 24.
  const size_t half = static_cast<size_t>((width_ + 1) / 2);
  try {
    rowColatitudes_.resize(2 * half * static_cast<size_t>(height_));
  } catch (const std::bad_alloc&) {
    // The kept rows only save time: without them MapRowWith computes the same colatitudes itself,
    // so running out of memory is not an error here.
    std::vector<float>().swap(rowColatitudes_);
    return;
  }
  RectilinearRowTables tables;
  tables.colatitudeSin = colatitude_.data();
  tables.colatitudeCos = colatitude_.data() + kAtanResultsPadded;
  tables.m = params_.matrix;
  tables.d = params_.Distance[0];
  const ViewMapperRowLoops& loops = ActiveViewMapperRowLoops();
  for (int y = 0; y < height_; ++y) {
    float* row = rowColatitudes_.data() + 2 * half * static_cast<size_t>(y);
    loops.colatitudeRow(static_cast<float>(y) - cy_, columnTerm_.data(), static_cast<int>(half), tables, row,
                        row + half);
  }
  rowColatitudesKey_ = key;
  // Set only after the last row is filled, since MapRowWith reads the buffer whenever this is
  // true.
  rowColatitudesValid_ = true;
}

int ViewMapper::MapRow(int y, int x0, int x1, int step, float* outX, float* outY, uint8_t* ok) const {
  return MapRowWith(ActiveViewMapperRowLoops(), y, x0, x1, step, outX, outY, ok);
}

// Maps columns x0, x0 + step and so on below x1, writes them densely from index 0 and returns
// their number, or 0 if there is nothing to map. The column range is clipped to the view first, so
// with a negative x0 the first output belongs to column 0. The row number is not clipped.
int ViewMapper::MapRowWith(const ViewMapperRowLoops& loops, int y, int x0, int x1, int step, float* outX, float* outY,
                           uint8_t* ok) const {
  if (!valid_ || step < 1) return 0;
  if (x0 < 0) x0 = 0;
  if (x1 > width_) x1 = width_;
  if (x1 <= x0) return 0;
  // Rounded up, so a partial last step still counts: columns 0 to 10 exclusive at step 3 give 4
  // points, at 0, 3, 6 and 9.
  const int n = (x1 - x0 + step - 1) / step;
  const float fy = static_cast<float>(y) - cy_;
  const float d = params_.Distance[0];
  float rowY = fy;
  // For these projections the forward output depends on the row alone and is computed once.
  // Rectilinear and Panini also need the column's term and are handled in the chunks below.
  switch (viewProjection_) {
  case ProjectionEquirectangular: rowY = stage_math::EquirectangularY(fy, d); break;
  case ProjectionMercator: rowY = stage_math::MercatorY(fy, d); break;
  case ProjectionMiller: rowY = stage_math::MillerY(fy, d); break;
  default: break;
  }

  // Chunks of the row: the columns' terms side by side, the forward
  // outputs of the view stage, then the sphere stage over the chunk.
  constexpr int kChunk = 256;
  float phiChunk[kChunk], termChunk[kChunk], yChunk[kChunk], sinChunk[kChunk], cosChunk[kChunk];
  const bool rectilinear = viewProjection_ == ProjectionRectilinear;
  RectilinearRowTables tables;
  // The scale and shift steps go into the rectilinear loop's last pass.
  const bool tailInRow =
      rectilinear && tail_ == Tail::Steps && !lensStep_ && tailStepCount_ <= RectilinearRowTables::kMaxTailSteps;
  if (tailInRow) {
    tables.tailSteps = tailStepCount_;
    for (int t = 0; t < tailStepCount_; ++t) {
      switch (tailSteps_[t]) {
      case Step::Scale:
        // Kind 0 multiplies both coordinates, 1 adds to x and 2 adds to y; the shifts fill only
        // the first value.
        tables.tailKind[t] = 0;
        tables.tailValue[t][0] = params_.scaleFactor[0];
        tables.tailValue[t][1] = params_.scaleFactor[1];
        break;
      case Step::ShiftX:
        tables.tailKind[t] = 1;
        tables.tailValue[t][0] = params_.horizontalShift;
        break;
      case Step::ShiftY:
        tables.tailKind[t] = 2;
        tables.tailValue[t][0] = params_.verticalShift;
        break;
      case Step::Lens: break; // not in the row loop (lensStep_)
      }
    }
  }
  if (rectilinear) {
    tables.colatitudeSin = colatitude_.data();
    tables.colatitudeCos = colatitude_.data() + kAtanResultsPadded;
    tables.m = params_.matrix;
    tables.d = d;
  }
  // Column x takes its colatitude from column w - 1 - x, so sharing needs the full row at step 1.
  const bool wholeMirroredRow = rectilinear && step == 1 && x0 == 0 && x1 == width_ && mirrored_;
  if (wholeMirroredRow) {
    // A whole row: the colatitudes of the left half (the middle column
    // included) serve the mirrored columns of the right half too.
    const int w = width_;
    const int half = (w + 1) / 2;
    float sinChunkLeft[kChunk], cosChunkLeft[kChunk];
    // A row outside the view has no kept entry and is computed like one that was never prepared.
    const bool kept = rowColatitudesValid_ && y >= 0 && y < height_;
    const float* keptRow = kept ? rowColatitudes_.data() + 2 * static_cast<size_t>(half) * y : nullptr;
    RectilinearRowTables given = tables;
    for (int a = 0; a < half; a += kChunk) {
      const int m = std::min(kChunk, half - a);
      const float* sinLeft = sinChunkLeft;
      const float* cosLeft = cosChunkLeft;
      if (kept) {
        sinLeft = keptRow + a;
        cosLeft = keptRow + half + a;
      } else {
        loops.colatitudeRow(fy, columnTerm_.data() + a, m, tables, sinChunkLeft, cosChunkLeft);
      }
      given.pointSin = sinLeft;
      given.pointCos = cosLeft;
      loops.rectilinearRow(fy, columnTerm_.data() + a, columnPhi_.data() + a, columnSinPhi_.data() + a,
                           columnCosPhi_.data() + a, m, given, outX + a, outY + a);
      // The mirror of the chunk [a, a + m), cut at half so that the middle column is not mapped
      // twice. For w = 5, a = 0 and m = 3 this is [3, 5): columns 3 and 4 read left entries 1 and
      // 0.
      const int b0 = std::max(half, w - a - m);
      const int b1 = w - a;
      if (b1 <= b0) continue;
      for (int x = b0; x < b1; ++x) {
        sinChunk[x - b0] = sinLeft[w - 1 - x - a];
        cosChunk[x - b0] = cosLeft[w - 1 - x - a];
      }
      given.pointSin = sinChunk;
      given.pointCos = cosChunk;
      // Only the colatitudes are mirrored. The longitudes come from the right half's own columns,
      // because yaw makes them differ from the left half's.
      loops.rectilinearRow(fy, columnTerm_.data() + b0, columnPhi_.data() + b0, columnSinPhi_.data() + b0,
                           columnCosPhi_.data() + b0, b1 - b0, given, outX + b0, outY + b0);
    }
  }
  // A whole mirrored row is already mapped, so the loop starts at its end and control goes
  // straight to the tail.
  for (int c0 = wholeMirroredRow ? n : 0; c0 < n; c0 += kChunk) {
    const int m = std::min(kChunk, n - c0);
    const size_t first = static_cast<size_t>(x0) + static_cast<size_t>(c0) * step;
    const float* phi = columnPhi_.data() + first;
    const float* term = columnTerm_.data() + first;
    // The row loops read consecutive entries, so a larger step first gathers its columns into the
    // chunk buffers.
    if (step != 1) {
      for (int k = 0; k < m; ++k) {
        phiChunk[k] = phi[k * step];
        termChunk[k] = term[k * step];
      }
      phi = phiChunk;
      term = termChunk;
    }
    if (rectilinear) {
      const float* sinPhi = columnSinPhi_.data() + first;
      const float* cosPhi = columnCosPhi_.data() + first;
      if (step != 1) {
        for (int k = 0; k < m; ++k) {
          sinChunk[k] = sinPhi[k * step];
          cosChunk[k] = cosPhi[k * step];
        }
        sinPhi = sinChunk;
        cosPhi = cosChunk;
      }
      loops.rectilinearRow(fy, term, phi, sinPhi, cosPhi, m, tables, outX + c0, outY + c0);
      continue;
    }
    if (viewProjection_ == ProjectionPanini) {
      // The Panini forward output depends on the column's cosine as well as on the row, so it is
      // computed for each point.
      for (int k = 0; k < m; ++k) yChunk[k] = stage_math::PaniniY(fy, term[k], d);
    } else {
      std::fill(yChunk, yChunk + m, rowY);
    }
    loops.sphereRow(phi, yChunk, m, params_.matrix, d, outX + c0, outY + c0);
  }

  if (tail_ == Tail::Steps) {
    // The lens, scale and shift stages, one pass each (the same float
    // operations). A point the lens curve has no image for fails there and
    // is carried through the later passes as the NaN it became.
    std::fill(ok, ok + n, static_cast<uint8_t>(1));
    // Runs no pass when the row loop has already applied the steps; ok still holds 1 for each
    // point. Otherwise the steps keep the chain's order, since a shift is in source pixels and
    // must not be scaled.
    for (int t = 0; t < (tailInRow ? 0 : tailStepCount_); ++t) {
      switch (tailSteps_[t]) {
      case Step::Lens:
        for (int i = 0; i < n; ++i) {
          // This overwrites ok instead of combining with it, which is enough because
          // BuildTransformChain adds at most one lens stage. The inputs are passed by value, so
          // writing over them in place is fine.
          ok[i] = static_cast<uint8_t>(EquidistantToLensCurve(outX[i], outY[i], &outX[i], &outY[i], &params_) != 0);
        }
        break;
      case Step::Scale: {
        const float sx = params_.scaleFactor[0];
        const float sy = params_.scaleFactor[1];
        for (int i = 0; i < n; ++i) {
          outX[i] = outX[i] * sx;
          outY[i] = outY[i] * sy;
        }
        break;
      }
      case Step::ShiftX: {
        const float shift = params_.horizontalShift;
        for (int i = 0; i < n; ++i) outX[i] = outX[i] + shift;
        break;
      }
      case Step::ShiftY: {
        const float shift = params_.verticalShift;
        for (int i = 0; i < n; ++i) outY[i] = outY[i] + shift;
        break;
      }
      }
    }
    return n;
  }
  for (int i = 0; i < n; ++i) {
    float px = outX[i];
    float py = outY[i];
    // A failed point keeps whatever the failing stage wrote, so ok has to be checked before outX
    // and outY are used.
    ok[i] = static_cast<uint8_t>(RunTransformChain(px, py, &outX[i], &outY[i], tailChain_) != 0);
  }
  return n;
}
