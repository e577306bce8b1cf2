// Shared by the node tests of the WebAssembly build: where the package and
// the native build are, and a synthetic fisheye frame with known content.
import path from 'node:path';
import { pathToFileURL } from 'node:url';

export const packageDir = process.env.ORU_PACKAGE_DIR;
export const nativeBuildDir = process.env.ORU_NATIVE_BUILD_DIR;
export const moduleNames = (process.env.ORU_WASM_MODULES ?? 'orufisheye-simd').split(',').filter(Boolean);

export async function importPackage() {
  if (!packageDir) throw new Error('ORU_PACKAGE_DIR must name the built package folder');
  return import(pathToFileURL(path.join(packageDir, 'orufisheye.mjs')).href);
}

// A ceiling camera's circular picture: a lens circle of radius 0.45 of the
// height, centred a little off the middle; inside, stripes of longitude and
// rings of colatitude with a mild noise (so that a wrong neighbour shows),
// chroma that tells the four sides apart; outside, dark grey.
export function syntheticFisheye(width, height, format, seed = 1) {
  let state = seed >>> 0 || 1;
  const noise = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) % 9;
  };
  const cx = width * 0.52;
  const cy = height * 0.49;
  const r = height * 0.45;
  const sample = (x, y) => {
    const dx = x + 0.5 - cx;
    const dy = y + 0.5 - cy;
    const rho = Math.hypot(dx, dy) / r;
    if (rho > 1) return [20, 20, 20];
    const lon = Math.atan2(dy, dx);
    const ring = Math.floor(rho * 8) % 2;
    const stripe = Math.floor((lon + Math.PI) / (Math.PI / 12)) % 2;
    const base = 60 + 120 * (ring ^ stripe);
    return [base + (dx > 0 ? 50 : 0), base + (dy > 0 ? 40 : 0), base + (dx * dy > 0 ? 60 : 0)].map((v) =>
      Math.min(255, v + noise()));
  };
  if (format === 'rgba') {
    const data = new Uint8Array(width * height * 4);
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const [red, green, blue] = sample(x, y);
        data.set([red, green, blue, 255], 4 * (y * width + x));
      }
    }
    return data;
  }
  // I420: luma from the RGB values, chroma from each 2 x 2 block's top left.
  const cw = Math.ceil(width / 2);
  const ch = Math.ceil(height / 2);
  const data = new Uint8Array(width * height + 2 * cw * ch);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const [red, green, blue] = sample(x, y);
      data[y * width + x] = Math.round(0.299 * red + 0.587 * green + 0.114 * blue);
      if (x % 2 === 0 && y % 2 === 0) {
        const i = (y / 2) * cw + x / 2;
        data[width * height + i] = Math.max(0, Math.min(255, Math.round(128 - 0.169 * red - 0.331 * green + 0.5 * blue)));
        data[width * height + cw * ch + i] = Math.max(0, Math.min(255, Math.round(128 + 0.5 * red - 0.419 * green - 0.081 * blue)));
      }
    }
  }
  return data;
}

// How many different byte values a picture holds: a blank or flat output
// has one or two.
export function distinctValues(bytes) {
  const seen = new Set();
  for (let i = 0; i < bytes.length; i += 7) seen.add(bytes[i]);
  return seen.size;
}
