// One core of the library with its engine, set up from the command line and
// fed frame by frame, through the public interface only.
#ifndef ORU_DEWARP_DEWARPER_H
#define ORU_DEWARP_DEWARPER_H

#include <string>
#include <vector>

#include "library_host.h"
#include "options.h"
#include "picture.h"
#include "source_frame.h"

// The view angles the tool uses when the user gives none: views spread
// around the lens, tilted away from its axis, so that the first picture
// already shows the scene.
ViewAngles DefaultViewAngles(LayoutMode layout, MountMode mount, int view);

// Whether the ellipse (fractions of the frame, as CalibrationEllipse) has
// any part inside a width x height frame.
bool EllipseMeetsFrame(const float ellipse[5], int width, int height);

// The labels of the OpenCL devices the library sees, by index.
std::vector<std::string> ListDevices(IOruFishEyeCore* core);

class Dewarper {
public:
  explicit Dewarper(const LibraryHost& host);
  ~Dewarper();
  Dewarper(const Dewarper&) = delete;
  Dewarper& operator=(const Dewarper&) = delete;

  // Creates the engine and applies every setting of the options.
  bool Start(const ToolOptions& options, std::string* error);
  // Sets the lens ellipse directly (the built-in sample knows its lens).
  void SetEllipse(const float ellipse[5]);
  // The lens ellipse in force: centre and radii as fractions of the frame, angle.
  void Ellipse(float ellipse[5]) { core_->GetCalibrationEllipse(ellipse); }
  // Where the circle in force came from (LensSource) and the detection's
  // confidence; false from a library without that property.
  bool LensStatus(int32_t* source, float* confidence);
  // A lens given on the command line (or by a file) that lies entirely
  // outside a width x height frame: false with the message.
  bool CheckGivenLens(int width, int height, std::string* error);
  // Dewarps one frame into out (allocated here, in the source's format).
  // The library only reads the source.
  bool Process(Picture& source, int outWidth, int outHeight, Picture* out, std::string* error);
  // The same for a decoded frame, read in place when its planes allow.
  bool Process(SourceFrame& source, int outWidth, int outHeight, Picture* out, std::string* error);

  // What the engine reports after a frame.
  bool OpenCLInUse();
  std::string CurrentDevice();
  std::string CalibrationText();
  bool SaveCalibration(const std::string& fileName, std::string* error);

  IOruFishEyeCore* core() { return core_; }

private:
  bool Process(const FrameDesc& source, bool fullRange, int outWidth, int outHeight, Picture* out, std::string* error);

  const LibraryHost& host_;
  IOruFishEyeCore* core_ = nullptr;
  // The library takes frames with strides (PropertyProcessPlanes); false
  // once it left the id's result at 0, as a library older than the id does.
  bool planesKnown_ = true;
};

#endif
