// orufisheye: fisheye dewarping in web pages and node, the OruFishEye
// library compiled to WebAssembly. One Dewarper per video stream, as in the
// Python module: layout, mount, projection, quality and lens, then
// process() for every frame and the steering calls between frames.
//
// Memory: a frame goes into the module's memory once (VideoFrame.copyTo
// writes straight into it; frameBuffer() hands out the place to fill), and
// the dewarped frame is read as a view of that memory. Such a view stays
// valid until the next call on any dewarper of the same module (the memory
// may grow and move), so draw or copy it first.

const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
]);

/** True when this engine runs WebAssembly SIMD128. */
export function simdSupported() {
  try {
    return WebAssembly.validate(SIMD_PROBE);
  } catch {
    return false;
  }
}

const modules = new Map();
const inNode = typeof process === 'object' && process.versions != null && process.versions.node != null;

// Node before 20.16 has no process.getBuiltinModule: the module's loader
// (web/src/module_pre.js) then takes this require.
async function nodeRequire() {
  if (!inNode || typeof process.getBuiltinModule === 'function' || globalThis.oruFishEyeNodeRequire) return;
  const { createRequire } = await import('node:module');
  globalThis.oruFishEyeNodeRequire = createRequire(import.meta.url);
}

// The .wasm file beside this one: a URL for fetch in pages, a path in node.
function locateFile(file) {
  const url = new URL(file, import.meta.url);
  return inNode && url.protocol === 'file:' ? decodeURIComponent(url.pathname) : url.href;
}

/**
 * Loads (once) the module with SIMD128 where the engine has it, else the
 * one without; { simd: true | false } chooses.
 */
export function load({ simd } = {}) {
  const useSimd = simd === undefined ? simdSupported() : Boolean(simd);
  const key = useSimd ? 'simd' : 'baseline';
  if (!modules.has(key)) {
    const promise = nodeRequire()
      .then(() => import(useSimd ? './orufisheye-simd.mjs' : './orufisheye-baseline.mjs'))
      .then((factory) => factory.default({ locateFile }))
      .then((m) => Object.assign(m, { oruVariant: key }));
    promise.catch(() => modules.delete(key));
    modules.set(key, promise);
  }
  return modules.get(key);
}

const LAYOUTS = { single: 0, quad: 1, dual: 2 };
const MOUNTS = { wall: 0, ceiling: 1, floor: 2 };
const PROJECTIONS = { rectilinear: 1, equirectangular: 2, mercator: 3, miller: 4, panini: 5 };
// Packed names only say how the caller reads the bytes: the library remaps
// every byte as it is.
const FORMATS = { i420: 0, nv12: 3, rgb: 1, bgr: 1, rgba: 2, bgra: 2 };
const ELLIPSE_KEYS = ['centerX', 'centerY', 'horizontalRadius', 'verticalRadius', 'rotateAngle'];

function nameOf(table, value) {
  return Object.keys(table).find((k) => table[k] === value) ?? String(value);
}

function pick(table, name, what) {
  if (typeof name !== 'string' || !Object.prototype.hasOwnProperty.call(table, name)) {
    const known = Object.keys(table).map((k) => `'${k}'`).join(', ');
    throw new RangeError(`unknown ${what} ${JSON.stringify(name)} (one of ${known})`);
  }
  return table[name];
}

function checkInt(value, what, min, max) {
  if (!Number.isInteger(value) || value < min || value > max) {
    throw new RangeError(`${what} must be a whole number from ${min} to ${max}, not ${value}`);
  }
  return value;
}

function checkNumber(value, what) {
  if (typeof value !== 'number' || !Number.isFinite(value)) throw new TypeError(`${what} must be a finite number, not ${value}`);
  return value;
}

/** Bytes of a frame: planar YUV w*h + 2*ceil(w/2)*ceil(h/2), packed 3 or 4 a pixel. */
export function frameBytes(width, height, format) {
  const code = pick(FORMATS, format, 'format');
  if (code === 1) return width * height * 3;
  if (code === 2) return width * height * 4;
  return width * height + 2 * Math.ceil(width / 2) * Math.ceil(height / 2);
}

const isVideoFrame = (f) => typeof VideoFrame !== 'undefined' && f instanceof VideoFrame;
const isImageData = (f) => typeof ImageData !== 'undefined' && f instanceof ImageData;

export class Dewarper {
  /** Loads the module (see load) and makes a dewarper with these options. */
  static async create(options = {}) {
    return new Dewarper(await load({ simd: options.simd }), options);
  }

  /**
   * module: what load() gives. options: layout ('single', 'quad', 'dual'),
   * mount ('wall', 'ceiling', 'floor'), projection, quality (0 to 5), fov
   * (degrees), calibration (an ellipse record or a calibration text),
   * circle ([x, y, r] in pixels). Without a calibration the lens is found
   * in the first frame.
   */
  constructor(module, options = {}) {
    if (!module || typeof module._oru_create !== 'function') {
      throw new TypeError('Dewarper needs the module from load() (or use Dewarper.create)');
    }
    const known = ['layout', 'mount', 'projection', 'quality', 'fov', 'calibration', 'circle', 'simd'];
    for (const key of Object.keys(options)) {
      if (!known.includes(key)) throw new RangeError(`unknown option '${key}' (one of ${known.join(', ')})`);
    }
    const { layout = 'quad', mount = 'ceiling', projection = 'rectilinear', quality = 4, fov = 180 } = options;
    this._m = module;
    this._handle = module._oru_create();
    if (!this._handle) throw new Error('the OruFishEye library could not create its engine');
    this._src = { ptr: 0, bytes: 0 };
    this._dst = { ptr: 0, bytes: 0 };
    this._scratch = module._oru_alloc(32);
    this._circle = null;
    this._last = { width: 0, height: 0 };
    try {
      this._m._oru_set_arrangement(this._handle, pick(LAYOUTS, layout, 'layout'), pick(MOUNTS, mount, 'mount'));
      this.projection = projection;
      this.quality = quality;
      this.fov = fov;
      if (options.calibration !== undefined) this.calibration = options.calibration;
      if (options.circle !== undefined) this.circle = options.circle;
    } catch (e) {
      this.close();
      throw e;
    }
  }

  /** 'simd' or 'baseline': the module this dewarper runs on. */
  get variant() { return this._m.oruVariant ?? 'simd'; }

  _h() {
    if (!this._handle) throw new Error('the dewarper is closed');
    return this._handle;
  }

  get layout() { return nameOf(LAYOUTS, this._m._oru_layout(this._h())); }
  set layout(name) { this._m._oru_set_arrangement(this._h(), pick(LAYOUTS, name, 'layout'), this._m._oru_mount(this._handle)); }
  get mount() { return nameOf(MOUNTS, this._m._oru_mount(this._h())); }
  set mount(name) { this._m._oru_set_arrangement(this._h(), this._m._oru_layout(this._handle), pick(MOUNTS, name, 'mount')); }
  get projection() { return nameOf(PROJECTIONS, this._m._oru_projection(this._h())); }
  set projection(name) { this._m._oru_set_projection(this._h(), pick(PROJECTIONS, name, 'projection')); }
  get quality() { return this._m._oru_quality(this._h()); }
  set quality(level) { this._m._oru_set_quality(this._h(), checkInt(level, 'quality', 0, 5)); }
  get fov() { return this._m._oru_fov(this._h()); }
  set fov(degrees) {
    checkInt(degrees, 'fov', 1, 359);
    if (!this._m._oru_set_fov(this._h(), degrees)) throw new RangeError(`fov ${degrees} was refused`);
  }

  /** The lens ellipse: centre and radii as fractions of the frame size, rotation in radians. */
  get calibration() {
    this._m._oru_ellipse(this._h(), this._scratch);
    const f = new Float32Array(this._m.HEAPU8.buffer, this._scratch, 5);
    const out = {};
    ELLIPSE_KEYS.forEach((k, i) => { out[k] = f[i]; });
    out.fov = this.fov;
    return out;
  }

  /** An ellipse record (centerX, centerY, horizontalRadius, verticalRadius, rotateAngle?, fov?) or a calibration text. */
  set calibration(value) {
    const h = this._h();
    if (typeof value === 'string') {
      if (value.length === 0) throw new RangeError('the calibration text is empty');
      const bytes = this._m.lengthBytesUTF8(value) + 1;
      const p = this._m._oru_alloc(bytes);
      try {
        this._m.stringToUTF8(value, p, bytes);
        this._m._oru_set_calibration_text(h, p);
      } finally {
        this._m._oru_free(p);
      }
      this._circle = null;
      return;
    }
    if (value === null || typeof value !== 'object') throw new TypeError('calibration must be an ellipse record or a text');
    for (const key of Object.keys(value)) {
      if (key !== 'fov' && !ELLIPSE_KEYS.includes(key)) throw new RangeError(`unknown calibration key '${key}'`);
    }
    const v = ELLIPSE_KEYS.map((k, i) => {
      if (value[k] === undefined) {
        if (i < 4) throw new RangeError(`calibration needs '${k}'`);
        return 0;
      }
      return checkNumber(value[k], `calibration '${k}'`);
    });
    if (value.fov !== undefined) this.fov = value.fov;
    this._m._oru_set_ellipse(h, v[0], v[1], v[2], v[3], v[4]);
    this._circle = null;
  }

  /** The lens circle [x, y, r] in pixels, applied with the next frame's size. */
  set circle(value) {
    if (!Array.isArray(value) || value.length !== 3 || !value.every((x) => Number.isFinite(x)) || !(value[2] > 0)) {
      throw new RangeError('circle must be [x, y, r] in pixels with r > 0');
    }
    this._h();
    this._circle = value.slice();
  }

  /**
   * The place in the module's memory for a source frame of this size and
   * format, to be filled by the caller (VideoFrame.copyTo, a decoder);
   * process() of that same view copies nothing.
   */
  frameBuffer(width, height, format = 'rgba') {
    checkInt(width, 'width', 1, 1 << 16);
    checkInt(height, 'height', 1, 1 << 16);
    const bytes = frameBytes(width, height, format);
    this._reserve(this._src, bytes, false);
    return new Uint8Array(this._m.HEAPU8.buffer, this._src.ptr, bytes);
  }

  _reserve(slot, bytes, zero) {
    this._h();
    if (slot.bytes < bytes) {
      if (slot.ptr) this._m._oru_free(slot.ptr);
      slot.ptr = this._m._oru_alloc(bytes);
      if (!slot.ptr) {
        slot.bytes = 0;
        throw new RangeError(`no memory for a frame of ${bytes} bytes`);
      }
      slot.bytes = bytes;
      // Packed outputs keep whatever no view covers, so they start black.
      if (zero) this._m.HEAPU8.fill(0, slot.ptr, slot.ptr + bytes);
    }
    return slot.ptr;
  }

  // The source's size, format and bytes (a typed array), checked.
  _source(frame, options, what = 'frame') {
    let data;
    let width;
    let height;
    let format = options.format;
    if (isImageData(frame)) {
      ({ data, width, height } = frame);
      if (format !== undefined && pick(FORMATS, format, 'format') !== 2) {
        throw new RangeError(`${what}: an ImageData holds RGBA pixels, not '${format}'`);
      }
      format = 'rgba';
    } else if (ArrayBuffer.isView(frame)) {
      data = frame;
      ({ width, height } = options);
      if (width === undefined || height === undefined) {
        throw new TypeError(`${what}: a typed array needs { width, height, format } beside it`);
      }
    } else if (frame && typeof frame === 'object' && ArrayBuffer.isView(frame.data)) {
      ({ data, width, height } = frame);
      format = format ?? frame.format;
    } else {
      throw new TypeError(`${what} must be a VideoFrame, an ImageData, a Uint8Array or { data, width, height, format }`);
    }
    format = format ?? 'rgba';
    if (!(data instanceof Uint8Array || data instanceof Uint8ClampedArray)) {
      throw new TypeError(`${what}: pixels must be a Uint8Array or Uint8ClampedArray`);
    }
    checkInt(width, `${what} width`, 1, 1 << 16);
    checkInt(height, `${what} height`, 1, 1 << 16);
    const code = pick(FORMATS, format, 'format');
    if ((code === 0 || code === 3) && (width % 2 !== 0 || height % 2 !== 0)) {
      throw new RangeError(`${what}: I420 and NV12 frames need an even width and height, not ${width} x ${height}`);
    }
    const bytes = frameBytes(width, height, format);
    if (data.length !== bytes) {
      throw new RangeError(`${what}: ${width} x ${height} ${format} takes ${bytes} bytes, not ${data.length}`);
    }
    return { data, width, height, format, code, bytes };
  }

  // The source's bytes in the module's memory: in place when they are there
  // already, else copied once.
  _place(src) {
    const heap = this._m.HEAPU8;
    if (src.data.buffer === heap.buffer) return src.data.byteOffset;
    const ptr = this._reserve(this._src, src.bytes, false);
    this._m.HEAPU8.set(src.data, ptr);
    return ptr;
  }

  _outSize(src, size) {
    if (size === undefined) return [src.width, src.height];
    if (!Array.isArray(size) || size.length !== 2) throw new TypeError('size must be [width, height]');
    const [w, h] = size;
    const yuv = src.code === 0 || src.code === 3;
    if (!Number.isInteger(w) || !Number.isInteger(h) || w <= 0 || h <= 0 || w > 1 << 16 || h > 1 << 16 ||
        (yuv && (w % 2 !== 0 || h % 2 !== 0))) {
      throw new RangeError(`size [${w}, ${h}] must be positive whole numbers${yuv ? ', even for I420 and NV12' : ''}`);
    }
    return [w, h];
  }

  /**
   * Dewarps one frame into an output of size [w, h] (by default the
   * frame's) in the frame's format. frame: an ImageData, { data, width,
   * height, format }, or a Uint8Array with { width, height, format } in
   * options; a VideoFrame gives a Promise (copyTo is asynchronous), with
   * options.format 'rgba' (default) or 'i420'. The result's data is a view
   * of the module's memory (see the top of this file).
   */
  process(frame, options = {}) {
    if (isVideoFrame(frame)) return this._processVideoFrame(frame, options);
    return this._run(this._source(frame, options), options.size);
  }

  _run(src, size, srcPtr) {
    const h = this._h();
    const [w, hgt] = this._outSize(src, size);
    const ptr = srcPtr ?? this._place(src);
    const outBytes = frameBytes(w, hgt, src.format);
    if (this._dstShape !== `${w}x${hgt}x${src.format}`) {
      this._reserve(this._dst, outBytes, false);
      this._m.HEAPU8.fill(0, this._dst.ptr, this._dst.ptr + outBytes);
      this._dstShape = `${w}x${hgt}x${src.format}`;
    }
    if (this._circle) {
      const [x, y, r] = this._circle;
      this._m._oru_set_ellipse(h, x / src.width, y / src.height, r / src.width, r / src.height, 0);
      this._circle = null;
    }
    const result = this._m._oru_process(h, src.width, src.height, src.code, ptr, w, hgt, this._dst.ptr);
    if (result !== 0) throw new Error('the OruFishEye library refused the frame');
    this._last = { width: w, height: hgt };
    const data = new Uint8Array(this._m.HEAPU8.buffer, this._dst.ptr, outBytes);
    return new DewarpedFrame(data, w, hgt, src.format);
  }

  async _processVideoFrame(frame, options) {
    const format = options.format ?? 'rgba';
    const rect = frame.visibleRect ?? { x: 0, y: 0, width: frame.codedWidth, height: frame.codedHeight };
    const width = rect.width;
    const height = rect.height;
    let view;
    if (format === 'i420') {
      if (frame.format !== 'I420' || width % 2 || height % 2) {
        throw new RangeError(`a ${frame.format} VideoFrame of ${width} x ${height} cannot be read as I420`);
      }
      view = this.frameBuffer(width, height, 'i420');
      const cw = width / 2;
      const ch = height / 2;
      await frame.copyTo(view, {
        layout: [{ offset: 0, stride: width }, { offset: width * height, stride: cw },
          { offset: width * height + cw * ch, stride: cw }],
      });
    } else if (pick(FORMATS, format, 'format') === 2) {
      view = this.frameBuffer(width, height, 'rgba');
      await copyVideoFrameRGBA(frame, view, width, height);
    } else {
      throw new RangeError(`a VideoFrame is read as 'rgba' or 'i420', not '${format}'`);
    }
    // The memory may have grown meanwhile (another dewarper's call).
    view = new Uint8Array(this._m.HEAPU8.buffer, this._src.ptr, view.length);
    const src = { data: view, width, height, format, code: FORMATS[format], bytes: view.length };
    return this._run(src, options.size, this._src.ptr);
  }

  /** Sets a view's pan, tilt and zoom (degrees); false when refused. */
  setView(view, pan, tilt, zoom) {
    return this._m._oru_set_view(this._h(), checkView(view), checkNumber(pan, 'pan'), checkNumber(tilt, 'tilt'),
      checkNumber(zoom, 'zoom')) !== 0;
  }

  /** Moves a view by steps of pan, tilt and zoom; false when refused. */
  moveView(view, pan, tilt, zoom) {
    return this._m._oru_move_view(this._h(), checkView(view), checkNumber(pan, 'pan'), checkNumber(tilt, 'tilt'),
      checkNumber(zoom, 'zoom')) !== 0;
  }

  /** A view's { pan, tilt, zoom }. */
  getView(view) {
    if (!this._m._oru_view(this._h(), checkView(view), this._scratch)) throw new RangeError(`view ${view} has no angles`);
    const f = new Float32Array(this._m.HEAPU8.buffer, this._scratch, 3);
    return { pan: f[0], tilt: f[1], zoom: f[2] };
  }

  /**
   * Turns a view along a mouse drag between two pixels of the output frame
   * (the same start for every step of one drag).
   */
  drag(x0, y0, x1, y1, view) {
    const c = [x0, y0, x1, y1].map((v, i) => checkInt(v, ['x0', 'y0', 'x1', 'y1'][i], -(2 ** 31), 2 ** 31 - 1));
    return this._m._oru_drag(this._h(), checkView(view), c[0], c[1], c[2], c[3]) !== 0;
  }

  /** Turns a view towards a pixel of the fisheye picture. */
  lookAt(x, y, view) {
    return this._m._oru_look_at(this._h(), checkView(view), checkInt(x, 'x', -(2 ** 31), 2 ** 31 - 1),
      checkInt(y, 'y', -(2 ** 31), 2 ** 31 - 1)) !== 0;
  }

  /** The fisheye pixel [x, y] under a pixel of the output frame in a view, as of the last frame, or null. */
  viewToFisheye(x, y, view) {
    const h = this._h();
    const ok = this._m._oru_view_to_fisheye(h, checkView(view), checkInt(x, 'x', -(2 ** 31), 2 ** 31 - 1),
      checkInt(y, 'y', -(2 ** 31), 2 ** 31 - 1), this._scratch);
    if (!ok) return null;
    const i = new Int32Array(this._m.HEAPU8.buffer, this._scratch, 2);
    return [i[0], i[1]];
  }

  /**
   * The view (1 to 4) under a pixel of the output, or null where no view is
   * drawn (the odd last row or column of a split output); size is that of
   * the last frame unless given.
   */
  viewAt(x, y, { size } = {}) {
    const [w, h] = size ?? [this._last.width, this._last.height];
    if (!(w > 0 && h > 0)) throw new RangeError('viewAt needs { size: [w, h] } before the first frame');
    if (!Number.isInteger(x) || !Number.isInteger(y) || x < 0 || y < 0 || x >= w || y >= h) {
      throw new RangeError(`(${x}, ${y}) lies outside the ${w} x ${h} output`);
    }
    const layout = this.layout;
    if (layout === 'quad') {
      const vw = Math.floor(w / 2);
      const vh = Math.floor(h / 2);
      if (x >= 2 * vw || y >= 2 * vh) return null;
      return 1 + (x >= vw ? 1 : 0) + (y >= vh ? 2 : 0);
    }
    if (layout === 'dual' && this.mount !== 'wall') {
      const band = Math.floor(h / 2);
      if (y >= 2 * band) return null;
      return y < band ? 1 : 2;
    }
    return 1;
  }

  /** Finds the lens ellipse in a frame (fractions of the frame size). */
  detectEllipse(frame, options = {}) {
    const src = this._source(frame, options);
    const ptr = this._place(src);
    this._m._oru_detect_ellipse(this._h(), src.width, src.height, src.code, ptr, this._scratch);
    const f = new Float32Array(this._m.HEAPU8.buffer, this._scratch, 5);
    const out = {};
    ELLIPSE_KEYS.forEach((k, i) => { out[k] = f[i]; });
    return out;
  }

  /** Releases the engine and its buffers; the dewarper cannot be used afterwards. */
  close() {
    if (!this._handle) return;
    this._m._oru_destroy(this._handle);
    for (const p of [this._src.ptr, this._dst.ptr, this._scratch]) if (p) this._m._oru_free(p);
    this._handle = 0;
    this._src = { ptr: 0, bytes: 0 };
    this._dst = { ptr: 0, bytes: 0 };
    this._scratch = 0;
  }
}

function checkView(view) {
  if (!Number.isInteger(view) || view < 1 || view > 4) throw new RangeError(`view must be 1 to 4, not ${view}`);
  return view;
}

/** A dewarped frame: its bytes as a view of the module's memory. */
export class DewarpedFrame {
  constructor(data, width, height, format) {
    this.data = data;
    this.width = width;
    this.height = height;
    this.format = format;
  }

  /** An ImageData over the same bytes (RGBA frames), for putImageData. */
  imageData() {
    if (FORMATS[this.format] !== 2) throw new TypeError(`a ${this.format} frame is no ImageData`);
    return new ImageData(new Uint8ClampedArray(this.data.buffer, this.data.byteOffset, this.data.length),
      this.width, this.height);
  }
}

let copyToRGBA = true;

// A VideoFrame's visible pixels as RGBA into view: copyTo converts where the
// browser can; else through a canvas (one more copy).
async function copyVideoFrameRGBA(frame, view, width, height) {
  if (frame.format === 'RGBA' || frame.format === 'RGBX') {
    await frame.copyTo(view, { layout: [{ offset: 0, stride: width * 4 }] });
    return;
  }
  if (copyToRGBA) {
    try {
      await frame.copyTo(view, { format: 'RGBA', layout: [{ offset: 0, stride: width * 4 }] });
      return;
    } catch {
      copyToRGBA = false;
    }
  }
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(frame, 0, 0);
  view.set(context.getImageData(0, 0, width, height).data);
}
