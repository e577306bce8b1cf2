// WebAssembly against native in the same run: the median time of a steady
// frame (the view's table reused) and of a view change (the table rebuilt)
// for a 2048 x 2048 fisheye into 1920 x 1080 views, for each module built
// and the native library (web_native_timing of a native build).
//
//   NODE_PATH=/usr/share/nodejs ORU_PACKAGE_DIR=build/wasm/web/package \
//   ORU_NATIVE_BUILD_DIR=build/dev node bench/web/web_bench.mjs [FRAMES]
//
// Goals: steady frames within 1.5 x native, view changes within 3 x. The
// no-avx512 column is the native library kept below AVX-512; ratios are
// against the native column. The source is written into the module's
// memory once (frameBuffer), as a page's VideoFrame.copyTo writes it, and
// each frame reads it in place, as the native library reads the host's
// frame; the copy-in column is what copying it in (HEAPU8.set) would add to
// every frame of a page that hands process() a frame of its own memory.
// The module's log lines come first; the table is printed at the end.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

const packageDir = process.env.ORU_PACKAGE_DIR;
const nativeDir = process.env.ORU_NATIVE_BUILD_DIR;
if (!packageDir || !nativeDir) {
  console.error('ORU_PACKAGE_DIR and ORU_NATIVE_BUILD_DIR must name a WebAssembly build\'s package and a native build');
  process.exit(2);
}
const frames = Number(process.argv[2] ?? 20);
const pkg = await import(pathToFileURL(path.join(packageDir, 'orufisheye.mjs')).href);
const { syntheticFisheye } = await import(pathToFileURL(path.join(path.dirname(new URL(import.meta.url).pathname),
  '..', '..', 'tests', 'web', 'fixtures.mjs')).href);

const LAYOUT = { single: 0, quad: 1, dual: 2 };
const FORMAT = { i420: 0, rgba: 2 };
const cases = [
  { layout: 'single', format: 'rgba', quality: 4 },
  { layout: 'single', format: 'i420', quality: 4 },
  { layout: 'quad', format: 'rgba', quality: 4 },
  { layout: 'dual', format: 'i420', quality: 4 },
];
const [sw, sh] = [2048, 2048];
const [ow, oh] = [1920, 1080];

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function wasmTime(module, c, src, mode) {
  const d = new pkg.Dewarper(module, { layout: c.layout, mount: 'ceiling', quality: c.quality });
  try {
    d.frameBuffer(sw, sh, c.format).set(src);
    const times = [];
    for (let i = 0; i < frames + 2; ++i) {
      if (mode === 'turn') d.setView(1, i % 360, -45, 1);
      const t0 = performance.now();
      // A new view of the same bytes each frame: the memory may have grown.
      d.process(d.frameBuffer(sw, sh, c.format), { width: sw, height: sh, format: c.format, size: [ow, oh] });
      const t1 = performance.now();
      if (i >= 2) times.push(t1 - t0);
    }
    return median(times);
  } finally {
    d.close();
  }
}

// The time of copying a source frame into the module's memory.
function copyInTime(module, src) {
  const d = new pkg.Dewarper(module, {});
  try {
    const frame = d.frameBuffer(sw, sh, src.length === sw * sh * 4 ? 'rgba' : 'i420');
    const times = [];
    for (let i = 0; i < frames + 2; ++i) {
      const t0 = performance.now();
      frame.set(src);
      const t1 = performance.now();
      if (i >= 2) times.push(t1 - t0);
    }
    return median(times);
  } finally {
    d.close();
  }
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'oru-web-bench-'));
const modules = [['simd', await pkg.load({ simd: true })], ['baseline', await pkg.load({ simd: false })]];
const table = [`${sw} x ${sh} -> ${ow} x ${oh}, ceiling, median of ${frames} frames (ms); ratio = wasm / native`,
  'case                 mode     native  no-avx512  wasm-simd (ratio)   wasm-baseline (ratio)  copy-in'];
try {
  for (const c of cases) {
    const src = syntheticFisheye(sw, sh, c.format, 11);
    const file = path.join(work, `${c.format}.raw`);
    fs.writeFileSync(file, src);
    for (const mode of ['steady', 'turn']) {
      const nativeTime = (env) => Number(execFileSync(path.join(nativeDir, 'bin', 'web_native_timing'), [file, sw, sh,
        FORMAT[c.format], ow, oh, LAYOUT[c.layout], 1, c.quality, frames, mode].map(String),
        { stdio: ['ignore', 'pipe', 'ignore'], env: { ...process.env, ...env } }).toString());
      const native = nativeTime({});
      // The native library kept below AVX-512 (eight float lanes at most).
      const nativeAvx2 = nativeTime({ ORU_BENCH_NO_AVX512: '1' });
      const row = [`${c.layout} ${c.format} q${c.quality}`.padEnd(20), mode.padEnd(7), native.toFixed(2).padStart(7),
        nativeAvx2.toFixed(2).padStart(8)];
      for (const [, module] of modules) {
        const t = wasmTime(module, c, src, mode);
        row.push(`${t.toFixed(2).padStart(8)} (${(t / native).toFixed(2)}x)`.padEnd(20));
      }
      if (mode === 'steady') row.push(copyInTime(modules[0][1], src).toFixed(2).padStart(7));
      table.push(row.join('  ').trimEnd());
    }
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(table.join('\n'));
