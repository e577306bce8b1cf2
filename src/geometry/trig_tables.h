// Process-wide trigonometric lookup tables (14400 steps per turn) and the
// rotation matrix that turns the viewing sphere towards the lens.
#ifndef ORU_GEOMETRY_TRIG_TABLES_H
#define ORU_GEOMETRY_TRIG_TABLES_H

#include <atomic>
#include <cstdint>

constexpr int kAngleSteps = 14400;
constexpr float kStepAngle = 0.00043633231f;     // 2 pi / 14400
constexpr float kStepsPerRadian = 2291.8313f;    // 14400 / (2 pi)
constexpr float kRatioScale = 4000.0f;
constexpr int kAtanLookupSize = 9166291;
constexpr float kPi = 3.1415927f;

extern float g_angleTable[kAngleSteps];
extern float g_sinTable[kAngleSteps];
extern float g_cosTable[kAngleSteps];
extern float g_tanTable[kAngleSteps];
extern float g_quadrantAngle[4][kAngleSteps / 4];
extern int32_t g_atanStepBound[kAngleSteps];
extern int16_t* g_atanLookup; // kAtanLookupSize entries once filled
extern std::atomic<bool> g_geometryTablesReady;

// Fills every table once; a second thread arriving meanwhile waits.
void InitGeometryTables();

int AngleIndex(float radians);
float FastAtan2(float n, float d);
float FastAtan(float t);
void MakeRotationMatrix(float a0, float a1, float a2, float m[9]);

#endif
