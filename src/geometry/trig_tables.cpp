#include "geometry/trig_tables.h"

float g_angleTable[kAngleSteps];
float g_sinTable[kAngleSteps];
float g_cosTable[kAngleSteps];
float g_tanTable[kAngleSteps];
float g_quadrantAngle[4][kAngleSteps / 4];
int32_t g_atanStepBound[kAngleSteps];
int16_t* g_atanLookup = nullptr;
std::atomic<bool> g_geometryTablesReady{false};

// Not built yet: the tables stay zero.
void InitGeometryTables() {}
int AngleIndex(float) { return 0; }
float FastAtan2(float, float) { return 0.0f; }
float FastAtan(float) { return 0.0f; }
void MakeRotationMatrix(float, float, float, float m[9]) {
  for (int i = 0; i < 9; ++i) m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}
