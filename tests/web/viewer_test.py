#!/usr/bin/python3
"""The viewer page in a real headless Chromium, driven through Selenium.

The picture is oru-dewarp's sample scene (or, without the tool, ffmpeg's
testsrc2 turned into a 180-degree fisheye by its v360 filter), the short
video is made that way by ffmpeg; the page is
served from 127.0.0.1 and both are opened through its file input: the
canvas must show a picture, a drag and a wheel must change the angles and
the picture, a double click must re-aim the view under it, and the video's
frames must keep coming through WebCodecs. A screenshot of the page is left
in the work folder (viewer.png).
"""
import argparse
import functools
import hashlib
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By

FISHEYE = ("v360=input=e:output=fisheye:h_fov=180:v_fov=180:pitch=-90:w={0}:h={0}")
failures = []


def check(condition, what):
    print(("ok     " if condition else "FAILED ") + what, flush=True)
    if not condition:
        failures.append(what)


def make_media(work, sample_tool):
    picture = os.path.join(work, "fisheye.png")
    clip = os.path.join(work, "fisheye.webm")
    if sample_tool:
        # oru-dewarp's sample: a room with a numbered grid, the horizon and
        # the compass letters, seen from the ceiling.
        subprocess.run([sample_tool, "--mount", "ceiling", "--write-sample", picture], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1024x512:d=1",
                        "-vf", FISHEYE.format(480), "-frames:v", "1", picture], check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1024x512:r=30:d=3",
                    "-vf", FISHEYE.format(640), "-c:v", "libvpx", "-b:v", "2M", "-deadline", "realtime",
                    "-cpu-used", "8", clip], check=True)
    return picture, clip


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".mjs": "text/javascript", ".js": "text/javascript", ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


def serve(root):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=root))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser(work):
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless=new", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--no-first-run", "--window-size=1400,900",
                 "--user-data-dir=" + tempfile.mkdtemp(dir=work, prefix="profile-")]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait_for(driver, script, what, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.05)
    error = driver.execute_script("return window.oruViewer && window.oruViewer.lastError")
    raise AssertionError(f"timed out waiting for {what} (page error: {error})")


CANVAS_STATS = """
const c = document.getElementById('view');
const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
const seen = new Set();
let sum = 0;
for (let i = 0; i < d.length; i += 4 * 13) { seen.add(d[i] >> 3 << 10 | d[i + 1] >> 3 << 5 | d[i + 2] >> 3); sum += d[i]; }
let h = 0;
for (let i = 0; i < d.length; i += 4 * 7) h = (h * 31 + d[i] + 7 * d[i + 1] + 13 * d[i + 2]) >>> 0;
return [seen.size, sum, h];
"""


def canvas(driver):
    return driver.execute_script(CANVAS_STATS)


def angles(driver, view):
    return driver.execute_script("const a = window.oruViewer.dewarper.getView(arguments[0]); return [a.pan, a.tilt, a.zoom];",
                                 view)


def settle(driver, frames_before):
    # The page renders on its own after a change; wait for that frame and the
    # refinement after the rest.
    wait_for(driver, f"return window.oruViewer.frames > {frames_before} && !window.oruViewer.rendering", "a frame")
    time.sleep(0.5)


def run(viewer, work, sample_tool):
    os.makedirs(work, exist_ok=True)
    picture, clip = make_media(work, sample_tool)
    root = os.path.dirname(viewer.rstrip("/"))
    server = serve(root)
    driver = browser(work)
    try:
        driver.get(f"http://127.0.0.1:{server.server_address[1]}/{os.path.basename(viewer.rstrip('/'))}/index.html")
        wait_for(driver, "return window.oruViewer && window.oruViewer.ready", "the page")
        page = driver.find_element(By.ID, "view")

        # The picture: quad ceiling 1280 x 720 by default.
        driver.find_element(By.ID, "file").send_keys(picture)
        wait_for(driver, "return window.oruViewer.frames > 0", "the picture's first frame")
        settle(driver, 0)
        colours, _, first = canvas(driver)
        check(colours > 50, f"the picture's views are drawn ({colours} colours)")

        # Drag in view 1 (the top left quarter), 120 pixels to the right.
        before = angles(driver, 1)
        frames = driver.execute_script("return window.oruViewer.frames")
        ActionChains(driver).move_to_element_with_offset(page, -400, -200).click_and_hold() \
            .move_by_offset(40, 0).move_by_offset(40, 0).move_by_offset(40, 0).release().perform()
        settle(driver, frames)
        after = angles(driver, 1)
        dragged = canvas(driver)[2]
        check(after[:2] != before[:2], f"the drag turned view 1 ({before} -> {after})")
        check(dragged != first, "the drag changed the picture")

        # Wheel over view 2 (top right): the zoom changes.
        before = angles(driver, 2)
        frames = driver.execute_script("return window.oruViewer.frames")
        ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(page, 320, -180), 0, -300).perform()
        settle(driver, frames)
        after = angles(driver, 2)
        wheeled = canvas(driver)[2]
        check(after[2] != before[2], f"the wheel zoomed view 2 ({before} -> {after})")
        check(wheeled != dragged, "the wheel changed the picture")

        # Double click in view 4 (bottom right), off its centre: the clicked
        # fisheye point becomes the view's centre.
        x, y = 3 * 1280 // 4 + 150, 3 * 720 // 4 + 90
        cx, cy = 3 * 1280 // 4, 3 * 720 // 4
        target = driver.execute_script(f"return window.oruViewer.dewarper.viewToFisheye({x}, {y}, 4)")
        centre_before = driver.execute_script(f"return window.oruViewer.dewarper.viewToFisheye({cx}, {cy}, 4)")
        before = angles(driver, 4)
        frames = driver.execute_script("return window.oruViewer.frames")
        ActionChains(driver).move_to_element_with_offset(page, x - 640, y - 360).double_click().perform()
        settle(driver, frames)
        after = angles(driver, 4)
        centre = driver.execute_script(f"return window.oruViewer.dewarper.viewToFisheye({cx}, {cy}, 4)")
        check(after[:2] != before[:2], f"the double click re-aimed view 4 ({before} -> {after})")
        far = ((centre_before[0] - target[0]) ** 2 + (centre_before[1] - target[1]) ** 2) ** 0.5
        near = ((centre[0] - target[0]) ** 2 + (centre[1] - target[1]) ** 2) ** 0.5
        check(near < far / 4, f"view 4's centre moved onto the clicked point {target}: {centre_before} -> {centre}")
        driver.save_screenshot(os.path.join(work, "viewer.png"))

        # A second drag from the very pixel the last one started at turns the
        # view again (the library would take it for the old drag resumed).
        def drag_view1():
            frames = driver.execute_script("return window.oruViewer.frames")
            ActionChains(driver).move_to_element_with_offset(page, -400, -200).click_and_hold() \
                .move_by_offset(60, 0).move_by_offset(60, 0).release().perform()
            settle(driver, frames)
            return angles(driver, 1)
        first_end = drag_view1()
        second_end = drag_view1()
        check(abs(second_end[0] - first_end[0]) > 1, f"a second drag from the same pixel turns again ({first_end} -> "
              f"{second_end})")

        # A single wall view looking along the lens axis: a drag that starts
        # on the axis (the output pixel that shows the fisheye picture's
        # centre) still turns the view.
        frames = driver.execute_script("return window.oruViewer.frames")
        driver.execute_script("for (const [id, value] of [['layout', 'single'], ['mount', 'wall']]) {"
                              "  document.getElementById(id).value = value;"
                              "  document.getElementById(id).dispatchEvent(new Event('change')); }"
                              "window.oruViewer.dewarper.setView(1, 0, 0, 1);")
        settle(driver, frames)
        axis = driver.execute_script("""
            const d = window.oruViewer.dewarper, c = d.calibration, s = window.oruViewer.source.imageData;
            const cx = c.centerX * s.width, cy = c.centerY * s.height;
            let best = null;
            for (let y = 0; y < 720; y += 4) for (let x = 0; x < 1280; x += 4) {
              const p = d.viewToFisheye(x, y, 1);
              const e = p ? Math.hypot(p[0] - cx, p[1] - cy) : 1e9;
              if (!best || e < best[2]) best = [x, y, e];
            }
            return best;""")
        check(axis[2] < 4, f"the lens axis is in the view ({axis})")
        before = angles(driver, 1)
        frames = driver.execute_script("return window.oruViewer.frames")
        ActionChains(driver).move_to_element_with_offset(page, axis[0] - 640, axis[1] - 360).click_and_hold() \
            .move_by_offset(60, 0).move_by_offset(60, 40).release().perform()
        settle(driver, frames)
        after = angles(driver, 1)
        check(after[:2] != before[:2], f"a drag from the lens axis turns the view ({before} -> {after})")

        # Quality 0: a still picture is coarse while it is steered and refined
        # by a frame the page makes after the rest, with no input.
        driver.execute_script("document.getElementById('quality').value = '0';"
                              "document.getElementById('quality').dispatchEvent(new Event('change'));")
        time.sleep(0.6)
        frames = driver.execute_script("return window.oruViewer.frames")
        ActionChains(driver).move_to_element_with_offset(page, -200, 0).click_and_hold() \
            .move_by_offset(30, 10).release().perform()
        wait_for(driver, f"return window.oruViewer.frames > {frames} && !window.oruViewer.rendering", "a coarse frame")
        coarse_frames = driver.execute_script("return window.oruViewer.frames")
        coarse = canvas(driver)[2]
        time.sleep(0.8)
        refined_frames = driver.execute_script("return window.oruViewer.frames")
        refined = canvas(driver)[2]
        check(refined_frames > coarse_frames and refined != coarse,
              f"quality 0 refines the still picture after the rest ({coarse_frames} -> {refined_frames} frames)")

        # The video: its frames keep coming, through WebCodecs.
        driver.find_element(By.ID, "file").send_keys(clip)
        wait_for(driver, "return window.oruViewer.source && window.oruViewer.source.kind === 'video' && "
                 "window.oruViewer.frames > 0", "the video's first frame")
        start, distinct_start, t0 = driver.execute_script(
            "return [window.oruViewer.frames, window.oruViewer.videoFrames, performance.now()]")
        first = canvas(driver)[2]
        time.sleep(1.5)
        frames, distinct, t1, path = driver.execute_script(
            "return [window.oruViewer.frames, window.oruViewer.videoFrames, performance.now(), window.oruViewer.path]")
        colours, _, later = canvas(driver)
        check(frames - start >= 10, f"video frames keep coming ({frames - start} in 1.5 s)")
        # The clip has 30 frames a second: no more distinct ones than that.
        most = int(30 * (t1 - t0) / 1000) + 2
        check(10 <= distinct - distinct_start <= min(most, frames - start + 1),
              f"distinct video frames are counted once ({distinct - distinct_start} of {frames - start} renders,"
              f" at most {most})")
        check(path == "webcodecs", f"video frames come through WebCodecs ({path})")
        check(colours > 50, f"the video's views are drawn ({colours} colours)")
        check(later != first, "the video's picture moves")
        error = driver.execute_script("return window.oruViewer.lastError")
        check(error is None, f"no page error ({error})")
    finally:
        driver.quit()
        server.shutdown()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True, help="the built viewer folder (beside the package)")
    parser.add_argument("--work", required=True, help="a folder for the media, the profile and the screenshot")
    parser.add_argument("--sample-tool", help="oru-dewarp of a native build, whose sample is the test picture")
    args = parser.parse_args()
    if shutil.which("ffmpeg") is None:
        print("ffmpeg is missing", file=sys.stderr)
        return 1
    run(args.viewer, args.work, args.sample_tool)
    print(f"{len(failures) == 0 and 'all checks passed' or str(len(failures)) + ' checks failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
