// Types of the orufisheye package (orufisheye.mjs).

export type Layout = 'single' | 'quad' | 'dual';
export type Mount = 'wall' | 'ceiling' | 'floor';
export type Projection = 'rectilinear' | 'equirectangular' | 'mercator' | 'miller' | 'panini';
/** Packed names only say how the caller reads the bytes: every byte is remapped as it is. */
export type PixelFormat = 'i420' | 'nv12' | 'rgb' | 'bgr' | 'rgba' | 'bgra';

/** The lens ellipse: centre and radii as fractions of the frame size, rotation in radians. */
export interface Ellipse {
  centerX: number;
  centerY: number;
  horizontalRadius: number;
  verticalRadius: number;
  rotateAngle?: number;
}
export interface Calibration extends Ellipse {
  fov?: number;
}

export interface DewarperOptions {
  layout?: Layout;
  mount?: Mount;
  projection?: Projection;
  /** 0 to 5. */
  quality?: number;
  /** The lens's field of view in degrees, 1 to 359. */
  fov?: number;
  /** An ellipse record or a calibration text ("FOV=180; EllipseCenterX=0.5; ..."). */
  calibration?: Calibration | string;
  /** The lens circle [x, y, r] in pixels. */
  circle?: [number, number, number];
  /** Dewarper.create only: true for the SIMD128 module, false for the one without; by default what the engine runs. */
  simd?: boolean;
}

/** Frame pixels with their size; data may be a view of the module's memory (frameBuffer). */
export interface RawFrame {
  data: Uint8Array | Uint8ClampedArray;
  width: number;
  height: number;
  format?: PixelFormat;
}

export interface ProcessOptions {
  /** The output's [width, height]; by default the frame's. */
  size?: [number, number];
  /** The frame's format: for a typed array, a RawFrame without one (default 'rgba'), or a VideoFrame ('rgba' or 'i420'). */
  format?: PixelFormat;
  /** The frame's size when it is a bare typed array. */
  width?: number;
  height?: number;
}

/**
 * WebCodecs' VideoFrame where the compiler's DOM library declares it
 * (TypeScript 5 on); never with older DOM libraries, so that their
 * unknown name does not turn every frame into a VideoFrame.
 */
export type VideoFrameInput = typeof globalThis extends { VideoFrame: { prototype: infer T } } ? T : never;

/** A dewarped frame; data is a view of the module's memory, valid until the next call on the module. */
export class DewarpedFrame {
  readonly data: Uint8Array;
  readonly width: number;
  readonly height: number;
  readonly format: PixelFormat;
  /** An ImageData over the same bytes (RGBA frames). */
  imageData(): ImageData;
}

export interface ViewAngles {
  pan: number;
  tilt: number;
  zoom: number;
}

/** The loaded WebAssembly module (opaque). */
export interface OruFishEyeModule {
  readonly oruVariant: 'simd' | 'baseline';
}

export function simdSupported(): boolean;
export function load(options?: { simd?: boolean }): Promise<OruFishEyeModule>;
export function frameBytes(width: number, height: number, format: PixelFormat): number;

export class Dewarper {
  static create(options?: DewarperOptions): Promise<Dewarper>;
  constructor(module: OruFishEyeModule, options?: DewarperOptions);
  readonly variant: 'simd' | 'baseline';
  layout: Layout;
  mount: Mount;
  /** As of the last frame (a new one takes effect at the next frame). */
  projection: Projection;
  quality: number;
  fov: number;
  get calibration(): Required<Calibration>;
  set calibration(value: Calibration | string);
  set circle(value: [number, number, number]);
  /** The place in the module's memory for a source frame; process() of it copies nothing. */
  frameBuffer(width: number, height: number, format?: PixelFormat): Uint8Array;
  process(frame: VideoFrameInput, options?: ProcessOptions): Promise<DewarpedFrame>;
  process(frame: ImageData | RawFrame | Uint8Array | Uint8ClampedArray, options?: ProcessOptions): DewarpedFrame;
  setView(view: number, pan: number, tilt: number, zoom: number): boolean;
  moveView(view: number, pan: number, tilt: number, zoom: number): boolean;
  getView(view: number): ViewAngles;
  /** Turns a view along a mouse drag between two pixels of the output frame (the same start for every step of one drag). */
  drag(x0: number, y0: number, x1: number, y1: number, view: number): boolean;
  /** Turns a view towards a pixel of the fisheye picture. */
  lookAt(x: number, y: number, view: number): boolean;
  /** The fisheye pixel under a pixel of the output frame in a view, as of the last frame. */
  viewToFisheye(x: number, y: number, view: number): [number, number] | null;
  /** The view (1 to 4) under a pixel of the output, or null where no view is drawn. */
  viewAt(x: number, y: number, options?: { size?: [number, number] }): number | null;
  detectEllipse(frame: ImageData | RawFrame | Uint8Array | Uint8ClampedArray, options?: ProcessOptions): Required<Ellipse>;
  close(): void;
}
