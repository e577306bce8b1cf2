// The remap table of one view, built on the device: the same chain as on
// the processor (view projection, sphere rotation onto the fisheye plane
// of the lens model, source scale, lens region shifts, ellipse rotation),
// with the library trigonometry in place of the lookup tables.
//
// Item (i, j) computes view pixel (i s, j s) for a skip factor s > 1 and
// copies its entries over the s x s block it heads, cut at the right and
// bottom edge of the view; items past the view write nothing, so a launch
// rounded up to ceil(w/s) x ceil(h/s) covers the partial blocks at the
// edges. Y holds the source luma offset (source width as the row pitch),
// Y_x and Y_y the source position in float pixels, UV the source chroma
// offset per 2 x 2 view block; all four are 0 for a pixel outside the lens
// image. Chroma cells are written by one item each, so no two items race.

#define kMaxFolds 64

// True for a finite float, tested on its bits: the fast-math options let
// the compiler assume that isfinite() always holds.
int IsFiniteValue(float value) { return (as_uint(value) & 0x7f800000u) != 0x7f800000u; }

// View plane (relative to the view centre) to sphere plane.
float2 ViewToSphere(int mode, float x, float y, float d) {
  float2 p;
  if (mode == 1) {  // equirectangular
    p.x = x;
    p.y = d * atan(y / d);
  } else if (mode == 2) {  // Mercator
    p.x = x;
    p.y = d * atan(sinh(y / d));
  } else if (mode == 3) {  // Miller
    p.x = x;
    p.y = d * (1.25f * atan(sinh(((y / d) * 4.0f) / 5.0f)));
  } else if (mode == 4) {  // Panini
    const float a = atan((x / d) * 0.5f);
    const float c = cos(a);
    p.x = 2.0f * a * d;
    p.y = d * atan(c * ((y / d) * c));
  } else {  // rectilinear
    p.x = d * atan2(x, d);
    p.y = d * atan2(y, sqrt(x * x + d * d));
  }
  return p;
}

// The lens model's relative radius r/R at beta radians from the axis, from
// its curve: lens[0] intervals (0: the equidistant lens, beta itself is
// returned), lens[1] samples per radian, lens[2] the largest angle with an
// image, then the samples; linear between them, as on the processor.
// *inside is cleared past the largest angle.
float LensRadius(float beta, __global const float* lens, int* inside) {
  const int intervals = (int)lens[0];
  if (intervals == 0) return beta;
  if (!(beta <= lens[2])) {
    *inside = 0;
    return 0.0f;
  }
  const float u = beta * lens[1];
  int i = (int)u;
  if (i >= intervals) i = intervals - 1;
  const float f = u - (float)i;
  __global const float* samples = lens + 3;
  return samples[i] + f * (samples[i + 1] - samples[i]);
}

// Sphere plane to the fisheye plane of the lens model, turned by the
// view's yaw (Rot[1]) and by the rotation matrix (row-major): at d times
// beta from the centre for the equidistant lens, d times r/R for a lens
// curve. Points that meet a zero denominator go to the lens centre.
float2 SphereToEquidistantPoint(float2 p, __global const float* Rot, __global const float* M, float d,
                                __global const float* lens, int* inside) {
  const float halfTurn = Rot[0];
  float u = p.x + Rot[1];
  if (halfTurn > 0.0f) {
    for (int k = 0; k < kMaxFolds && u < -halfTurn; ++k) u += 2.0f * halfTurn;
    for (int k = 0; k < kMaxFolds && u > halfTurn; ++k) u -= 2.0f * halfTurn;
  }
  const float invD = 1.0f / d;
  float phi = u * invD;
  float theta = -(p.y * invD) + pi_2;
  if (theta < 0.0f) {
    theta = -theta;
    phi += pi;
  }
  if (theta > pi) {
    theta = 2.0f * pi - theta;
    phi += pi;
  }
  const float sinTheta = sin(theta);
  const float Z = cos(theta);
  const float X = sin(phi) * sinTheta;
  const float F = sinTheta * cos(phi);
  const float rho = sqrt(Z * Z + X * X);
  const float2 centre = (float2)(0.0f, 0.0f);
  // A direction on the view's forward axis is still turned by the matrix:
  // a tilted or rolled view does not look along the lens axis.
  float v0 = 0.0f;
  float v1 = 0.0f;
  float v2 = F >= 0.0f ? 1.0f : -1.0f;
  if (rho != 0.0f) {
    const float alpha = F == 0.0f ? pi_2 : atan2(rho, F);
    const float s = sin(alpha) / rho;
    v0 = X * s;
    v1 = Z * s;
    v2 = cos(alpha);
  }
  const float t0 = M[0] * v0 + M[3] * v1 + M[6] * v2;
  const float t1 = M[1] * v0 + M[4] * v1 + M[7] * v2;
  const float t2 = M[2] * v0 + M[5] * v1 + M[8] * v2;
  const float r = sqrt(t0 * t0 + t1 * t1);
  if (r == 0.0f) return centre;
  const float beta = t2 == 0.0f ? pi_2 : atan2(r, t2);
  const float k = (d / r) * LensRadius(beta, lens, inside);
  return (float2)(t0 * k, t1 * k);
}

__kernel void sphereTransform(__global int* Y, __global float* Y_x, __global float* Y_y, __global int* UV,
                              __global const float* Rot, __global const float* Distance,
                              __global const float* matrix, __global const float* scaleFactor,
                              __global const float* verticalShift, __global const float* horizontalShift,
                              __global const int* w_src, __global const int* h_src, __global const int* w_dest,
                              __global const int* h_dest, __global const int* mode, __global const int* offset,
                              __global const int* skippedFactor, __global const float* fTheta,
                              __global const float* fEllipseCenter, __global const int* pColorFormat,
                              __global const float* lensCurve) {
  int i = get_global_id(0);
  int j = get_global_id(1);
  const int skip = *skippedFactor;
  if (skip > 1) {
    i *= skip;
    j *= skip;
  }
  const int wd = *w_dest;
  const int hd = *h_dest;
  if (i >= wd || j >= hd) return;
  const int ws = *w_src;
  const int hs = *h_src;
  const int viewMode = *mode;
  const float d = Distance[0];

  float x = (float)(i - (wd >> 1));
  float y = (float)(j - (hd >> 1));
  if (viewMode >= 1 && viewMode <= 4) y += (float)(*offset);

  int inside = 1;
  float2 p = ViewToSphere(viewMode, x, y, d);
  p = SphereToEquidistantPoint(p, Rot, matrix, d, lensCurve, &inside);
  p.x *= scaleFactor[0];
  p.y *= scaleFactor[1];
  p.y += *verticalShift;
  p.x += *horizontalShift;
  float px = p.x + (float)(ws >> 1);
  float py = p.y + (float)(hs >> 1);

  const float angle = *fTheta;
  if (angle != 0.0f) {
    // Turn the position about the lens ellipse centre by its angle.
    const float dx = px - fEllipseCenter[0];
    const float dy = py - fEllipseCenter[1];
    const float radius = sqrt(dx * dx + dy * dy);
    const float a = atan2(dy, dx) + angle;
    px = cos(a) * radius + fEllipseCenter[0];
    py = sin(a) * radius + fEllipseCenter[1];
  }

  int lumaOffset = 0;
  int chromaOffset = 0;
  float fx = 0.0f;
  float fy = 0.0f;
  if (inside && IsFiniteValue(px) && IsFiniteValue(py) && px >= 0.0f && py >= 0.0f && px < (float)ws && py < (float)hs) {
    const int ix = (int)px;
    const int iy = (int)py;
    lumaOffset = iy * ws + ix;
    fx = px;
    fy = py;
    if (*pColorFormat == 0) {
      chromaOffset = (iy >> 1) * ((ws + 1) >> 1) + (ix >> 1);
    } else {
      // NV12 chroma rows hold ceil(w/2) pairs.
      chromaOffset = (iy >> 1) * (((ws + 1) >> 1) << 1) + (ix & ~1);
    }
  }

  const int s = skip > 1 ? skip : 1;
  const int blockWidth = min(s, wd - i);
  const int blockHeight = min(s, hd - j);
  for (int r = 0; r < blockHeight; ++r) {
    const int rowStart = (j + r) * wd + i;
    for (int c = 0; c < blockWidth; ++c) {
      Y[rowStart + c] = lumaOffset;
      Y_x[rowStart + c] = fx;
      Y_y[rowStart + c] = fy;
    }
  }

  const int cw = (wd + 1) >> 1;
  const int ch = (hd + 1) >> 1;
  const int cx = i >> 1;
  const int cy = j >> 1;
  const int u = cy * cw + cx;
  if (s == 1) {
    // The lower-right pixel of each 2 x 2 block gives the block's chroma.
    if ((i & 1) && (j & 1)) {
      UV[u] = chromaOffset;
    } else if (!(i & 1) && !(j & 1) && (i + 1 >= wd || j + 1 >= hd)) {
      // A cell at the right or lower edge of an odd-sized view has no
      // lower-right pixel: its top-left one clears it, so that no entry of
      // an earlier build stays behind (the processor leaves such cells 0).
      UV[u] = 0;
    }
  } else if (s == 2) {
    UV[u] = chromaOffset;
  } else if (s == 3) {
    // Blocks of odd column or row also reach into the next chroma cell.
    const int right = (i & 1) && i + 1 < wd;
    const int lower = (j & 1) && j + 1 < hd;
    UV[u] = chromaOffset;
    if (right) UV[u + 1] = chromaOffset;
    if (lower) UV[u + cw] = chromaOffset;
    if (right && lower) UV[u + cw + 1] = chromaOffset;
  } else if (s == 4) {
    const int right = cx + 1 < cw;
    const int lower = cy + 1 < ch;
    UV[u] = chromaOffset;
    if (right) UV[u + 1] = chromaOffset;
    if (lower) UV[u + cw] = chromaOffset;
    if (right && lower) UV[u + cw + 1] = chromaOffset;
  }
}
