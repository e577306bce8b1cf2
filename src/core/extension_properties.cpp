/*
 * Serves the extension properties, where the host passes an id and a record to be read or filled.
 * Both switches work alike: ExtensionRecord turns the untyped pointer into the record of that id,
 * the case does its work, and SetExtensionResult notes in the record whether it succeeded. When
 * ExtensionRecord yields null, the case does nothing at all. Properties that concern the engine
 * need an instance and report failure without one; the version, the log sink and lens detection do
 * not.
 */
#include "core/extension_properties.h"

#include <algorithm>
#include <cstdio>

#include "core/oru_fisheye_core.h"
#include "engine/fish_eye_instance.h"
#include "lens/ellipse_detection.h"

#ifndef ORU_VERSION_MAJOR
#error "ORU_VERSION_MAJOR, ORU_VERSION_MINOR and ORU_VERSION_PATCH come from the build"
#endif

void FillVersionInfo(OruVersionInfo* info) {
  info->major = ORU_VERSION_MAJOR;
  info->minor = ORU_VERSION_MINOR;
  info->patch = ORU_VERSION_PATCH;
  // snprintf cuts the text to the array and always terminates it.
  std::snprintf(info->text, sizeof info->text, "%d.%d.%d", ORU_VERSION_MAJOR, ORU_VERSION_MINOR,
                ORU_VERSION_PATCH);
}

namespace {

// Copies the arrays whole and does not use count as a length, so a wrong count from the host
// cannot make the copy run too far. Whether the model is accepted is left to SetLensModel.
LensModelParams LensParamsOf(const OruLensModel& record) {
  LensModelParams params;
  params.model = record.model;
  params.count = record.count;
  std::copy(record.coefficients, record.coefficients + kLensPolynomialTerms, params.coefficients);
  std::copy(record.angles, record.angles + kLensTablePairs, params.angles);
  std::copy(record.radii, record.radii + kLensTablePairs, params.radii);
  return params;
}

void FillLensRecord(const LensModelParams& params, OruLensModel* record) {
  record->model = params.model;
  record->count = params.count;
  std::copy(params.coefficients, params.coefficients + kLensPolynomialTerms, record->coefficients);
  std::copy(params.angles, params.angles + kLensTablePairs, record->angles);
  std::copy(params.radii, params.radii + kLensTablePairs, record->radii);
}

// The copies above take their lengths from the engine's constants, so arrays of different sizes
// would be overrun or partly filled; a mismatch stops the build instead.
static_assert(sizeof(OruLensModel::coefficients) == sizeof(LensModelParams::coefficients) &&
                  sizeof(OruLensModel::angles) == sizeof(LensModelParams::angles),
              "the lens record and the engine's model hold the same numbers");

} // namespace

// True means that the detection ran, not that a circle was found; that is told by
// detection->found. When the frame is unusable, the result fields keep their old contents.
bool FillLensDetection(OruLensDetection* detection) {
  const FrameDesc* frame = detection->frame;
  if (frame == nullptr || frame->plane0 == nullptr || frame->width <= 0 || frame->height <= 0) return false;
  const EllipseDetection found = DetectLensEllipse(*frame);
  detection->ellipse = found.ellipse;
  detection->confidence = found.confidence;
  detection->found = found.found ? 1 : 0;
  return true;
}

void OruFishEyeCore::SetExtensionProperty(int32_t id, void* value) {
  switch (id) {
    case PropertyLogSink:
      if (auto* record = ExtensionRecord<OruLogSink>(value)) {
        const bool valid = record->minimumLevel >= OruLogDebug && record->minimumLevel <= OruLogSilent;
        // A level outside the range leaves the former sink in place.
        if (valid) logChannel.Set(LogSink{record->function, record->user, record->minimumLevel});
        SetExtensionResult(value, valid);
      }
      break;
    case PropertyLensModel:
      if (auto* record = ExtensionRecord<OruLensModel>(value)) {
        // The test for null comes first, so without an instance the call is skipped and the result
        // is false.
        SetExtensionResult(value, instance != nullptr && instance->SetLensModel(LensParamsOf(*record)));
      }
      break;
    case PropertyProcessPlanes:
      if (auto* frame = ExtensionRecord<OruPlanesFrame>(value)) SetExtensionResult(value, ProcessPlanes(*frame));
      break;
    default:
      // Unknown ids, and the get-only ones, leave the record untouched.
      break;
  }
}

void OruFishEyeCore::GetExtensionProperty(int32_t id, void* value) {
  switch (id) {
    case PropertyLibraryVersion:
      if (auto* info = ExtensionRecord<OruVersionInfo>(value)) {
        FillVersionInfo(info);
        SetExtensionResult(value, true);
      }
      break;
    case PropertyLogSink:
      if (auto* record = ExtensionRecord<OruLogSink>(value)) {
        // The sink is read once, so that the function, user pointer and level handed back come
        // from the same read.
        const LogSink sink = logChannel.Get();
        record->function = sink.function;
        record->user = sink.user;
        record->minimumLevel = sink.minimumLevel;
        SetExtensionResult(value, true);
      }
      break;
    case PropertyConfigFile:
      if (auto* record = ExtensionRecord<OruConfigFile>(value)) {
        // Taken before instance is tested and held to the end of the block, so the test, the
        // filling and the result all fall under it.
        Guard guard(this);
        if (instance != nullptr) instance->DescribeConfigFile(record);
        SetExtensionResult(value, instance != nullptr);
      }
      break;
    case PropertyLensModel:
      if (auto* record = ExtensionRecord<OruLensModel>(value)) {
        if (instance != nullptr) FillLensRecord(instance->GetLensModel(), record);
        // Without an instance only the result is set; the model fields stay as the host left them.
        SetExtensionResult(value, instance != nullptr);
      }
      break;
    case PropertyLensStatus:
      if (auto* status = ExtensionRecord<OruLensStatus>(value)) {
        if (instance != nullptr) instance->DescribeLensStatus(status);
        SetExtensionResult(value, instance != nullptr);
      }
      break;
    case PropertyDetectLens:
      if (auto* detection = ExtensionRecord<OruLensDetection>(value)) {
        // Uses just the frame named in the record, so it works before any instance exists.
        SetExtensionResult(value, FillLensDetection(detection));
      }
      break;
    // Unknown ids, and PropertyProcessPlanes, which can only be set, leave the record untouched.
    default:
      break;
  }
}
