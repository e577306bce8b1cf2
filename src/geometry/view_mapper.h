// ViewMapper: the transform chain of one view resolved once into a record
// that maps a whole row of view pixels to source positions, so that the
// table builder loops rows and knows nothing of stages. What depends on
// the view column alone (the sideways angle, the longitude) is computed
// once per column when the mapper is made; the stages are compiled into
// the row loop. The chain it was made from stays beside it as the
// reference its rows are checked against.
#ifndef ORU_GEOMETRY_VIEW_MAPPER_H
#define ORU_GEOMETRY_VIEW_MAPPER_H

#include <cstdint>
#include <vector>

#include "geometry/image_desc.h"
#include "geometry/transform_chain.h"
#include "geometry/view_mapper_rows.h"

class ViewMapper {
public:
  // What a mapper is made for: the rows of a table build, or single points
  // through its chain (the coordinate conversions), which need none of the
  // per-column and per-distance tables of the rows.
  enum class Use { Rows, Points };

  ViewMapper() = default;
  // Resolves the chain of source and view. The mapper keeps copies of the
  // two descriptors and of the ellipse (null: none) and its angle, which
  // its chain reads: nothing it was made from needs to outlive it.
  ViewMapper(const SourceDesc* source, const ImageDesc* view, const EllipsePixels* ellipse, const float* ellipseAngle,
             Use use = Use::Rows);
  // The chain points into the record itself: a copy points into the copy.
  ViewMapper(const ViewMapper& other);
  ViewMapper& operator=(const ViewMapper& other);

  void Reset(const SourceDesc* source, const ImageDesc* view, const EllipsePixels* ellipse, const float* ellipseAngle,
             Use use = Use::Rows);
  void Clear();
  bool Valid() const { return valid_; }

  // Called before a table build that maps whole rows: a rectilinear view's
  // colatitudes depend on the distance and the view's size alone, not on
  // where the view looks, so from the second such build in a row with the
  // same distance and size (a view that turns) the mapper keeps them for
  // every row, and its whole rows read them instead of computing them.
  // Any other change of the view drops them. Without memory for them the
  // rows compute them as before.
  void PrepareWholeRows();

  // Maps the view pixels (x, y) for x = x0, x0 + step, ... below x1
  // (clipped to the view's columns) to the lens-centred source points the
  // chain gives for (x - cx, y - cy), cx and cy the view's centre. ok[i]
  // is 0 where the chain fails (the point then has no image). Returns the
  // number of points written (none for a mapper made for points).
  int MapRow(int y, int x0, int x1, int step, float* outX, float* outY, uint8_t* ok) const;
  // The same with the given row loops (the tests run every SIMD target).
  int MapRowWith(const ViewMapperRowLoops& loops, int y, int x0, int x1, int step, float* outX, float* outY,
                 uint8_t* ok) const;

  // The chain as one stage on centred view points: the reference.
  TransformStage Stage() const { return TransformStage{valid_ ? RunTransformChain : nullptr, chain_}; }
  const SphereTransformParams& Params() const { return params_; }
  // The view projection heading the chain (ProjectionRectilinear..Panini),
  // or -1 when the chain has no view stage.
  int32_t ViewProjection() const { return viewProjection_; }

private:
  // The stages after the sphere stage: the lens curve, scale and shifts
  // done in passes over the row (tailSteps_), or any other chain through
  // its stage functions.
  enum class Tail { Steps, Chain };
  enum class Step : uint8_t { Scale, ShiftX, ShiftY, Lens };
  // After a copy from `from`: every pointer into `from` points to the same
  // place in this record.
  void PointIntoSelf(const ViewMapper& from);
  // What the chain reads, held by value.
  SourceDesc source_;
  ImageDesc view_;
  EllipsePixels ellipse_;
  float ellipseAngle_ = 0.0f;
  bool lensStep_ = false; // a Lens step: the rectilinear loop leaves the tail to the passes
  Step tailSteps_[kTransformChainCapacity] = {};
  int tailStepCount_ = 0;
  SphereTransformParams params_;
  TransformStage chain_[kTransformChainCapacity] = {};
  bool valid_ = false;
  int32_t viewProjection_ = -1;
  int32_t width_ = 0;
  float cx_ = 0.0f;
  float cy_ = 0.0f;
  Tail tail_ = Tail::Chain;
  const TransformStage* tailChain_ = nullptr; // stages after the sphere stage
  // Per view column: the view stage's column term (rectilinear:
  // sqrt(x^2 + d^2), Panini: the cosine) and the longitude.
  std::vector<float> columnTerm_, columnPhi_;
  // Rectilinear views: the sine and cosine of each column's longitude
  // step, and the colatitude table of the distance colatitudeD_.
  std::vector<float> columnSinPhi_, columnCosPhi_;
  std::vector<float> colatitude_;
  float colatitudeD_ = 0.0f;
  // Column x and column width - 1 - x have the same column term (bit for
  // bit), so that whole rows need the colatitudes of half the row only.
  bool mirrored_ = false;
  int32_t height_ = 0;
  // The kept colatitudes (PrepareWholeRows): for each row, the sines then
  // the cosines of the left half's points (the middle column included),
  // as colatitudeRow gives them; valid for the distance and size of the
  // key. The key of the last preparation decides when to make them.
  struct RowsKey {
    float d = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    bool Same(const RowsKey& other) const;
  };
  std::vector<float> rowColatitudes_;
  bool rowColatitudesValid_ = false;
  RowsKey rowColatitudesKey_;
  RowsKey lastPrepared_;
};

#endif
