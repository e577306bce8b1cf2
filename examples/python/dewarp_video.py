#!/usr/bin/env python3
"""Dewarps a fisheye video with OpenCV and orufisheye.

Reads INPUT (a file, a stream URL or a camera number) with cv2.VideoCapture,
dewarps every frame in BGR and writes OUTPUT (a video file, or a numbered
picture sequence such as 'frames/view_%04d.png', numbered from 0), or shows the frames in a
window when no OUTPUT is given: drag with the mouse to steer the view under
the pointer, q or Esc quits.

    dewarp_video.py hall.mp4 hall-quad.mp4 --layout quad --size 1280x960
    dewarp_video.py 0 --layout single --view 1:30,-45,10
"""
import argparse
import sys

import cv2

import orufisheye


def parse_size(text):
    w, h = (int(v) for v in text.lower().split("x"))
    return w, h


def parse_view(text):
    view, angles = text.split(":")
    pan, tilt, zoom = (float(v) for v in angles.split(","))
    return int(view), pan, tilt, zoom


def open_writer(path, fps, size):
    if "%" in path:  # a picture sequence
        return cv2.VideoWriter(path, cv2.CAP_IMAGES, 0, fps, size)
    codec = "mp4v" if path.lower().endswith((".mp4", ".mov")) else "MJPG"
    return cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*codec), fps, size)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("input", help="video file, stream URL or camera number")
    parser.add_argument("output", nargs="?", help="video file or picture sequence; none: show in a window")
    # Without these the Dewarper's defaults, those of oru-dewarp and the element.
    parser.add_argument("--layout", choices=["single", "quad", "dual"])
    parser.add_argument("--mount", choices=["wall", "ceiling", "floor"])
    parser.add_argument("--projection", choices=["rectilinear", "equirectangular", "mercator", "miller", "panini"])
    parser.add_argument("--quality", type=int, help="0 to 5 (5: bilinear)")
    parser.add_argument("--size", type=parse_size, help="output WxH (default: the input's)")
    parser.add_argument("--view", type=parse_view, action="append", default=[], metavar="V:PAN,TILT,ZOOM")
    parser.add_argument("--circle", help="lens circle in pixels: X,Y,R (default: detected)")
    parser.add_argument("--frames", type=int, default=0, help="stop after this many frames")
    parser.add_argument("--no-opencl", action="store_true",
                        help="dewarp on the processor only (default: OpenCL unless every device is a processor)")
    args = parser.parse_args(argv)

    source = int(args.input) if args.input.isdigit() else args.input
    capture = cv2.VideoCapture(source)
    if not capture.isOpened():
        sys.exit("cannot open %s" % args.input)
    circle = tuple(float(v) for v in args.circle.split(",")) if args.circle else None
    given = {k: v for k, v in (("layout", args.layout), ("mount", args.mount), ("projection", args.projection),
                               ("quality", args.quality)) if v is not None}
    dewarper = orufisheye.Dewarper(opencl=False if args.no_opencl else None, circle=circle, **given)
    for view, pan, tilt, zoom in args.view:
        dewarper.set_view(view, pan, tilt, zoom)

    writer, drag, count = None, {}, 0
    fps = capture.get(cv2.CAP_PROP_FPS) or 25

    def on_mouse(event, x, y, flags, _):
        if event == cv2.EVENT_LBUTTONDOWN:
            drag.update(x=x, y=y, view=dewarper.view_at(x, y))
        elif event == cv2.EVENT_MOUSEMOVE and flags & cv2.EVENT_FLAG_LBUTTON and drag.get("view"):
            dewarper.drag(drag["x"], drag["y"], x, y, drag["view"])
            drag.update(x=x, y=y)

    while args.frames <= 0 or count < args.frames:
        ok, frame = capture.read()
        if not ok:
            break
        size = args.size or (frame.shape[1], frame.shape[0])
        view = dewarper.process(frame, format="bgr", size=size)
        count += 1
        if args.output:
            if writer is None:
                writer = open_writer(args.output, fps, size)
                if not writer.isOpened():
                    sys.exit("cannot write %s" % args.output)
            writer.write(view)
        else:
            if count == 1:
                cv2.namedWindow("orufisheye")
                cv2.setMouseCallback("orufisheye", on_mouse)
            cv2.imshow("orufisheye", view)
            if cv2.waitKey(max(1, int(1000 / fps))) & 0xFF in (ord("q"), 27):  # shown at the video's rate
                break
    if writer is not None:
        writer.release()
    dewarper.close()
    print("%d frames" % count)
    return 0 if count > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
