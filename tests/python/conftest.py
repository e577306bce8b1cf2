"""Shared pieces of the Python module's tests: a synthetic fisheye frame in
every format, and one sequence of steps run through the module and through
the C++ reference host (which calls the library's interface itself)."""
import os
import subprocess
import tempfile

import cv2
import numpy as np
import pytest

# The library's own numbers, as include/OruFishEye.h gives them.
LAYOUTS = {"single": 0, "quad": 1, "dual": 2}
MOUNTS = {"wall": 0, "ceiling": 1, "floor": 2}
PROJECTIONS = {"rectilinear": 1, "equirectangular": 2, "mercator": 3, "miller": 4, "panini": 5}
FORMATS = {"i420": 0, "bgr": 1, "rgb": 1, "bgra": 2, "rgba": 2, "nv12": 3}
CALIBRATION = "FOV=180; EllipseCenterX=0.5; EllipseCenterY=0.5; EllipseHorizontalRadius=0.35; EllipseVerticalRadius=0.46; EllipseRotateAngle=0;"


def fisheye_bgr(width, height):
    """A lens circle with coloured sectors, rings and a grid on a dark grey
    surround, brighter towards the top-right so that mirrored or turned
    views differ."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    cx, cy, r = width * 0.5, height * 0.5, height * 0.46
    dx, dy = x - cx, y - cy
    radius = np.hypot(dx, dy) / r
    angle = (np.degrees(np.arctan2(dy, dx)) + 360.0) % 360.0
    img = np.zeros((height, width, 3), np.uint8)
    img[..., 0] = (angle / 360.0 * 255).astype(np.uint8)
    img[..., 1] = (radius * 255).clip(0, 255).astype(np.uint8)
    img[..., 2] = (120 + 100 * (x / width) - 60 * (y / height)).astype(np.uint8)
    grid = ((x.astype(int) % 8) == 0) | ((y.astype(int) % 8) == 0)
    img[grid] = (255, 255, 255)
    img[(radius > 0.45) & (radius < 0.5)] = (0, 0, 255)
    img[radius > 1.0] = (30, 30, 30)
    return img


def to_format(bgr, fmt):
    """The frame in the array form OpenCV users hold for each format."""
    if fmt == "bgr":
        return bgr.copy()
    if fmt == "rgb":
        return cv2.cvtColor(bgr, cv2.COLOR_BGR2RGB)
    if fmt == "bgra":
        return cv2.cvtColor(bgr, cv2.COLOR_BGR2BGRA)
    if fmt == "rgba":
        return cv2.cvtColor(bgr, cv2.COLOR_BGR2RGBA)
    i420 = cv2.cvtColor(bgr, cv2.COLOR_BGR2YUV_I420)
    if fmt == "i420":
        return i420
    h, w = bgr.shape[:2]
    flat = i420.reshape(-1)
    u = flat[w * h:w * h + w * h // 4]
    v = flat[w * h + w * h // 4:]
    nv12 = np.empty_like(flat)
    nv12[:w * h] = flat[:w * h]
    nv12[w * h::2] = u
    nv12[w * h + 1::2] = v
    return nv12.reshape(i420.shape)


def to_bgr(frame, fmt):
    """For looking at outputs: the frame back in BGR."""
    if fmt in ("i420", "nv12"):
        return cv2.cvtColor(frame, cv2.COLOR_YUV2BGR_I420 if fmt == "i420" else cv2.COLOR_YUV2BGR_NV12)
    if fmt == "rgb":
        return cv2.cvtColor(frame, cv2.COLOR_RGB2BGR)
    if fmt in ("bgra", "rgba"):
        return cv2.cvtColor(frame, cv2.COLOR_BGRA2BGR if fmt == "bgra" else cv2.COLOR_RGBA2BGR)
    return frame


def save_picture(name, frame, fmt):
    folder = os.environ.get("ORU_TEST_OUTPUT_DIR")
    if folder:
        os.makedirs(folder, exist_ok=True)
        cv2.imwrite(os.path.join(folder, name + ".png"), to_bgr(frame, fmt))


def frame_size(frame):
    if frame.ndim == 2:
        return frame.shape[1], frame.shape[0] * 2 // 3
    return frame.shape[1], frame.shape[0]


# Dewarper()'s defaults; the reference host starts from them.
# The hosts' defaults (hosts/host_settings.h); OpenCL is left to each test.
DEFAULTS = {"layout": "dual", "mount": "ceiling", "projection": "rectilinear", "quality": 5, "fov": 180}


def default_views(layout, mount):
    """The (pan, tilt, zoom) of the views each layout starts with, as the
    README gives them for every host: the single view and the first quad
    view look towards the top of the fisheye picture, 45 degrees from the
    axis, each next quad view a quarter turn to the right (a ceiling view
    turns left as its pan grows, a floor view right, and a floor view at
    pan 0 looks towards the bottom); the wall quad looks up-left, up-right,
    down-left and down-right (a positive wall pan looks left, a positive
    tilt down); the dual panorama is not turned. The angles are those the
    library keeps: it clamps the wall pan to 36 degrees and the dual
    layout's zoom to 0."""
    if layout == "dual":
        return [(0, 0, 0)]
    quad = {
        "ceiling": [(0, -45, 1), (-90, -45, 1), (-180, -45, 1), (-270, -45, 1)],
        "floor": [(180, 45, 1), (270, 45, 1), (0, 45, 1), (90, 45, 1)],
        "wall": [(36, -20, 1), (-36, -20, 1), (36, 20, 1), (-36, 20, 1)],
    }[mount]
    if layout == "quad":
        return quad
    return [(0, 0, 1)] if mount == "wall" else quad[:1]


def run_reference(settings, steps):
    """Runs the settings and steps in the C++ reference host; returns the
    output frames (bytes) and the printed answers, in order."""
    host = os.environ["ORU_REFERENCE_HOST"]
    with tempfile.TemporaryDirectory() as work:
        args, outputs, count = [], [], 0
        settings = dict(DEFAULTS, **settings)
        for key, value in settings.items():
            table = {"layout": LAYOUTS, "mount": MOUNTS, "projection": PROJECTIONS}.get(key)
            value = table[value] if table else (int(value) if isinstance(value, bool) else value)
            args.append("%s=%s" % (key, value))
        for view, angles in enumerate(default_views(settings["layout"], settings["mount"]), start=1):
            args.append("view=%d,%g,%g,%g" % ((view,) + angles))
        for step in steps:
            kind = step[0]
            if kind == "frame":
                _, frame, fmt, size = step
                path_in = os.path.join(work, "in%d.raw" % count)
                path_out = os.path.join(work, "out%d.raw" % count)
                count += 1
                frame.tofile(path_in)
                w, h = frame_size(frame)
                ow, oh = size or (w, h)
                args.append("frame=%d,%d,%d,%d,%d,%s,%s" % (w, h, FORMATS[fmt], ow, oh, path_in, path_out))
                outputs.append(path_out)
            else:
                args.append("%s=%s" % (kind, ",".join(str(v) for v in step[1:])))
        result = subprocess.run([host] + args, capture_output=True, text=True, timeout=120)
        assert result.returncode == 0, result.stderr
        frames = [open(p, "rb").read() for p in outputs]
    return frames, result.stdout.split("\n")[:-1]


def run_python(settings, steps):
    """The same settings and steps through orufisheye.Dewarper."""
    import orufisheye

    d = orufisheye.Dewarper(**settings)
    frames, answers = [], []
    for step in steps:
        kind = step[0]
        if kind == "frame":
            _, frame, fmt, size = step
            out = d.process(frame, format=fmt, size=size)
            frames.append(out.tobytes())
        elif kind == "view":
            d.set_view(step[1], *step[2:])
        elif kind == "move":
            d.move_view(step[1], *step[2:])
        elif kind == "drag":
            d.drag(*step[1:])
        elif kind == "look":
            d.look_at(*step[1:])
        elif kind == "angles":
            answers.append("angles %d %.9g %.9g %.9g" % ((step[1],) + d.get_view(step[1])))
        elif kind == "v2f":
            point = d.view_to_fisheye(*step[1:])
            answers.append("v2f none" if point is None else "v2f %d %d" % point)
    d.close()
    return frames, answers


@pytest.fixture(scope="session")
def scene():
    return fisheye_bgr(128, 96)
