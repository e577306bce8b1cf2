"""The Python module against the library itself: pictures and answers equal
those of a C++ host making the same calls, for every format and layout;
bad arrays are refused with ValueError; frames run without the GIL."""
import logging
import os
import sys
import threading
import time

import numpy as np
import pytest

import orufisheye
from conftest import CALIBRATION, LAYOUTS, MOUNTS, default_views, fisheye_bgr, run_python, run_reference, save_picture, to_format

# settings, format, output size (None: the frame's), steps before the frame
PICTURE_CASES = [
    ({"layout": "quad"}, "i420", None, []),
    ({"layout": "quad"}, "nv12", (96, 64), []),
    ({"layout": "single", "quality": 5, "projection": "panini"}, "i420", (160, 96), [("view", 1, 30, -40, 10)]),
    ({"layout": "single", "mount": "wall", "projection": "mercator"}, "nv12", None, [("view", 1, -20, 15, 0)]),
    ({"layout": "dual", "quality": 5}, "i420", (192, 96), [("view", 1, 70, 0, 0)]),
    ({"layout": "dual", "mount": "floor", "projection": "miller"}, "nv12", None, []),
    ({"layout": "quad", "mount": "floor", "projection": "equirectangular"}, "bgr", None, [("view", 3, 100, 30, 5)]),
    ({"layout": "single"}, "rgb", (64, 48), [("view", 1, 45, -30, 20)]),
    ({"layout": "quad", "quality": 5}, "bgra", None, []),
    ({"layout": "dual"}, "rgba", (128, 64), []),
    ({"layout": "single", "fov": 200}, "i420", None, [("view", 1, 0, -60, 0)]),
    ({"layout": "quad", "opencl": True, "quality": 5}, "i420", None, []),
]


@pytest.mark.parametrize("settings,fmt,size,steps", PICTURE_CASES)
def test_pictures_equal_the_library_output(scene, settings, fmt, size, steps):
    settings = dict({"opencl": False, "calibration": CALIBRATION}, **settings)
    frame = to_format(scene, fmt)
    steps = steps + [("frame", frame, fmt, size)]
    expected, _ = run_reference(settings, steps)
    got, _ = run_python(settings, steps)
    assert got[0] == expected[0]
    out = np.frombuffer(got[0], np.uint8)
    assert out.std() > 10, "the output is blank"
    w, h = size or (128, 96)
    name = "_".join([settings["layout"], settings.get("mount", "ceiling"), fmt, "%dx%d" % (w, h)])
    save_picture(name, out.reshape((h * 3 // 2, w) if fmt in ("i420", "nv12") else (h, w, -1)), fmt)


def test_navigation_answers_equal_the_library(scene):
    frame = to_format(scene, "i420")
    steps = [
        ("frame", frame, "i420", None),
        ("view", 2, 30, -45, 10), ("angles", 2), ("move", 2, 1, 0, 0), ("angles", 2),
        ("drag", 10, 10, 20, 14, 1), ("angles", 1), ("look", 90, 30, 3), ("angles", 3),
        ("frame", frame, "i420", None),
        ("v2f", 5, 7, 1), ("v2f", 100, 20, 2), ("v2f", 70, 90, 4), ("v2f", 200, 10, 1), ("angles", 4),
    ]
    settings = {"layout": "quad", "opencl": False, "calibration": CALIBRATION}
    expected_frames, expected_answers = run_reference(settings, steps)
    frames, answers = run_python(settings, steps)
    assert answers == expected_answers
    assert frames == expected_frames
    assert len(set(answers)) > 6


@pytest.mark.parametrize("layout", ["single", "quad", "dual"])
@pytest.mark.parametrize("mount", ["ceiling", "floor", "wall"])
def test_views_start_as_on_the_other_hosts_until_turned(layout, mount):
    other_layout = "single" if layout == "quad" else "quad"
    other_mount = "floor" if mount == "ceiling" else "ceiling"

    def views(d, count):
        return [d.get_view(v) for v in range(1, count + 1)]

    with orufisheye.Dewarper(layout=layout, mount=mount, opencl=False) as d:
        assert views(d, len(default_views(layout, mount))) == default_views(layout, mount)
        # A new layout or mount starts with its own default views...
        d.layout = other_layout
        assert views(d, len(default_views(other_layout, mount))) == default_views(other_layout, mount)
        d.mount = other_mount
        assert views(d, len(default_views(other_layout, other_mount))) == default_views(other_layout, other_mount)
    # ...until a view is turned: from then on only the library moves the
    # angles, as in a host that makes the same calls.
    turn = ("view", 1, 30, 20 if mount == "floor" else -20, 5)
    with orufisheye.Dewarper(layout=layout, mount=mount, opencl=False) as d:
        d.set_view(*turn[1:])
        d.layout = other_layout
        d.mount = other_mount
        got = ["angles %d %.9g %.9g %.9g" % ((v,) + d.get_view(v)) for v in range(1, 5)]
    steps = [turn, ("layout", LAYOUTS[other_layout]), ("mount", MOUNTS[other_mount])]
    _, expected = run_reference({"layout": layout, "mount": mount, "opencl": False},
                                steps + [("angles", v) for v in range(1, 5)])
    assert got == expected
    assert [tuple(float(x) for x in line.split()[2:]) for line in got[:len(default_views(other_layout, other_mount))]] \
        != default_views(other_layout, other_mount)


def y4m_frame(path, size):
    with open(path, "rb") as stream:
        data = stream.read()
    start = data.index(b"FRAME\n") + len(b"FRAME\n")
    return data[start:start + size]


@pytest.mark.parametrize("layout,mount", [("quad", "ceiling"), ("quad", "floor"), ("quad", "wall"),
                                          ("single", "floor"), (None, None)])
def test_default_views_equal_those_of_oru_dewarp_and_the_element(scene, tmp_path, layout, mount):
    """The same I420 frame through Dewarper(), oru-dewarp and orudewarp, each
    with its default settings (quality, projection, views; layout and mount
    too where None) and its own lens detection: the same bytes."""
    import subprocess

    tool = os.environ.get("ORU_DEWARP")
    if not tool:
        pytest.skip("oru-dewarp is not built")
    frame = to_format(scene, "i420")
    given = {k: v for k, v in (("layout", layout), ("mount", mount)) if v is not None}
    with orufisheye.Dewarper(opencl=False, **given) as d:
        ours = d.process(frame, format="i420")
    save_picture("default_views_%s_%s" % (layout, mount), ours, "i420")
    raw = tmp_path / "in.raw"
    frame.tofile(str(raw))
    y4m = tmp_path / "in.y4m"
    y4m.write_bytes(b"YUV4MPEG2 W128 H96 F10:1 Ip A1:1 C420jpeg\nFRAME\n" + frame.tobytes())
    tool_args = sum((["--" + k, v] for k, v in given.items()), [])
    subprocess.run([tool, "--opencl", "off", "-s", "128x96"] + tool_args + [str(y4m), str(tmp_path / "tool.y4m")],
                   check=True, capture_output=True, timeout=120)
    assert y4m_frame(str(tmp_path / "tool.y4m"), frame.size) == ours.tobytes(), "oru-dewarp shows other views"
    if not os.environ.get("GST_PLUGIN_PATH"):
        pytest.skip("the GStreamer element is not built")
    subprocess.run(["gst-launch-1.0", "-q", "filesrc", "location=%s" % raw, "blocksize=%d" % frame.size, "!",
                    "rawvideoparse", "width=128", "height=96", "format=i420", "framerate=10/1", "!",
                    "orudewarp", "opencl=false"] + ["%s=%s" % kv for kv in given.items()] + ["!",
                    "filesink", "location=%s" % (tmp_path / "element.raw")], check=True, capture_output=True,
                   timeout=120)
    assert (tmp_path / "element.raw").read_bytes() == ours.tobytes(), "the element shows other views"
    # Four different views, not one view four times.
    if layout == "quad":
        views = [ours[y:y + 48, x:x + 64] for y in (0, 48) for x in (0, 64)]
        assert all(not np.array_equal(views[0], v) for v in views[1:])


def test_out_is_written_in_place(scene):
    frame = to_format(scene, "nv12")
    with orufisheye.Dewarper(opencl=False, calibration=CALIBRATION) as d:
        expected = d.process(frame, format="nv12", size=(64, 48))
        out = np.full((72, 64), 3, np.uint8)
        assert d.process(frame, format="nv12", out=out) is out
        assert np.array_equal(out, expected)


@pytest.mark.parametrize("fmt", ["i420", "nv12", "bgr", "rgba"])
def test_a_read_only_frame_is_dewarped_in_place_and_left_unchanged(scene, tmp_path, fmt):
    """The frame lies in pages mapped read-only, so any write into it would
    crash the process; it gives the same picture as a writable copy."""
    import mmap

    frame = to_format(scene, fmt)
    path = tmp_path / "frame.raw"
    frame.tofile(str(path))
    with open(str(path), "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as pages:
        frozen = np.frombuffer(pages, np.uint8).reshape(frame.shape)
        assert not frozen.flags.writeable
        with orufisheye.Dewarper(layout="single", opencl=False, calibration=CALIBRATION) as d:
            got = d.process(frozen, format=fmt, size=(64, 48))
            assert np.array_equal(frozen, frame)
            del frozen
        with orufisheye.Dewarper(layout="single", opencl=False, calibration=CALIBRATION) as d:
            assert np.array_equal(got, d.process(frame.copy(), format=fmt, size=(64, 48)))
    assert got.std() > 10, "the output is blank"


def bad_calls():
    f = np.zeros((72, 64), np.uint8)
    readonly = np.zeros((72, 64), np.uint8)
    readonly.setflags(write=False)
    i420 = {"format": "i420"}
    y, u, v = np.zeros((48, 64), np.uint8), np.zeros((24, 32), np.uint8), np.zeros((24, 32), np.uint8)
    return [
        ((f.astype(np.float32),), i420, "dtype uint8"),
        ((f.astype(np.uint16),), i420, "dtype uint8"),
        ((np.zeros((72, 128), np.uint8)[:, ::2],), i420, "C-contiguous"),
        ((np.zeros((48, 64, 6), np.uint8)[:, :, ::2],), {}, "C-contiguous"),
        ((np.zeros((72, 80), np.uint8)[:, :64],), i420, "C-contiguous; pass its planes"),
        ((np.zeros((48, 64, 3), np.uint8)[::-1],), {}, "at least a row's bytes after"),
        ((np.zeros((71, 64), np.uint8),), i420, "shape \\(71, 64\\)"),
        ((np.zeros((72, 63), np.uint8),), i420, "shape \\(72, 63\\)"),
        ((np.zeros((48, 64, 2), np.uint8),), {}, "shape \\(48, 64, 2\\)"),
        ((np.zeros(4608, np.uint8),), {}, "shape \\(4608,\\)"),
        ((np.zeros((0, 64), np.uint8),), i420, "shape"),
        (([[1, 2], [3, 4]],), {}, "buffer protocol"),
        ((3,), {}, "buffer protocol"),
        # A grey picture is not taken for an I420 frame unless the format says so.
        ((np.zeros((480, 640), np.uint8),), {}, "only with format='i420'"),
        ((f,), {}, "only with format='i420'"),
        ((f,), {"format": "yuy2"}, "unknown format 'yuy2'"),
        ((f,), {"format": "bgr"}, "I420 or NV12"),
        ((np.zeros((48, 64, 3), np.uint8),), {"format": "bgra"}, "does not hold 'bgra'"),
        ((f,), dict(i420, size=(63, 48)), "even"),
        ((f,), dict(i420, size=(0, 48)), "positive"),
        ((f,), dict(i420, out=np.zeros((48, 64, 3), np.uint8)), "cannot hold"),
        ((f,), dict(i420, out=np.zeros((72, 64), np.uint8), size=(32, 24)), "does not match"),
        ((f,), dict(i420, out=readonly), "writeable"),
        ((f,), dict(i420, out=f), "share memory"),
        ((f,), dict(i420, out=f[36:]), "share memory"),
        (((y, u, v),), {"format": "nv12"}, "3 planes do not hold 'nv12'"),
        (((y, u),), {}, "plane uv of shape \\(24, 32\\) does not fit"),
        (((y, u, v[:, :31]),), {}, "plane v of shape \\(24, 31\\) does not fit"),
        (((y, u, v, v),), {}, "a tuple of planes is"),
        (((y, u.astype(np.int16), v),), {}, "plane u must have dtype uint8"),
        (((y, u, v),), {"out": (y, u, v)}, "share memory"),
    ]


@pytest.mark.parametrize("args,kwargs,message", bad_calls())
def test_bad_arrays_are_refused(args, kwargs, message):
    with orufisheye.Dewarper(opencl=False) as d:
        with pytest.raises(ValueError, match=message):
            d.process(*args, **kwargs)


@pytest.mark.parametrize("kwargs,message", [
    ({"layout": "triple"}, "unknown layout"),
    ({"mount": "side"}, "unknown mount"),
    ({"projection": "fisheye"}, "unknown projection"),
    ({"quality": 6}, "quality"),
    ({"fov": 0}, "fov"),
    ({"calibration": {"center_x": 0.5}}, "needs 'center_y'"),
    ({"calibration": {"centre_x": 0.5}}, "unknown calibration key"),
    ({"calibration": {"center_x": "left", "center_y": 0.5, "horizontal_radius": 0.4, "vertical_radius": 0.5}},
     "must be a number"),
    ({"circle": (10, 10)}, "circle"),
])
def test_bad_settings_are_refused(kwargs, message):
    with pytest.raises(ValueError, match=message):
        orufisheye.Dewarper(opencl=False, **kwargs)


def test_a_closed_dewarper_refuses_every_call(scene):
    d = orufisheye.Dewarper(opencl=False)
    d.close()
    d.close()
    frame = to_format(scene, "i420")
    for call in (lambda: d.process(frame, format="i420"), lambda: d.detect_ellipse(frame, format="i420"),
                 lambda: d.set_view(1, 0, 0, 0),
                 lambda: d.calibration, lambda: d.view_to_fisheye(1, 1, 1)):
        with pytest.raises(RuntimeError, match="closed"):
            call()


def test_frames_run_without_the_gil_on_two_threads():
    """Two threads dewarp on their own dewarpers while the main thread keeps
    running Python: with the GIL released, the main thread's loop goes on
    during the frames (with the GIL held it would stop for each whole
    frame), and the outputs equal those of the same frames run alone."""
    bgr = fisheye_bgr(640, 480)
    frames = [to_format(bgr, "i420"), to_format(np.ascontiguousarray(bgr[::-1]), "i420")]
    settings = dict(layout="quad", quality=5, opencl=False, calibration=CALIBRATION)
    expected = []
    for frame in frames:
        with orufisheye.Dewarper(**settings) as d:
            expected.append(d.process(frame, format="i420", size=(1280, 960)))
    spans, results = [[], []], [None, None]
    running = [True, True]

    def work(k):
        with orufisheye.Dewarper(**settings) as d:
            for _ in range(4):
                t0 = time.perf_counter()
                results[k] = d.process(frames[k], format="i420", size=(1280, 960))
                spans[k].append((t0, time.perf_counter()))
        running[k] = False

    switch = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)
    ticks = []
    try:
        threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
        for t in threads:
            t.start()
        while running[0] or running[1]:
            ticks.append(time.perf_counter())
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(switch)

    def longest_stall(a0, a1):
        inside = [t for t in ticks if a0 < t < a1]
        points = [a0] + inside + [a1]
        return max(b - a for a, b in zip(points, points[1:]))

    calls = [span for k in range(2) for span in spans[k]]
    stalls = [longest_stall(a0, a1) / (a1 - a0) for a0, a1 in calls]
    assert min(stalls) < 0.5, "the main thread stood still during every frame: %s" % stalls
    for k in range(2):
        assert np.array_equal(results[k], expected[k])
    # The two threads' frames were in the library at the same time.
    assert any(min(a1, b1) > max(a0, b0) for a0, a1 in spans[0] for b0, b1 in spans[1])


@pytest.mark.parametrize("layout,mount,size,points", [
    ("quad", "ceiling", (64, 48), {(0, 0): 1, (31, 23): 1, (32, 0): 2, (0, 24): 3, (63, 47): 4, (32, 24): 4}),
    ("quad", "wall", (65, 49), {(31, 23): 1, (32, 23): 2, (64, 10): None, (10, 48): None, (33, 25): 4}),
    ("dual", "ceiling", (64, 48), {(0, 23): 1, (63, 24): 2, (5, 47): 2}),
    ("dual", "floor", (64, 49), {(0, 0): 1, (0, 24): 2, (0, 48): None}),
    ("dual", "wall", (64, 48), {(0, 47): 1}),
    ("single", "floor", (64, 48), {(63, 47): 1}),
])
def test_view_at_follows_the_layout(layout, mount, size, points):
    with orufisheye.Dewarper(layout=layout, mount=mount, opencl=False) as d:
        for (x, y), view in points.items():
            assert d.view_at(x, y, size=size) == view, (x, y)
        with pytest.raises(ValueError, match="outside"):
            d.view_at(size[0], 0, size=size)
        with pytest.raises(ValueError, match="before the first frame"):
            d.view_at(0, 0)


def test_view_at_uses_the_last_frame_size(scene):
    with orufisheye.Dewarper(layout="quad", opencl=False, calibration=CALIBRATION) as d:
        d.process(to_format(scene, "i420"), format="i420", size=(200, 100))
        assert [d.view_at(99, 49), d.view_at(100, 49), d.view_at(99, 50), d.view_at(199, 99)] == [1, 2, 3, 4]


def test_calibration_as_dict_text_and_file(scene, tmp_path):
    values = {"center_x": 0.5, "center_y": 0.25, "horizontal_radius": 0.375, "vertical_radius": 0.5,
              "rotate_angle": 0.0, "fov": 190}
    with orufisheye.Dewarper(opencl=False, calibration=values) as d:
        assert d.calibration == values
        assert d.calibration_text == ("FOV=190; EllipseCenterX=0.5; EllipseCenterY=0.25; "
                                      "EllipseHorizontalRadius=0.375; EllipseVerticalRadius=0.5; "
                                      "EllipseRotateAngle=0; ")
        d.calibration = CALIBRATION
        assert d.calibration["horizontal_radius"] == pytest.approx(0.35)
        assert d.calibration["fov"] == 180
        d.process(to_format(scene, "i420"), format="i420")
        path = str(tmp_path / "lens.txt")
        d.save_calibration(path)
        with pytest.raises(OSError):
            d.save_calibration(str(tmp_path / "missing" / "lens.txt"))
    with orufisheye.Dewarper(opencl=False) as e:
        assert e.load_calibration(path)
        # Saved from the pixel form of the frame: the centre (64, 48) whole.
        assert e.calibration == pytest.approx({"center_x": 0.5, "center_y": 0.5, "horizontal_radius": 0.35,
                                               "vertical_radius": 0.46, "rotate_angle": 0.0, "fov": 180})
        assert not e.load_calibration(str(tmp_path / "none.txt"))


@pytest.mark.parametrize("lens,entry", [
    ("equisolid", "equisolid"),
    ("stereographic", "stereographic"),
    ("orthographic", "orthographic"),
    ("poly:0.6,0.02,-0.01", "poly:0.6,0.02,-0.01"),
    ("table:{dir}/table.txt", "table:30:0.36,60:0.69,90:0.96"),
])
def test_lens_models_reach_the_library(scene, tmp_path, lens, entry):
    (tmp_path / "table.txt").write_text("# angle r/R\n30 0.36\n60 0.69\n90 0.96\n")
    frame = to_format(scene, "i420")
    settings = {"opencl": False, "layout": "single", "quality": 5}
    with orufisheye.Dewarper(calibration=CALIBRATION, **settings) as plain:
        equidistant = plain.process(frame, format="i420")
    with orufisheye.Dewarper(calibration=CALIBRATION, lens=lens.format(dir=tmp_path), **settings) as d:
        got = d.process(frame, format="i420")
        # The library keeps the model in its calibration text.
        assert d.calibration_text.endswith("LensModel=" + entry + "; ")
    # The same model given as the calibration text's entry.
    with orufisheye.Dewarper(calibration=CALIBRATION + " LensModel=" + entry + ";", **settings) as e:
        assert np.array_equal(e.process(frame, format="i420"), got)
    assert not np.array_equal(got, equidistant)


@pytest.mark.parametrize("lens,message", [
    ("fisheye", "is not one of"),
    ("poly:", "poly: needs at least one coefficient"),
    ("poly:0.6,x", "poly: takes 1 to 5 numbers"),
    ("poly:-0.5", "refused the lens"),
    ("table:/no/such/table.txt", "cannot open the lens table"),
])
def test_bad_lens_models_are_refused(lens, message):
    with pytest.raises(ValueError, match=message):
        orufisheye.Dewarper(opencl=False, lens=lens)


def test_circle_in_pixels_and_detection(scene):
    frame = to_format(scene, "i420")
    with orufisheye.Dewarper(opencl=False, circle=(64, 48, 44)) as d:
        d.process(frame, format="i420")
        assert d.calibration == pytest.approx(
            {"center_x": 0.5, "center_y": 0.5, "horizontal_radius": 44 / 128, "vertical_radius": 44 / 96,
             "rotate_angle": 0.0, "fov": 180})
        found = d.detect_ellipse(frame, format="i420")
        # The synthetic lens circle: centre (64, 48), radius 44 pixels.
        assert found["center_x"] * 128 == pytest.approx(64, abs=3)
        assert found["center_y"] * 96 == pytest.approx(48, abs=3)
        assert found["horizontal_radius"] * 128 == pytest.approx(44, abs=4)


def test_lens_source_and_the_detections_verdict(scene):
    """A black frame holds no lens: detect_ellipse says so with radius 0 and
    the views wait for a frame that shows one; lens_source names where the
    circle in force came from."""
    frame = to_format(scene, "i420")
    black = np.zeros_like(frame)
    with orufisheye.Dewarper(opencl=False) as d:
        assert (d.lens_source, d.lens_confidence) == ("none", 0.0)
        none = d.detect_ellipse(black, format="i420")
        assert none["found"] is False and none["confidence"] < 0.5
        assert (none["horizontal_radius"], none["vertical_radius"]) == (0.0, 0.0)
        d.process(black, format="i420")
        assert d.lens_source == "none"
        d.process(frame, format="i420")
        assert d.lens_source == "detection"
        assert d.lens == "detection"
        assert 0.5 <= d.lens_confidence <= 1.0
        found = d.detect_ellipse(frame, format="i420")
        assert found["found"] is True and 0.5 <= found["confidence"] <= 1.0
        assert d.calibration["horizontal_radius"] == pytest.approx(found["horizontal_radius"])
        assert found["horizontal_radius"] * 128 == pytest.approx(44, abs=1)
    values = {"center_x": 0.5, "center_y": 0.5, "horizontal_radius": 0.3, "vertical_radius": 0.4}
    for settings, source in ((dict(circle=(64, 48, 44)), "host"), (dict(calibration=values), "host"),
                             (dict(calibration=CALIBRATION), "calibration text")):
        with orufisheye.Dewarper(opencl=False, **settings) as d:
            d.process(frame, format="i420")
            assert (d.lens_source, d.lens_confidence) == (source, 1.0), settings


def test_devices_and_limits_on_opencl(scene):
    frame = to_format(scene, "i420")
    with orufisheye.Dewarper(opencl=True, calibration=CALIBRATION) as d:
        d.process(frame, format="i420")
        if not d.opencl:  # one cold kernel-cache build may outlast the probe's time
            d.opencl = True
            d.process(frame, format="i420")
        assert d.opencl
        assert d.devices, "no OpenCL device listed"
        assert d.device in d.devices
        tilt, wall_pan, zoom = d.navigation_limits
        assert tilt > 0 and zoom > 0
        d.navigation_limits = (10, 20, 30)
        assert d.navigation_limits == (10, 20, 30)
        d.opencl = False
        assert d.devices == []


def test_video_example_writes_the_dewarped_frames(tmp_path):
    """examples/python/dewarp_video.py on a short video: its pictures equal
    the Dewarper's output for the same decoded frames."""
    import cv2
    import subprocess

    path = str(tmp_path / "in.avi")
    writer = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"MJPG"), 10, (128, 96))
    for k in range(3):
        writer.write(np.roll(fisheye_bgr(128, 96), 4 * k, axis=1))
    writer.release()
    script = os.path.join(os.environ["ORU_EXAMPLES_DIR"], "dewarp_video.py")
    result = subprocess.run([sys.executable, script, path, str(tmp_path / "out_%03d.png"), "--layout", "single",
                             "--size", "96x64", "--no-opencl", "--view", "1:30,-40,5", "--circle", "64,48,44"],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "3 frames"
    capture = cv2.VideoCapture(path)
    with orufisheye.Dewarper(layout="single", opencl=False, circle=(64, 48, 44)) as d:
        d.set_view(1, 30, -40, 5)
        for k in range(3):
            ok, frame = capture.read()
            assert ok
            written = cv2.imread(str(tmp_path / ("out_%03d.png" % k)))
            assert written is not None and written.shape == (64, 96, 3)
            assert np.array_equal(written, d.process(frame, format="bgr", size=(96, 64)))


def library_records(caplog):
    return [(r.levelno, r.getMessage()) for r in caplog.records if r.name == "orufisheye"]


def test_library_lines_reach_logging_at_their_levels(scene, caplog, capfd):
    caplog.set_level(logging.DEBUG, logger="orufisheye")
    with orufisheye.Dewarper(opencl=False, quality=3) as d:
        d.process(to_format(scene, "i420"), format="i420")
        d.quality = 2
    records = library_records(caplog)
    # In the order of the calls (another test's dewarper freed meanwhile may
    # add lines of its own around them).
    expected = [(logging.DEBUG, "new FishEyeInstance"), (logging.DEBUG, "Quality level = 3"),
                (logging.INFO, "Calibration parameters from auto detection"), (logging.INFO, "OpenCL is disabled"),
                (logging.DEBUG, "Quality level = 2"), (logging.DEBUG, "delete FishEyeInstance")]
    remaining = iter(records)
    assert all(entry in remaining for entry in expected), records  # a subsequence, in order
    # Nothing of the library on standard error any more.
    assert "[OruFishEye]" not in capfd.readouterr().err


def test_lines_of_a_frame_on_another_thread_reach_logging(scene, caplog):
    caplog.set_level(logging.DEBUG, logger="orufisheye")
    d = orufisheye.Dewarper(opencl=False, calibration=CALIBRATION)
    frame = to_format(scene, "i420")
    worker = threading.Thread(target=d.process, args=(frame,), kwargs={"format": "i420"})
    worker.start()
    worker.join()
    assert (logging.DEBUG, "Default quality level is 5") in library_records(caplog)
    d.close()


@pytest.mark.parametrize("ini,note,quality", [
    (None, None, 2),
    ("OpenCLEnable=false;\n", "OpenCL off, quality 0,", 0),
    ("OpenCLEnable=false;\nQualityLevel=3;\n", "OpenCL off, quality 3,", 3),
    ("QualityLevel=4;\n", "OpenCL on, quality 4,", None),  # no frame: it would set OpenCL up
])
def test_a_configuration_file_is_announced_in_one_warning(scene, tmp_path, monkeypatch, caplog, ini, note, quality):
    monkeypatch.chdir(tmp_path)
    if ini is not None:
        (tmp_path / "OruFishEye.ini").write_text(ini)
    caplog.set_level(logging.WARNING, logger="orufisheye")
    d = orufisheye.Dewarper(opencl=False, quality=2, calibration=CALIBRATION)
    notes = [m for level, m in library_records(caplog) if "OruFishEye.ini" in m]
    if note is None:
        assert notes == []
    else:
        assert len(notes) == 1 and notes[0].startswith("OruFishEye.ini in the current folder was read: " + note), notes
    if quality is not None:
        d.process(to_format(scene, "i420"), format="i420")
        assert d.quality == quality
    d.close()


def test_library_version_is_the_projects():
    assert orufisheye.library_version() == tuple(int(part) for part in orufisheye.__version__.split("."))
    assert "(major, minor, patch)" in orufisheye.library_version.__doc__


@pytest.mark.parametrize("devices,given,wanted", [
    ("cpu:Cpu0", None, False), ("cpu:Cpu0,cpu:Cpu1", None, False), ("gpu:Gpu0", None, True),
    ("cpu:Cpu0,gpu:Gpu0", None, True), ("cpu:Cpu0", True, True), ("gpu:Gpu0", False, False),
])
def test_opencl_rule_is_the_same_in_every_host(tmp_path, devices, given, wanted):
    """Without a word from the user every host takes the processor path where
    all OpenCL devices are processors, and asks for OpenCL otherwise; a given
    choice is kept. The devices come from a fake OpenCL vendor; the library
    names its OpenCL probe in its log whenever OpenCL is asked for."""
    import subprocess

    icd = os.environ.get("ORU_FAKE_ICD_DIR")
    if not icd:
        pytest.skip("the fake OpenCL vendor is not built")
    env = dict(os.environ, OCL_ICD_VENDORS=icd, FAKE_ICD_DEVICES=devices)
    probe_line = "Try to execute OpenCL probe"
    # The library's debug lines: through logging in Python, with -v in
    # oru-dewarp, in the element's debug category.
    code = ("import logging, numpy, orufisheye\n"
            "logging.basicConfig(level=logging.DEBUG)\n"
            "d = orufisheye.Dewarper(layout='single'%s)\n"
            "print(d.opencl)\n"
            "d.process(numpy.zeros((72, 64), numpy.uint8), format='i420')\n" % ("" if given is None else ", opencl=%s" % given))
    run = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == str(wanted), "Python"
    assert (probe_line in run.stderr) == wanted, run.stderr
    tool = os.environ.get("ORU_DEWARP")
    if tool:
        args = [] if given is None else ["--opencl", "on" if given else "off"]
        run = subprocess.run([tool, "-v", "--no-progress", "--sample", "-l", "single", "-s", "64x48"] + args +
                             [str(tmp_path / "tool.png")], env=env, capture_output=True, text=True, timeout=120)
        assert run.returncode == 0, run.stderr
        assert (probe_line in run.stderr) == wanted, "oru-dewarp: " + run.stderr
    if os.environ.get("GST_PLUGIN_PATH"):
        args = [] if given is None else ["opencl=%s" % str(given).lower()]
        run = subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=1", "!",
                              "video/x-raw,format=I420,width=64,height=48", "!", "orudewarp", "layout=single"] +
                             args + ["!", "fakesink"], env=dict(env, GST_DEBUG="orudewarp:5"),
                             capture_output=True, text=True, timeout=120)
        assert run.returncode == 0, run.stderr
        assert (probe_line in run.stderr) == wanted, "orudewarp: " + run.stderr


@pytest.mark.parametrize("devices,args,wanted", [
    ("cpu:Cpu0", [], False), ("cpu:Cpu0", ["device=Cpu0"], True), ("cpu:Cpu0", ["opencl=false", "device=Cpu0"], False),
])
def test_element_device_asks_for_opencl_as_the_tools_does(devices, args, wanted):
    """orudewarp's device property asks for OpenCL where the rule would take
    the processor path, as oru-dewarp's --device does, unless opencl=false."""
    import subprocess

    icd = os.environ.get("ORU_FAKE_ICD_DIR")
    if not icd or not os.environ.get("GST_PLUGIN_PATH"):
        pytest.skip("the fake OpenCL vendor or the element is not built")
    env = dict(os.environ, OCL_ICD_VENDORS=icd, FAKE_ICD_DEVICES=devices, GST_DEBUG="orudewarp:5")
    run = subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=1", "!",
                          "video/x-raw,format=I420,width=64,height=48", "!", "orudewarp", "layout=single"] + args +
                         ["!", "fakesink"], env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert ("Try to execute OpenCL probe" in run.stderr) == wanted, run.stderr


def test_objects_with_the_buffer_protocol_give_the_arrays_pictures(scene):
    """memoryviews, bytearrays and array.array behind memoryview casts hold
    the same bytes as the numpy arrays, and give the same pictures."""
    import array

    packed = to_format(scene, "bgr")
    i420 = to_format(scene, "i420")
    h, w = packed.shape[:2]
    with orufisheye.Dewarper(layout="quad", opencl=False, calibration=CALIBRATION) as d:
        want_packed = d.process(packed, size=(64, 48))
        want_i420 = d.process(i420, format="i420", size=(64, 48))
        for make in (memoryview, lambda a: memoryview(bytearray(a.tobytes())).cast("B", a.shape),
                     lambda a: memoryview(array.array("B", a.tobytes())).cast("B", a.shape)):
            assert np.array_equal(d.process(make(packed), size=(64, 48)), want_packed)
            assert np.array_equal(d.process(make(i420), format="i420", size=(64, 48)), want_i420)
        out = bytearray(64 * 48 * 3 // 2)
        assert d.process(i420, format="i420", out=memoryview(out).cast("B", (72, 64))) is not None
        assert bytes(out) == want_i420.tobytes()


def crops(h, w):
    # (y0, y1, x0, x1): a corner, an odd inner window, the whole frame
    return [(0, h // 2, 0, w // 2), (7, h - 5, 3, w - 9), (0, h, 0, w)]


@pytest.mark.parametrize("fmt", ["bgr", "bgra"])
@pytest.mark.parametrize("layout", ["single", "quad", "dual"])
def test_packed_crops_are_read_in_place_as_their_copies(scene, fmt, layout):
    frame = to_format(scene, fmt)
    h, w = frame.shape[:2]
    for y0, y1, x0, x1 in crops(h, w):
        crop = frame[y0:y1, x0:x1]
        with orufisheye.Dewarper(layout=layout, opencl=False) as a, \
                orufisheye.Dewarper(layout=layout, opencl=False) as b:
            got = a.process(crop, size=(70, 50))
            want = b.process(np.ascontiguousarray(crop), size=(70, 50))
        assert np.array_equal(got, want), (y0, y1, x0, x1)
        assert got.std() > 10, "the output is blank"


def planes_of(i420, w, h):
    flat = i420.reshape(-1)
    y = flat[:w * h].reshape(h, w)
    u = flat[w * h:w * h + w * h // 4].reshape(h // 2, w // 2)
    v = flat[w * h + w * h // 4:].reshape(h // 2, w // 2)
    return y, u, v


@pytest.mark.parametrize("layout", ["single", "quad", "dual"])
@pytest.mark.parametrize("out_kind", ["i420", "nv12"])
def test_yuv_plane_crops_are_read_in_place_as_their_copies(scene, layout, out_kind):
    """Crops of the planes of a frame (rows apart) as (y, u, v) or (y, uv),
    into outputs of either kind: the bytes of the same crops copied tight."""
    h, w = scene.shape[:2]
    y, u, v = planes_of(to_format(scene, "i420"), w, h)
    uv = np.stack([u, v], axis=-1)
    for y0, y1, x0, x1 in crops(h, w):
        y0, y1, x0, x1 = y0 & ~1, y1 & ~1, x0 & ~1, x1 & ~1
        c = (slice(y0 // 2, y1 // 2), slice(x0 // 2, x1 // 2))
        ycrop = y[y0:y1, x0:x1]
        for planes in ((ycrop, u[c], v[c]), (ycrop, uv[c])):
            tight = tuple(np.ascontiguousarray(p) for p in planes)
            ow, oh = 67, 45  # odd: planes hold any size
            cw, ch = (ow + 1) // 2, (oh + 1) // 2
            def out():
                if out_kind == "i420":
                    return (np.zeros((oh, ow), np.uint8), np.zeros((ch, cw), np.uint8), np.zeros((ch, cw), np.uint8))
                return (np.zeros((oh, ow), np.uint8), np.zeros((ch, cw, 2), np.uint8))
            with orufisheye.Dewarper(layout=layout, opencl=False) as a, \
                    orufisheye.Dewarper(layout=layout, opencl=False) as b:
                got = a.process(planes, out=out())
                want = b.process(tight, out=out())
            for g, t in zip(got, want):
                assert np.array_equal(g, t), (y0, y1, x0, x1, len(planes))
            assert got[0].std() > 10, "the output is blank"


def test_an_out_crop_is_written_and_nothing_around_it(scene):
    frame = to_format(scene, "bgr")
    canvas = np.full((80, 120, 3), 7, np.uint8)
    window = canvas[10:58, 20:84]
    with orufisheye.Dewarper(layout="quad", opencl=False, calibration=CALIBRATION) as d:
        want = d.process(frame, size=(64, 48))
        assert d.process(frame, out=window) is window
    assert np.array_equal(window, want)
    outside = np.ones(canvas.shape[:2], bool)
    outside[10:58, 20:84] = False
    assert (canvas[outside] == 7).all()


def test_planes_without_out_come_back_as_planes(scene):
    h, w = scene.shape[:2]
    y, u, v = planes_of(to_format(scene, "i420"), w, h)
    with orufisheye.Dewarper(layout="single", opencl=False, calibration=CALIBRATION) as d:
        got = d.process((y, u, v), size=(33, 21))
        assert [p.shape for p in got] == [(21, 33), (11, 17), (11, 17)]
        assert got[0].std() > 10, "the output is blank"


def test_help_says_what_every_property_means():
    names = [n for n, value in vars(orufisheye.Dewarper).items() if isinstance(value, property)]
    assert {"layout", "mount", "projection", "quality", "opencl", "fov", "calibration", "calibration_text",
            "devices", "device", "navigation_limits"} <= set(names)
    for name in names:
        doc = getattr(orufisheye.Dewarper, name).__doc__ or ""
        assert len(doc.split()) >= 6, "%s: %r" % (name, doc)
