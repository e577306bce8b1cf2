// The JavaScript package's own behaviour: its settings read back, wrong
// arguments refused with a clear error, a frame in the module's memory not
// copied, the views steered, and a closed dewarper refusing calls.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { distinctValues, importPackage, syntheticFisheye } from './fixtures.mjs';

const pkg = await importPackage();

test('settings read back as they were set', async () => {
  const d = await pkg.Dewarper.create({ layout: 'single', mount: 'wall', projection: 'panini', quality: 2, fov: 190 });
  try {
    // The projection is that of the last frame's views.
    const frame = { data: syntheticFisheye(64, 48, 'rgba', 2), width: 64, height: 48 };
    d.process(frame);
    assert.deepEqual([d.layout, d.mount, d.projection, d.quality, d.fov], ['single', 'wall', 'panini', 2, 190]);
    d.layout = 'dual';
    d.mount = 'floor';
    d.projection = 'miller';
    d.process(frame);
    assert.deepEqual([d.layout, d.mount, d.projection], ['dual', 'floor', 'miller']);
    d.calibration = { centerX: 0.5, centerY: 0.45, horizontalRadius: 0.4, verticalRadius: 0.5, fov: 200 };
    const c = d.calibration;
    assert.ok(Math.abs(c.centerY - 0.45) < 1e-6 && Math.abs(c.verticalRadius - 0.5) < 1e-6, JSON.stringify(c));
    assert.equal(c.fov, 200);
  } finally {
    d.close();
  }
});

// The calibration text's numbers are read with strtod in WebAssembly (its
// C++ library has no floating-point from_chars): decimals, exponents and
// signs come back as the native build reads them.
test('a calibration text is read into the lens ellipse', async () => {
  const d = await pkg.Dewarper.create({});
  try {
    d.calibration = 'FOV=190; EllipseCenterX=0.515; EllipseCenterY=4.75e-1; EllipseHorizontalRadius=+0.42; EllipseVerticalRadius=0.5625;';
    const c = d.calibration;
    const close = (a, b) => Math.abs(a - b) < 1e-6;
    assert.ok(close(c.centerX, 0.515) && close(c.centerY, 0.475) && close(c.horizontalRadius, 0.42) &&
      close(c.verticalRadius, 0.5625), JSON.stringify(c));
    assert.equal(c.fov, 190);
  } finally {
    d.close();
  }
});

const bad = [
  ['an unknown layout', () => new pkg.Dewarper(module, { layout: 'triple' }), RangeError, /unknown layout "triple"/],
  ['an unknown option', () => new pkg.Dewarper(module, { zoom: 2 }), RangeError, /unknown option 'zoom'/],
  ['a quality of 6', () => new pkg.Dewarper(module, { quality: 6 }), RangeError, /quality must be/],
  ['no module', () => new pkg.Dewarper({}, {}), TypeError, /needs the module/],
  ['a frame of the wrong length', (d) => d.process(new Uint8Array(10), { width: 4, height: 4, format: 'rgba' }),
    RangeError, /takes 64 bytes, not 10/],
  ['a typed array without its size', (d) => d.process(new Uint8Array(64)), TypeError, /needs \{ width, height, format \}/],
  ['an odd I420 frame', (d) => d.process(new Uint8Array(3 * 3 + 8), { width: 3, height: 3, format: 'i420' }),
    RangeError, /even width and height/],
  ['a Float32Array', (d) => d.process({ data: new Float32Array(64), width: 4, height: 4 }), TypeError, /Uint8Array/],
  ['an odd I420 output', (d) => d.process(new Uint8Array(96), { width: 8, height: 8, format: 'i420', size: [5, 4] }),
    RangeError, /even for I420/],
  ['view 5', (d) => d.setView(5, 0, 0, 1), RangeError, /view must be 1 to 4/],
  ['a NaN pan', (d) => d.setView(1, NaN, 0, 1), TypeError, /pan must be a finite number/],
  ['a circle without radius', (d) => { d.circle = [1, 2, 0]; }, RangeError, /r > 0/],
  ['an unknown calibration key', (d) => { d.calibration = { centreX: 1 }; }, RangeError, /unknown calibration key/],
  ['viewAt before any frame', (d) => d.viewAt(0, 0), RangeError, /before the first frame/],
];
const module = await pkg.load();

test('wrong arguments are refused with the reason', async (t) => {
  for (const [what, call, type, message] of bad) {
    await t.test(what, () => {
      const d = new pkg.Dewarper(module, {});
      try {
        assert.throws(() => call(d), (e) => e instanceof type && message.test(e.message), what);
      } finally {
        d.close();
      }
    });
  }
});

test('a frame written into frameBuffer is dewarped in place, the output is a view of the module memory', () => {
  const d = new pkg.Dewarper(module, { layout: 'single', mount: 'ceiling', quality: 4 });
  try {
    const src = syntheticFisheye(160, 120, 'rgba', 3);
    const expected = Buffer.from(d.process({ data: src, width: 160, height: 120 }, { size: [96, 64] }).data);
    const place = d.frameBuffer(160, 120, 'rgba');
    place.set(src);
    const out = d.process(place, { width: 160, height: 120, format: 'rgba', size: [96, 64] });
    assert.equal(out.data.buffer, place.buffer, 'the output lies in the module memory');
    assert.deepEqual(Buffer.from(out.data), expected);
    assert.ok(distinctValues(out.data) > 8);
  } finally {
    d.close();
  }
});

test('steering changes the angles and the picture; viewAt and viewToFisheye answer', () => {
  const d = new pkg.Dewarper(module, { layout: 'quad', mount: 'ceiling', quality: 4 });
  try {
    const src = syntheticFisheye(320, 240, 'rgba', 5);
    const first = Buffer.from(d.process({ data: src, width: 320, height: 240 }, { size: [160, 120] }).data);
    const before = d.getView(2);
    assert.ok(d.drag(90, 30, 140, 30, 2));
    const after = d.getView(2);
    assert.notDeepEqual(after, before);
    const second = Buffer.from(d.process({ data: src, width: 320, height: 240 }, { size: [160, 120] }).data);
    assert.notDeepEqual(second, first);
    assert.deepEqual([d.viewAt(100, 70), d.viewAt(20, 70), d.viewAt(100, 10), d.viewAt(0, 0)], [4, 3, 2, 1]);
    // Output pixels of the whole frame: (40, 30) is the centre of view 1's
    // quarter, (40, 90) that of view 3's.
    const p = d.viewToFisheye(40, 30, 1);
    assert.ok(p && p[0] >= 0 && p[0] < 320 && p[1] >= 0 && p[1] < 240, String(p));
    assert.ok(d.lookAt(p[0], p[1], 3));
    d.process({ data: src, width: 320, height: 240 }, { size: [160, 120] });
    const looked = d.viewToFisheye(40, 90, 3);
    assert.ok(Math.abs(looked[0] - p[0]) <= 2 && Math.abs(looked[1] - p[1]) <= 2, `${looked} against ${p}`);
  } finally {
    d.close();
  }
});

test('the lens circle is found in a frame', () => {
  const d = new pkg.Dewarper(module, {});
  try {
    const e = d.detectEllipse({ data: syntheticFisheye(320, 240, 'rgba', 9), width: 320, height: 240 });
    // The fixture's circle: centre (0.52 w, 0.49 h), radius 0.45 h.
    assert.ok(Math.abs(e.centerX - 0.52) < 0.02 && Math.abs(e.centerY - 0.49) < 0.02, JSON.stringify(e));
    assert.ok(Math.abs(e.verticalRadius - 0.45) < 0.03, JSON.stringify(e));
  } finally {
    d.close();
  }
});

test('a closed dewarper refuses every call', () => {
  const d = new pkg.Dewarper(module, {});
  d.close();
  d.close();
  assert.throws(() => d.setView(1, 0, 0, 1), /closed/);
  assert.throws(() => d.process(new Uint8Array(64), { width: 4, height: 4 }), /closed/);
  assert.throws(() => d.quality, /closed/);
});
