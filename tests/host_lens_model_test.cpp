// PropertyLensModel as a host meets it: set, read back and refused; kept by
// the calibration text and file; and the navigation that goes from the
// fisheye picture back to the view angles, by the model's inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/library_loader.h"
#include "support/temp_dir.h"

namespace {

constexpr double kPiD = 3.14159265358979323846;

OruLensModel Record(int32_t model) {
  OruLensModel r{};
  r.header.size = sizeof r;
  r.model = model;
  return r;
}

OruLensModel PolynomialRecord() {
  OruLensModel r = Record(LensPolynomial);
  r.count = 3;
  r.coefficients[0] = 0.62f;
  r.coefficients[1] = 0.02f;
  r.coefficients[2] = -0.015f;
  return r;
}

// 32 pairs: more than the part of a calibration text the ellipse is read from.
OruLensModel LongTableRecord() {
  OruLensModel r = Record(LensTable);
  r.count = 32;
  for (int k = 0; k < 32; ++k) {
    r.angles[k] = 3.125f * (k + 1);
    r.radii[k] = static_cast<float>(std::sin(r.angles[k] * kPiD / 360.0) / std::sin(kPiD / 4.0));
  }
  return r;
}

bool SameModel(const OruLensModel& a, const OruLensModel& b) {
  if (a.model != b.model || a.count != b.count) return false;
  for (int k = 0; k < 5; ++k) {
    if (a.coefficients[k] != b.coefficients[k]) return false;
  }
  for (int k = 0; k < 32; ++k) {
    if (a.angles[k] != b.angles[k] || a.radii[k] != b.radii[k]) return false;
  }
  return true;
}

class HostLensModel : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(library.ok()) << library.error();
    core = library.Create();
    ASSERT_NE(core, nullptr);
    testing::internal::CaptureStderr();
    ASSERT_EQ(core->CreateInstance(), 0);
  }
  void TearDown() override {
    library.Delete(core);
    testing::internal::GetCapturedStderr();
  }
  int32_t Set(IOruFishEyeCore* c, OruLensModel record) {
    record.header.result = 0;
    c->SetProperty(&kId, &record);
    return record.header.result;
  }
  OruLensModel Get(IOruFishEyeCore* c) {
    OruLensModel record = Record(-7);
    c->GetProperty(&kId, &record);
    EXPECT_EQ(record.header.result, 1);
    return record;
  }
  std::string CalibrationText(IOruFishEyeCore* c) {
    std::vector<char> buffer(1024, 'x');
    c->GetCalibrationString(buffer.data());
    return std::string(buffer.data());
  }
  // One grey 400 x 400 frame through a single view 64 x 48, the lens
  // circle filling the frame: the engine then knows the frame's geometry.
  void RunFrame(IOruFishEyeCore* c) {
    std::vector<uint8_t> frame(400 * 400 * 3 / 2, 120), out(64 * 48 * 3 / 2);
    FrameDesc desc = {400, 400, ColorFormatYUV420, frame.data(), nullptr};
    ASSERT_EQ(c->ProcessFrame(&desc, 64, 48, ColorFormatYUV420, out.data(), 0), 0);
  }

  static constexpr int32_t kId = PropertyLensModel;
  LoadedLibrary library;
  IOruFishEyeCore* core = nullptr;
  ScopedTempDir dir;
};

constexpr int32_t HostLensModel::kId;

TEST_F(HostLensModel, ModelsAreSetReadBackAndRefused) {
  EXPECT_EQ(Get(core).model, LensEquidistant) << "the default";
  OruLensModel table = Record(LensTable);
  table.count = 2;
  table.angles[0] = 45;
  table.radii[0] = 0.5f;
  table.angles[1] = 90;
  table.radii[1] = 1;
  table.angles[2] = 7; // past count: not kept
  const OruLensModel accepted[] = {Record(LensEquisolid), Record(LensStereographic), Record(LensOrthographic),
                                   PolynomialRecord(), table, Record(LensEquidistant)};
  for (const OruLensModel& r : accepted) {
    ASSERT_EQ(Set(core, r), 1) << r.model;
    OruLensModel expected = r;
    if (r.model == LensTable) expected.angles[2] = 0;
    EXPECT_TRUE(SameModel(Get(core), expected)) << r.model;
  }
  ASSERT_EQ(Set(core, Record(LensOrthographic)), 1);
  OruLensModel falling = PolynomialRecord();
  falling.coefficients[0] = -0.6f;
  OruLensModel unsorted = table;
  unsorted.angles[1] = 40;
  OruLensModel small = Record(LensEquisolid);
  small.header.size = sizeof(OruPropertyHeader) + 8;
  const OruLensModel refused[] = {Record(6), falling, unsorted, small};
  for (const OruLensModel& r : refused) {
    EXPECT_EQ(Set(core, r), -1) << r.model;
    EXPECT_EQ(Get(core).model, LensOrthographic) << "nothing changed";
  }
  // Without an engine the id is known but refused.
  IOruFishEyeCore* bare = library.Create();
  EXPECT_EQ(Set(bare, Record(LensEquisolid)), -1);
  OruLensModel read = Record(LensStereographic);
  bare->GetProperty(&kId, &read);
  EXPECT_EQ(read.header.result, -1);
  EXPECT_EQ(read.model, LensStereographic) << "a refused record is not written";
  library.Delete(bare);
}

TEST_F(HostLensModel, CalibrationTextCarriesTheModelAsAnEntryOfItsOwn) {
  core->SetCalibrationEllipse(0.5f, 0.5f, 0.4f, 0.5f, 0.0f);
  const std::string plain = CalibrationText(core);
  EXPECT_EQ(plain.find("LensModel"), std::string::npos) << "the equidistant text is as before: " << plain;
  struct Case {
    OruLensModel record;
    const char* entry;
  };
  const Case cases[] = {{Record(LensEquisolid), "LensModel=equisolid; "},
                        {Record(LensStereographic), "LensModel=stereographic; "},
                        {Record(LensOrthographic), "LensModel=orthographic; "},
                        {PolynomialRecord(), "LensModel=poly:0.62,0.02,-0.015; "},
                        {LongTableRecord(), nullptr}};
  for (const Case& c : cases) {
    ASSERT_EQ(Set(core, c.record), 1);
    const std::string text = CalibrationText(core);
    EXPECT_EQ(text.substr(0, plain.size()), plain) << "the older entries come first, unchanged";
    if (c.entry != nullptr) {
      EXPECT_EQ(text.substr(plain.size()), c.entry);
    }
    // Another engine takes the model from the text, with or without the ellipse.
    IOruFishEyeCore* other = library.Create();
    other->CreateInstance();
    other->SetCalibrationString(text.c_str());
    EXPECT_TRUE(SameModel(Get(other), c.record)) << text;
    EXPECT_EQ(CalibrationText(other), text);
    library.Delete(other);
  }
  // A table whose numbers do not fit the buffer leaves its entry out whole.
  OruLensModel crowded = Record(LensTable);
  crowded.count = 32;
  for (int k = 0; k < 32; ++k) {
    crowded.angles[k] = 1.0123457e-05f * static_cast<float>(k + 1) + 3.3e-07f;
    crowded.radii[k] = 1.2345678e-05f * static_cast<float>(k + 1) + 3.1e-07f;
  }
  ASSERT_EQ(Set(core, crowded), 1);
  const std::string full = CalibrationText(core);
  EXPECT_EQ(full, plain) << "nothing cut: " << full;
  ASSERT_EQ(Set(core, LongTableRecord()), 1);
  // A text without the entry leaves the model; a bad entry is passed over.
  core->SetCalibrationString("FOV=180; EllipseCenterX=0.5;");
  EXPECT_EQ(Get(core).model, LensTable);
  core->SetCalibrationString("FOV=180; LensModel=poly:-1; LensModel=fisheye;");
  EXPECT_EQ(Get(core).model, LensTable);
  core->SetCalibrationString("FOV=190; LensModel=stereographic;");
  EXPECT_EQ(Get(core).model, LensStereographic);
  EXPECT_EQ(core->GetFisheyeFov(), 190);
}

TEST_F(HostLensModel, CalibrationFileKeepsEvenALongTableInShortLines) {
  core->SetCalibrationEllipse(0.5f, 0.5f, 0.4f, 0.5f, 0.0f);
  RunFrame(core);
  ASSERT_EQ(Set(core, LongTableRecord()), 1);
  const std::string path = dir.path() + "/lens.txt";
  core->SaveCalibrationFile(path.c_str(), true);
  std::ifstream file(path);
  std::string line, joined;
  int lines = 0;
  while (std::getline(file, line)) {
    EXPECT_LE(line.size(), 255u) << "a longer line ends the reading";
    joined += line;
    ++lines;
  }
  EXPECT_GT(lines, 7) << "the entry needs more than one line: " << joined;
  EXPECT_EQ(joined.find("LensModel=table:"), joined.find("EllipseRotateAngle=0;") + 21)
      << "the entry comes after every older entry";

  IOruFishEyeCore* other = library.Create();
  other->CreateInstance();
  ASSERT_EQ(other->LoadCalibrationFile(path.c_str()), 1);
  EXPECT_TRUE(SameModel(Get(other), LongTableRecord()));
  float ellipse[5] = {0, 0, 0, 0, 0};
  other->GetCalibrationEllipse(ellipse);
  EXPECT_FLOAT_EQ(ellipse[2], 0.4f);
  library.Delete(other);

  // A file without the ellipse changes nothing, its lens entry included.
  dir.WriteFile("no-ellipse.txt", "FOV=180;\nLensModel=orthographic;\n");
  const std::string bare = dir.path() + "/no-ellipse.txt";
  EXPECT_EQ(core->LoadCalibrationFile(bare.c_str()), 0);
  EXPECT_EQ(Get(core).model, LensTable);
}

// The tilt and wall pan limits are the angle between an unzoomed view's
// edge (45 degrees from its centre) and the lens edge (90 degrees at fov
// 180), whatever the model: the model's inverse, not the distance from the
// centre, tells the angle.
TEST_F(HostLensModel, NavigationLimitsAreAnglesOfTheModel) {
  core->SetLayoutMode(LayoutSingle);
  core->SetCalibrationEllipse(0.5f, 0.5f, 0.5f, 0.5f, 0.0f);
  const OruLensModel models[] = {Record(LensEquidistant), Record(LensEquisolid), Record(LensStereographic),
                                 Record(LensOrthographic), PolynomialRecord(), LongTableRecord()};
  for (MountMode mount : {MountCeiling, MountWall}) {
    core->SetMountMode(mount);
    for (const OruLensModel& m : models) {
      ASSERT_EQ(Set(core, m), 1);
      RunFrame(core);
      RunFrame(core);
      uint32_t tilt = 0, wallPan = 0, zoom = 0;
      core->GetNavigationLimits(&tilt, &wallPan, &zoom);
      // The view is 64 x 48 pixels: its vertical edges are less than 45
      // degrees from its centre, its horizontal ones 45.
      const double halfHeight = std::atan(24.0 / 32.0) * 180.0 / kPiD;
      EXPECT_NEAR(tilt, 90.0 - halfHeight, 2.0) << "model " << m.model << " mount " << mount;
      if (mount == MountWall) {
        EXPECT_NEAR(wallPan, 45.0, 2.0) << "model " << m.model;
      }
    }
  }
}

// LookAtFisheyePoint turns the view so that its centre lands on the point
// (ViewToFisheye of the centre comes back to it) by the model's inverse;
// counting the lens edge as 90 degrees (the equidistant rule) would miss
// by far for the orthographic and stereographic lenses.
TEST_F(HostLensModel, LookingAtAPointPutsTheViewCentreOnItForEveryModel) {
  core->SetLayoutMode(LayoutSingle);
  core->SetMountMode(MountCeiling);
  core->SetCalibrationEllipse(0.5f, 0.5f, 0.5f, 0.5f, 0.0f);
  const OruLensModel models[] = {Record(LensEquidistant), Record(LensEquisolid), Record(LensStereographic),
                                 Record(LensOrthographic), PolynomialRecord(), LongTableRecord()};
  // Within the navigation limits of every model (about 40 degrees from the axis).
  const int points[][2] = {{200, 288}, {262, 150}, {130, 240}, {236, 122}};
  for (const OruLensModel& m : models) {
    ASSERT_EQ(Set(core, m), 1);
    RunFrame(core);
    for (const auto& p : points) {
      ASSERT_EQ(core->LookAtFisheyePoint(p[0], p[1], 1), 1);
      RunFrame(core);
      int fx = -1, fy = -1;
      ASSERT_EQ(core->ViewToFisheye(32, 24, &fx, &fy, 1), 1u);
      // Whole degrees of pan and tilt: a few pixels at this radius.
      EXPECT_LT(std::hypot(fx - p[0], fy - p[1]), 7.0)
          << "model " << m.model << " point " << p[0] << "," << p[1] << " came back as " << fx << "," << fy;
    }
  }
}

} // namespace
