#include "geometry/view_mapper.h"

#include "geometry/projection_stages.h"
#include "geometry/stage_math.h"

namespace {

// The row loop of one view projection; P is the projection, or -1 for a
// chain without a view stage (the sphere stage takes the view point).
template <int P>
void MapColumns(const float* columnTerm, const float* columnPhi, float fy, float d, const float* m, int x0, int n,
                int step, float* outX, float* outY) {
  const float inverse = 1.0f / d;
  float rowY = fy;
  if (P == ProjectionEquirectangular) rowY = stage_math::EquirectangularY(fy, d);
  if (P == ProjectionMercator) rowY = stage_math::MercatorY(fy, d);
  if (P == ProjectionMiller) rowY = stage_math::MillerY(fy, d);
  for (int i = 0; i < n; ++i) {
    const int x = x0 + i * step;
    float y = rowY;
    if (P == ProjectionRectilinear) y = stage_math::RectilinearY(fy, columnTerm[x], d);
    if (P == ProjectionPanini) y = stage_math::PaniniY(fy, columnTerm[x], d);
    stage_math::EquidistantPoint(columnPhi[x], stage_math::Colatitude(y, inverse), m, d, &outX[i], &outY[i]);
  }
}

} // namespace

ViewMapper::ViewMapper(const ImageDesc* source, const ImageDesc* view, const EllipsePixels* ellipse,
                       const float* ellipseAngle) {
  Reset(source, view, ellipse, ellipseAngle);
}

void ViewMapper::Clear() {
  valid_ = false;
  chain_[0] = TransformStage{};
  params_ = SphereTransformParams{};
  columnTerm_.clear();
  columnPhi_.clear();
}

void ViewMapper::Reset(const ImageDesc* source, const ImageDesc* view, const EllipsePixels* ellipse,
                       const float* ellipseAngle) {
  params_ = SphereTransformParams{};
  params_.ellipse = ellipse;
  params_.ellipseAngle = ellipseAngle;
  BuildTransformChain(chain_, &params_, source, view);
  valid_ = true;

  // The chain is [view stage] sphere stage, tail.
  int sphere = 0;
  viewProjection_ = -1;
  if (chain_[0].function != SphereToEquidistant) {
    viewProjection_ = view->projection;
    sphere = 1;
  }
  tailChain_ = chain_ + sphere + 1;
  tail_ = (tailChain_[0].function == ScaleStage && tailChain_[1].function == nullptr) ? Tail::Scale : Tail::Chain;

  width_ = view->width > 0 ? view->width : 0;
  cx_ = static_cast<float>(view->width) * 0.5f - 0.5f;
  cy_ = static_cast<float>(view->height) * 0.5f - 0.5f;
  const float d = params_.Distance[0];
  const float inverse = 1.0f / d;
  columnTerm_.assign(static_cast<size_t>(width_), 0.0f);
  columnPhi_.assign(static_cast<size_t>(width_), 0.0f);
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
    columnPhi_[x] = stage_math::FoldLongitude(sideways + params_.Rot[1], params_.Rot[0]) * inverse;
  }
}

int ViewMapper::MapRow(int y, int x0, int x1, int step, float* outX, float* outY, uint8_t* ok) const {
  if (!valid_ || step < 1) return 0;
  if (x0 < 0) x0 = 0;
  if (x1 > width_) x1 = width_;
  if (x1 <= x0) return 0;
  const int n = (x1 - x0 + step - 1) / step;
  const float fy = static_cast<float>(y) - cy_;
  const float d = params_.Distance[0];
  const float* m = params_.matrix;
  const float* term = columnTerm_.data();
  const float* phi = columnPhi_.data();
  switch (viewProjection_) {
  case ProjectionRectilinear: MapColumns<ProjectionRectilinear>(term, phi, fy, d, m, x0, n, step, outX, outY); break;
  case ProjectionEquirectangular:
    MapColumns<ProjectionEquirectangular>(term, phi, fy, d, m, x0, n, step, outX, outY);
    break;
  case ProjectionMercator: MapColumns<ProjectionMercator>(term, phi, fy, d, m, x0, n, step, outX, outY); break;
  case ProjectionMiller: MapColumns<ProjectionMiller>(term, phi, fy, d, m, x0, n, step, outX, outY); break;
  case ProjectionPanini: MapColumns<ProjectionPanini>(term, phi, fy, d, m, x0, n, step, outX, outY); break;
  default: MapColumns<-1>(term, phi, fy, d, m, x0, n, step, outX, outY); break;
  }
  if (tail_ == Tail::Scale) {
    const float sx = params_.scaleFactor[0];
    const float sy = params_.scaleFactor[1];
    for (int i = 0; i < n; ++i) {
      outX[i] *= sx;
      outY[i] *= sy;
      ok[i] = 1;
    }
    return n;
  }
  for (int i = 0; i < n; ++i) {
    float px = outX[i];
    float py = outY[i];
    ok[i] = static_cast<uint8_t>(RunTransformChain(px, py, &outX[i], &outY[i], tailChain_) != 0);
  }
  return n;
}
