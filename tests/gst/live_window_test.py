#!/usr/bin/python3
"""A live orudewarp window under a real X server, steered with the mouse.

Xvfb runs a private display; gst-launch-1.0 shows the dewarped synthetic
fisheye sample (held by imagefreeze, so frames keep coming) in ximagesink;
xdotool drags across the window. The red letter N of the sample is found in
screenshots (ImageMagick's import) before and after: a drag that starts on
the letter must carry it along to the drag's end point, right and then back
left. The launch line's element messages must report the new view angles.

Exits with 77 (skipped) only when Xvfb, xdotool or import is not installed.
Environment: ORU_DEWARP (the tool, for the sample), GST_PLUGIN_PATH,
GST_REGISTRY, ORU_GST_TEST_OUTPUT (screenshots are kept there).
"""
import os
import shutil
import signal
import subprocess
import sys
import time

import cv2
import numpy as np

TOOL = os.environ.get("ORU_DEWARP", "oru-dewarp")
OUTPUT = os.environ.get("ORU_GST_TEST_OUTPUT", "/tmp/orudewarp-live-window-test")
WIDTH, HEIGHT = 640, 480
DRAG = 120
SKIP = 77


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten",
                               "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    deadline = time.time() + 15
    text = b""
    while time.time() < deadline and not text.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        text += chunk
    os.close(read_end)
    if not text.strip():
        server.kill()
        fail("Xvfb did not report a display")
    return server, ":" + text.decode().strip()


def screenshot(display, path):
    subprocess.run(["import", "-display", display, "-window", "root", "-crop", "%dx%d+0+0" % (WIDTH, HEIGHT),
                    "+repage", path], check=True, timeout=20)
    picture = cv2.imread(path, cv2.IMREAD_COLOR)
    if picture is None or picture.shape[:2] != (HEIGHT, WIDTH):
        fail("unreadable screenshot " + path)
    return picture


def letter_position(picture):
    """Centre of the red letter N: the largest compact red blob."""
    b, g, r = [picture[:, :, c].astype(np.int32) for c in range(3)]
    mask = ((r > 140) & (g < 90) & (b < 90)).astype(np.uint8)
    count, _, stats, centroids = cv2.connectedComponentsWithStats(mask)
    best = None
    for i in range(1, count):
        x, y, w, h, area = stats[i]
        if w < 150 and h < 150 and area > 150 and (best is None or area > stats[best][4]):
            best = i
    return None if best is None else (float(centroids[best][0]), float(centroids[best][1]))


def wait_for(condition, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def drag(display, start, end, steps=8):
    command = ["xdotool", "mousemove", str(int(start[0])), str(int(start[1])), "mousedown", "1"]
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i / steps
        y = start[1] + (end[1] - start[1]) * i / steps
        command += ["sleep", "0.05", "mousemove", str(int(x)), str(int(y))]
    command += ["mouseup", "1"]
    subprocess.run(command, check=True, timeout=20, env=dict(os.environ, DISPLAY=display))


def main():
    for program in ("Xvfb", "xdotool", "import", "gst-launch-1.0"):
        if shutil.which(program) is None:
            print("SKIP: %s is not installed" % program)
            return SKIP
    shutil.rmtree(OUTPUT, ignore_errors=True)
    os.makedirs(OUTPUT)
    sample = os.path.join(OUTPUT, "sample.png")
    subprocess.run([TOOL, "--write-sample", sample], check=True, timeout=60, stdout=subprocess.DEVNULL)
    small = os.path.join(OUTPUT, "fisheye.png")
    cv2.imwrite(small, cv2.resize(cv2.imread(sample), (640, 640), interpolation=cv2.INTER_AREA))

    server, display = start_xvfb()
    launch = None
    log_path = os.path.join(OUTPUT, "gst-launch.log")
    try:
        with open(log_path, "w") as log:
            pipeline = ("filesrc location=%s ! pngdec ! imagefreeze ! videoconvert ! orudewarp layout=single "
                        "opencl=false quality=4 ! video/x-raw,width=%d,height=%d ! videoconvert ! ximagesink"
                        % (small, WIDTH, HEIGHT))
            launch = subprocess.Popen(["gst-launch-1.0", "-m"] + pipeline.split(" "), stdout=log,
                                      stderr=subprocess.STDOUT, env=dict(os.environ, DISPLAY=display))
        environment = dict(os.environ, DISPLAY=display)

        def window_shown():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "gst-launch"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=environment, text=True)
            return found.stdout.strip()

        wait_for(window_shown, 20, "the video window")
        before_path = os.path.join(OUTPUT, "before.png")
        start = wait_for(lambda: letter_position(screenshot(display, before_path)), 20, "the letter N on screen")
        print("letter N at (%.0f, %.0f) before the drag" % start)

        positions = [start]
        for index, direction in enumerate((1, -1)):
            origin = positions[-1]
            target = (origin[0] + direction * DRAG, origin[1])
            drag(display, origin, target)
            path = os.path.join(OUTPUT, "after-drag-%d.png" % (index + 1))

            def moved():
                position = letter_position(screenshot(display, path))
                return position if position and abs(position[0] - origin[0]) > DRAG / 2 else None

            position = wait_for(moved, 10, "the view to follow drag %d" % (index + 1))
            time.sleep(0.5)  # let the last drag step reach the window
            position = letter_position(screenshot(display, path)) or position
            print("drag %d from (%.0f, %.0f) to (%.0f, %.0f): letter now at (%.0f, %.0f)"
                  % ((index + 1,) + origin + target + position))
            # The content under the pointer followed the pointer.
            if abs(position[0] - target[0]) > 40 or abs(position[1] - target[1]) > 40:
                fail("drag %d: the letter is at (%.0f, %.0f), not near the drag's end (%.0f, %.0f)"
                     % ((index + 1,) + position + target))
            positions.append(position)
    finally:
        if launch is not None:
            launch.send_signal(signal.SIGINT)
            try:
                launch.wait(timeout=10)
            except subprocess.TimeoutExpired:
                launch.kill()
                launch.wait()
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()

    with open(log_path) as log:
        messages = [line for line in log if "orudewarp-views" in line]
    if len(messages) < 2:
        fail("gst-launch showed %d orudewarp-views messages" % len(messages))
    print("%d orudewarp-views messages; last: %s" % (len(messages), messages[-1].strip()[:200]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
