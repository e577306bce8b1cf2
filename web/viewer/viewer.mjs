// The viewer page: a local video or picture (or a URL the browser can
// play) dewarped in the page into a canvas, steered with the mouse. Video
// frames come through WebCodecs (VideoFrame.copyTo straight into the
// module's memory) where the browser has it, else through a canvas.
// window.oruViewer holds the page's state for scripts and tests.
import { Dewarper } from '../package/orufisheye.mjs';

const $ = (id) => document.getElementById(id);
const canvas = $('view');
const context = canvas.getContext('2d');
const lens = $('lens');
const lensContext = lens.getContext('2d');
const video = $('video');

// A still picture at quality 0 is coarse while it is steered and is
// refined by the first frame after the library's rest time: render once
// more after that.
const REFINE_AFTER_MS = 350;

const state = {
  ready: false,
  dewarper: null,
  source: null, // { kind: 'image', imageData, bitmap } or { kind: 'video' }
  frames: 0,
  videoFrames: 0, // distinct video frames dewarped (a steering step may dewarp one again)
  lastTimestamp: null,
  fps: 0,
  path: '', // 'webcodecs' or 'canvas'
  lastError: null,
  rendering: false,
  again: false,
  drag: null,
  lastDragStart: null,
  fpsWindow: [],
  refineTimer: 0,
};
window.oruViewer = state;

function settings() {
  return {
    layout: $('layout').value,
    mount: $('mount').value,
    projection: $('projection').value,
    quality: Number($('quality').value),
  };
}

function outputSize() {
  return $('size').value.split('x').map(Number);
}

function showError(error) {
  state.lastError = String(error && error.message ? error.message : error);
  $('status').textContent = state.lastError;
  console.error(error);
}

// A new source gets a new dewarper: its lens is found in its first frame.
async function newDewarper() {
  if (state.dewarper) state.dewarper.close();
  state.dewarper = await Dewarper.create(settings());
  state.lastDragStart = null;
}

// Counts the video frame of this timestamp (microseconds) once.
function countVideoFrame(timestamp) {
  if (timestamp === state.lastTimestamp) return;
  state.lastTimestamp = timestamp;
  state.videoFrames += 1;
}

async function dewarpVideoFrame(size) {
  if (typeof VideoFrame !== 'undefined') {
    const frame = new VideoFrame(video);
    try {
      state.path = 'webcodecs';
      countVideoFrame(frame.timestamp);
      return await state.dewarper.process(frame, { size });
    } finally {
      frame.close();
    }
  }
  state.path = 'canvas';
  countVideoFrame(Math.round(video.currentTime * 1e6));
  const scratch = dewarpVideoFrame.scratch ?? (dewarpVideoFrame.scratch = document.createElement('canvas'));
  scratch.width = video.videoWidth;
  scratch.height = video.videoHeight;
  const c = scratch.getContext('2d', { willReadFrequently: true });
  c.drawImage(video, 0, 0);
  return state.dewarper.process(c.getImageData(0, 0, scratch.width, scratch.height), { size });
}

async function renderOnce() {
  const source = state.source;
  if (!source || !state.dewarper) return;
  const [w, h] = outputSize();
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const out = source.kind === 'image' ? state.dewarper.process(source.imageData, { size: [w, h] })
    : await dewarpVideoFrame([w, h]);
  context.putImageData(out.imageData(), 0, 0);
  state.frames += 1;
  const now = performance.now();
  state.fpsWindow.push(now);
  while (state.fpsWindow.length > 0 && now - state.fpsWindow[0] > 1000) state.fpsWindow.shift();
  state.fps = state.fpsWindow.length;
  $('fps').textContent = `${state.fps} fps`;
  drawOverlay();
}

// One frame at a time; a request during a frame makes one more after it.
async function render() {
  if (state.rendering) {
    state.again = true;
    return;
  }
  state.rendering = true;
  try {
    do {
      state.again = false;
      await renderOnce();
    } while (state.again);
  } catch (error) {
    showError(error);
  } finally {
    state.rendering = false;
  }
}

// After a change of a still picture: now, and once more after the rest.
function renderStill() {
  render();
  if (state.source && state.source.kind === 'image') {
    clearTimeout(state.refineTimer);
    state.refineTimer = setTimeout(render, REFINE_AFTER_MS);
  }
}

// The source picture small, the lens ellipse on it, and the point each
// view looks at.
function drawOverlay() {
  lens.hidden = !$('overlay').checked;
  if (lens.hidden || !state.source) return;
  const sw = state.source.kind === 'image' ? state.source.imageData.width : video.videoWidth;
  const sh = state.source.kind === 'image' ? state.source.imageData.height : video.videoHeight;
  if (!sw || !sh) return;
  const scale = Math.min(lens.width / sw, lens.height / sh);
  lensContext.clearRect(0, 0, lens.width, lens.height);
  lensContext.drawImage(state.source.kind === 'image' ? state.source.bitmap : video, 0, 0, sw * scale, sh * scale);
  const c = state.dewarper.calibration;
  lensContext.strokeStyle = '#3f6';
  lensContext.lineWidth = 1.5;
  lensContext.beginPath();
  lensContext.ellipse(c.centerX * sw * scale, c.centerY * sh * scale, c.horizontalRadius * sw * scale,
    c.verticalRadius * sh * scale, c.rotateAngle, 0, 2 * Math.PI);
  lensContext.stroke();
  const [w, h] = [canvas.width, canvas.height];
  const layout = state.dewarper.layout;
  const centres = layout === 'quad' ? [[w / 4, h / 4], [3 * w / 4, h / 4], [w / 4, 3 * h / 4], [3 * w / 4, 3 * h / 4]]
    : [[w / 2, h / 2]];
  const colours = ['#f44', '#4cf', '#fd4', '#f4f'];
  centres.forEach(([x, y], i) => {
    const p = layout === 'dual' ? null : state.dewarper.viewToFisheye(Math.floor(x), Math.floor(y), i + 1);
    if (!p) return;
    lensContext.fillStyle = colours[i];
    lensContext.beginPath();
    lensContext.arc(p[0] * scale, p[1] * scale, 4, 0, 2 * Math.PI);
    lensContext.fill();
  });
}

function stopVideo() {
  video.pause();
  video.removeAttribute('src');
  video.load();
}

async function openImage(url) {
  const image = new Image();
  image.src = url;
  await image.decode();
  const bitmap = await createImageBitmap(image);
  const scratch = document.createElement('canvas');
  scratch.width = bitmap.width;
  scratch.height = bitmap.height;
  const c = scratch.getContext('2d', { willReadFrequently: true });
  c.drawImage(bitmap, 0, 0);
  stopVideo();
  await newDewarper();
  state.source = { kind: 'image', imageData: c.getImageData(0, 0, bitmap.width, bitmap.height), bitmap };
  renderStill();
}

async function openVideo(url) {
  video.src = url;
  await video.play();
  await newDewarper();
  state.source = { kind: 'video' };
  const next = () => {
    if (state.source?.kind !== 'video') return;
    render();
    if (video.requestVideoFrameCallback) video.requestVideoFrameCallback(next);
    else requestAnimationFrame(next);
  };
  next();
}

async function open(url, isImage) {
  $('status').textContent = '';
  state.lastError = null;
  try {
    if (isImage) await openImage(url);
    else await openVideo(url);
  } catch (error) {
    showError(error);
  }
}

$('file').addEventListener('change', () => {
  const file = $('file').files[0];
  if (file) open(URL.createObjectURL(file), file.type.startsWith('image/'));
});
$('load-url').addEventListener('click', () => {
  const url = $('url').value.trim();
  if (url) open(url, /\.(png|jpe?g|webp|gif|bmp|avif)(\?|#|$)/i.test(url));
});

// Layout and mount start their default views; projection and quality keep
// the views.
for (const id of ['layout', 'mount', 'projection', 'quality']) {
  $(id).addEventListener('change', () => {
    if (!state.dewarper) return;
    try {
      const value = id === 'quality' ? Number($(id).value) : $(id).value;
      state.dewarper[id] = value;
      renderStill();
    } catch (error) {
      showError(error);
    }
  });
}
$('size').addEventListener('change', renderStill);
$('overlay').addEventListener('change', drawOverlay);

// Canvas pixels under a pointer event.
function pixelOf(event) {
  const rect = canvas.getBoundingClientRect();
  const x = Math.floor(((event.clientX - rect.left) * canvas.width) / rect.width);
  const y = Math.floor(((event.clientY - rect.top) * canvas.height) / rect.height);
  return [Math.min(Math.max(x, 0), canvas.width - 1), Math.min(Math.max(y, 0), canvas.height - 1)];
}

function viewUnder(x, y) {
  if (!state.dewarper || state.frames === 0) return null;
  return state.dewarper.viewAt(x, y, { size: [canvas.width, canvas.height] });
}

canvas.addEventListener('pointerdown', (event) => {
  const [x, y] = pixelOf(event);
  const view = viewUnder(x, y);
  if (!view) return;
  // The library takes a drag whose start is that of the last drag for the
  // same drag resumed: a new drag from the same pixel starts one pixel
  // aside, and every step moves with it.
  let shift = 0;
  const last = state.lastDragStart;
  if (last && last[0] === x && last[1] === y && last[2] === view) shift = x > 0 ? -1 : 1;
  state.drag = { view, x0: x + shift, y0: y, shift, lastX: x, lastY: y, start: state.dewarper.getView(view) };
  state.lastDragStart = [x + shift, y, view];
  canvas.setPointerCapture(event.pointerId);
  canvas.classList.add('dragging');
});

canvas.addEventListener('pointermove', (event) => {
  const drag = state.drag;
  if (!drag) return;
  const [x, y] = pixelOf(event);
  if (x === drag.lastX && y === drag.lastY) return;
  const d = state.dewarper;
  const before = d.getView(drag.view);
  d.drag(drag.x0, drag.y0, x + drag.shift, y, drag.view);
  const after = d.getView(drag.view);
  // A drag that starts on the lens axis does not turn the view: there the
  // pointer's steps turn it by angles instead.
  if (after.pan === before.pan && after.tilt === before.tilt && d.layout !== 'dual') {
    const degreesPerPixel = 60 / canvas.width;
    d.setView(drag.view, after.pan - (x - drag.lastX) * degreesPerPixel, after.tilt - (y - drag.lastY) * degreesPerPixel,
      after.zoom);
  }
  drag.lastX = x;
  drag.lastY = y;
  renderStill();
});

function endDrag(event) {
  if (!state.drag) return;
  state.drag = null;
  canvas.classList.remove('dragging');
  if (canvas.hasPointerCapture(event.pointerId)) canvas.releasePointerCapture(event.pointerId);
}
canvas.addEventListener('pointerup', endDrag);
canvas.addEventListener('pointercancel', endDrag);

canvas.addEventListener('wheel', (event) => {
  event.preventDefault();
  const [x, y] = pixelOf(event);
  const view = viewUnder(x, y);
  if (!view) return;
  // One zoom step a notch (the library's wheel steps): up zooms in.
  state.dewarper.moveView(view, 0, 0, event.deltaY < 0 ? -1 : 1);
  renderStill();
}, { passive: false });

// Double click: the view under the pointer turns so that the clicked point
// is its centre.
canvas.addEventListener('dblclick', (event) => {
  const [x, y] = pixelOf(event);
  const view = viewUnder(x, y);
  if (!view) return;
  const p = state.dewarper.viewToFisheye(x, y, view);
  if (p && state.dewarper.lookAt(p[0], p[1], view)) renderStill();
});

state.ready = true;
