/*
 * Renders the sample fisheye picture once per mount, saves it, then dewarps it into each layout
 * and saves every result as PNG. One Dewarper is started before the loops and its core is
 * reconfigured before each picture: layout, mount, projection, then view angles. Because the core
 * keeps its state between pictures, each pass sets all four again. The first failure ends the run;
 * pictures already saved stay in the folder, and the list is printed only after the last one.
 */
#include "demo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dewarper.h"
#include "opencl_devices.h"
#include "frame_writer.h"
#include "pixel_converter.h"
#include "run.h"
#include "sample_scene.h"

namespace {

// Creates each prefix that ends before a slash, then the whole path: "a/b" makes "a", then "a/b".
// Starting at 1 keeps a leading slash from giving an empty prefix.
bool MakeFolders(const std::string& path, std::string* error) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = "cannot create the folder '" + part + "': " + std::strerror(errno);
      return false;
    }
  }
  // EEXIST also comes back when the name belongs to a plain file, so only this check proves that
  // the path is a folder.
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "'" + path + "' is not a folder";
    return false;
  }
  return true;
}

struct Written {
  std::string file;
  std::string what;
};

// Uses a new writer for each picture. The chain stops at the first step that fails, and a save
// counts only once Finish has succeeded too.
bool SavePng(const std::string& path, const Picture& picture, std::string* error) {
  OutputSettings settings;
  settings.name = path;
  std::unique_ptr<FrameWriter> writer = MakeFrameWriter(OutputKind::Png);
  return writer->Open(settings, picture, error) && writer->Write(picture, error) && writer->Finish(error);
}

} // namespace

int RunDemo(const ToolOptions& options, const LibraryHost& host) {
  std::string error;
  std::string dir = options.demoDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!MakeFolders(dir, &error)) {
    ReportError(error);
    return kExitFailure;
  }
  const int outWidth = options.outWidth != 0 ? options.outWidth : 1280;
  const int outHeight = options.outHeight != 0 ? options.outHeight : 720;
  const LayoutMode layouts[] = {LayoutSingle, LayoutQuad, LayoutDualPerimeter};
  const MountMode mounts[] = {MountCeiling, MountWall, MountFloor};

  // One core serves every picture: the settings change between frames, as a
  // viewer's would.
  ToolOptions engineOptions = options;
  // The engine starts with the single layout whatever the user chose, since the loop below sets
  // the layout for each picture.
  engineOptions.layout = LayoutSingle;
  OpenCLSurvey survey;
  StartOpenCLSurvey(engineOptions, host, &survey);
  SettleOpenCLChoice(&survey, &engineOptions);
  Dewarper dewarper(host);
  if (!dewarper.Start(engineOptions, &error)) {
    ReportError(error);
    return kExitFailure;
  }
  IOruFishEyeCore* core = dewarper.core();
  std::vector<Written> written;
  SampleLens lens;
  float ellipse[5];
  // Worked out before the loop changes lens.mount, so the same ellipse serves all the mounts.
  SampleEllipse(lens, ellipse);
  dewarper.SetEllipse(ellipse);
  Picture result;
  for (MountMode mount : mounts) {
    lens.mount = mount;
    std::vector<uint8_t> rgb = RenderSampleRgb(lens);
    Picture fisheye;
    // The converted picture is both saved and dewarped, so the fisheye PNG shows the very input of
    // the results that follow it.
    if (!RgbToPicture(rgb.data(), lens.size, lens.size, ColorFormatYUV420, &fisheye, &error)) {
      ReportError(error);
      return kExitFailure;
    }
    std::string name = std::string("fisheye-") + MountName(mount) + ".png";
    if (!SavePng(dir + "/" + name, fisheye, &error)) {
      ReportError(error);
      return kExitFailure;
    }
    written.push_back({name, std::string("the sample: a ") + MountName(mount) + " fisheye lens, " +
                                 std::to_string(lens.size) + "x" + std::to_string(lens.size)});
    for (LayoutMode layout : layouts) {
      // Every projection for the ceiling mount; the default one for the others.
      int first = mount == MountCeiling ? 1 : 0;
      int last = mount == MountCeiling ? 5 : 0;
      for (int projection = first; projection <= last; ++projection) {
        // The dual layout keeps Panini when rectilinear is asked for: that
        // picture would repeat the Panini one.
        if (layout == LayoutDualPerimeter && projection == ViewProjectionRectilinear) continue;
        core->SetLayoutMode(static_cast<uint32_t>(layout));
        core->SetMountMode(static_cast<uint32_t>(mount));
        // Projection 0 means the layout's default, which is resolved here to a real value: the
        // core would otherwise be left to whatever the previous picture had set.
        int used = projection != 0 ? projection : (layout == LayoutDualPerimeter ? ViewProjectionPanini : ViewProjectionRectilinear);
        core->SetProjectionType(used);
        int views = layout == LayoutQuad ? 4 : 1;
        for (int v = 0; v < views; ++v) {
          ViewAngles a = DefaultViewAngles(layout, mount, v);
          // DefaultViewAngles counts views from 0 and the core from 1, so the quad layout sets
          // views 1 to 4.
          core->SetViewAngles(a.pan, a.tilt, a.zoom, v + 1);
        }
        if (!dewarper.Process(fisheye, outWidth, outHeight, &result, &error)) {
          ReportError(error);
          return kExitFailure;
        }
        std::string file = std::string(MountName(mount)) + "-" + LayoutName(layout) +
                           (projection != 0 ? std::string("-") + ProjectionName(projection) : std::string()) + ".png";
        if (!SavePng(dir + "/" + file, result, &error)) {
          ReportError(error);
          return kExitFailure;
        }
        std::string what = std::string(LayoutName(layout)) + " layout, " + ProjectionName(used) + " projection";
        written.push_back({file, what});
      }
    }
  }
  std::printf("oru-dewarp: wrote %zu pictures to %s/ (%dx%d results of the built-in sample; open them with any "
              "picture viewer):\n",
              written.size(), dir.c_str(), outWidth, outHeight);
  for (const Written& w : written) std::printf("  %s/%-36s %s\n", dir.c_str(), w.file.c_str(), w.what.c_str());
  return kExitOk;
}
