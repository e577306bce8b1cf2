#include "geometry/transform_chain.h"

// Not built yet: the chain stays empty.
void BuildTransformChain(TransformStage* chain, SphereTransformParams* params, const ImageDesc* source,
                         const ImageDesc* view) {
  params->source = source;
  params->view = view;
  chain[0] = TransformStage{};
}

int RunTransformChain(float, float, float*, float*, const void*) { return 1; }
