// The WebAssembly modules' frames equal the native library's byte for byte:
// a table of requests (layouts, mounts, projections, quality levels, RGBA
// and I420, odd sizes, steering between frames), each made by the
// package's Dewarper and by the native build's web_native_dewarp with the
// same calls, on every module built (with and without SIMD128).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { distinctValues, importPackage, moduleNames, nativeBuildDir, syntheticFisheye } from './fixtures.mjs';

const LAYOUT = { single: 0, quad: 1, dual: 2 };
const MOUNT = { wall: 0, ceiling: 1, floor: 2 };
const PROJECTION = { rectilinear: 1, equirectangular: 2, mercator: 3, miller: 4, panini: 5 };
const FORMAT = { i420: 0, rgba: 2 };

// steps: each turns views, then one more frame is made.
const requests = [
  { layout: 'single', mount: 'ceiling', projection: 'rectilinear', quality: 4, format: 'rgba', steps: ['move:1:12:-5:0.2'] },
  { layout: 'single', mount: 'wall', projection: 'equirectangular', quality: 1, format: 'i420', steps: [] },
  { layout: 'single', mount: 'floor', projection: 'panini', quality: 5, format: 'rgba', steps: ['drag:1:40:30:90:70'] },
  { layout: 'single', mount: 'ceiling', projection: 'rectilinear', quality: 0, format: 'i420', steps: ['set:1:30:-50:1.5'] },
  { layout: 'single', mount: 'wall', projection: 'rectilinear', quality: 5, format: 'i420', steps: ['look:1:200:90'] },
  { layout: 'quad', mount: 'ceiling', projection: 'rectilinear', quality: 4, format: 'i420', steps: ['set:2:45:-30:1.2', 'look:3:100:60'] },
  { layout: 'quad', mount: 'wall', projection: 'mercator', quality: 0, format: 'rgba', steps: ['move:1:-10:4:0'] },
  { layout: 'quad', mount: 'floor', projection: 'miller', quality: 5, format: 'i420', steps: [] },
  { layout: 'quad', mount: 'ceiling', projection: 'rectilinear', quality: 1, format: 'rgba', src: [97, 73], out: [63, 47], steps: [] },
  { layout: 'quad', mount: 'ceiling', projection: 'panini', quality: 4, format: 'rgba', steps: ['drag:3:20:20:60:35'] },
  { layout: 'dual', mount: 'ceiling', projection: 'rectilinear', quality: 4, format: 'rgba', steps: ['move:1:25:0:0'] },
  { layout: 'dual', mount: 'wall', projection: 'rectilinear', quality: 1, format: 'i420', steps: [] },
  { layout: 'dual', mount: 'floor', projection: 'rectilinear', quality: 0, format: 'i420', steps: ['drag:1:50:20:80:20'] },
  { layout: 'dual', mount: 'ceiling', projection: 'rectilinear', quality: 5, format: 'rgba', out: [320, 120], steps: [] },
  // Turns of bands wide enough to be copied in several tiles a row.
  { layout: 'dual', mount: 'ceiling', projection: 'rectilinear', quality: 4, format: 'i420', out: [640, 240],
    steps: ['move:1:25:0:0', 'move:1:40:0:0', 'move:2:-70:0:0'] },
  { layout: 'dual', mount: 'floor', projection: 'rectilinear', quality: 4, format: 'rgba', out: [640, 240],
    steps: ['move:1:-35:0:0', 'move:1:90:0:0'] },
];

function nativeFrames(r, src, srcSize, outSize, work) {
  const program = path.join(nativeBuildDir, 'bin', 'web_native_dewarp');
  const input = path.join(work, 'source.raw');
  const output = path.join(work, 'native.raw');
  fs.writeFileSync(input, src);
  execFileSync(program, [input, output, ...srcSize, FORMAT[r.format], ...outSize, LAYOUT[r.layout], MOUNT[r.mount],
    PROJECTION[r.projection], r.quality, ...r.steps].map(String), { stdio: ['ignore', 'ignore', 'ignore'] });
  return fs.readFileSync(output);
}

function steer(dewarper, step) {
  const [kind, ...a] = step.split(':');
  const n = a.map(Number);
  if (kind === 'set') dewarper.setView(n[0], n[1], n[2], n[3]);
  else if (kind === 'move') dewarper.moveView(n[0], n[1], n[2], n[3]);
  else if (kind === 'drag') dewarper.drag(n[1], n[2], n[3], n[4], n[0]);
  else if (kind === 'look') dewarper.lookAt(n[1], n[2], n[0]);
  else throw new Error(`unknown step ${step}`);
}

function wasmFrames(module, Dewarper, r, src, srcSize, outSize) {
  const dewarper = new Dewarper(module, { layout: r.layout, mount: r.mount, projection: r.projection, quality: r.quality });
  try {
    const frames = [];
    const frame = () => {
      const out = dewarper.process(src, { width: srcSize[0], height: srcSize[1], format: r.format, size: outSize });
      frames.push(Buffer.from(out.data));
    };
    frame();
    for (const step of r.steps) {
      steer(dewarper, step);
      frame();
    }
    return Buffer.concat(frames);
  } finally {
    dewarper.close();
  }
}

function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  let count = 0;
  let first = -1;
  for (let i = 0; i < n; ++i) {
    if (a[i] !== b[i]) {
      if (first < 0) first = i;
      ++count;
    }
  }
  return { first, count };
}

test('native build is there', () => {
  assert.ok(nativeBuildDir, 'ORU_NATIVE_BUILD_DIR must name a native build');
  assert.ok(fs.existsSync(path.join(nativeBuildDir, 'bin', 'web_native_dewarp')), 'the native build lacks web_native_dewarp');
});

for (const name of moduleNames) {
  test(`${name}: frames equal the native build's`, async (t) => {
    const pkg = await importPackage();
    const module = await pkg.load({ simd: name.endsWith('-simd') });
    assert.equal(module.oruVariant, name.endsWith('-simd') ? 'simd' : 'baseline');
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'oru-web-frames-'));
    try {
      for (const r of requests) {
        const label = `${r.layout} ${r.mount} ${r.projection} q${r.quality} ${r.format} [${r.steps.join(' ')}]`;
        await t.test(label, () => {
          const srcSize = r.src ?? [320, 240];
          const outSize = r.out ?? [160, 120];
          const src = syntheticFisheye(srcSize[0], srcSize[1], r.format, 7);
          const expected = nativeFrames(r, src, srcSize, outSize, work);
          const actual = wasmFrames(module, pkg.Dewarper, r, src, srcSize, outSize);
          const frameBytes = pkg.frameBytes(outSize[0], outSize[1], r.format);
          assert.equal(expected.length, frameBytes * (1 + r.steps.length), 'native frames');
          assert.equal(actual.length, expected.length, 'wasm frames');
          // A picture, not a blank: the comparison means something.
          assert.ok(distinctValues(actual.subarray(0, frameBytes)) > 8, 'the first frame is nearly flat');
          const d = firstDifference(actual, expected);
          assert.equal(d.count, 0, `${d.count} bytes differ, the first at ${d.first} (frame ${Math.floor(d.first / frameBytes)})`);
        });
      }
    } finally {
      fs.rmSync(work, { recursive: true, force: true });
    }
  });
}
