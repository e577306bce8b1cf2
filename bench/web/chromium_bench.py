#!/usr/bin/python3
"""The viewer page's frame rate in headless Chromium on one core.

A 2048 x 2048, 30 fps fisheye video (ffmpeg: testsrc2 turned into a
180-degree fisheye by v360, VP8) plays in the viewer page, which dewarps
every frame into 1920 x 1080 (single and quad layouts); Chromium and all
its processes run on one core (taskset). Prints the dewarped frames per
second over a few seconds of each layout and how the frames came
(webcodecs or canvas). Goal: the video's 30 fps.

    /usr/bin/python3 bench/web/chromium_bench.py --viewer build/wasm/web/viewer [--core 0] [--seconds 4]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
import viewer_test  # noqa: E402  (the test's server and browser set-up)
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--core", type=int, default=0)
    parser.add_argument("--seconds", type=float, default=4.0)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="oru-chromium-bench-")
    clip = os.path.join(work, "fisheye-2048.webm")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=2048x1024:r=30:d=6",
                    "-vf", viewer_test.FISHEYE.format(2048), "-c:v", "libvpx", "-b:v", "8M", "-deadline", "realtime",
                    "-cpu-used", "8", clip], check=True)
    # Chromium and every process it starts stay on one core.
    os.sched_setaffinity(0, {args.core})
    server = viewer_test.serve(os.path.dirname(args.viewer.rstrip("/")))
    driver = viewer_test.browser(work)
    try:
        driver.get(f"http://127.0.0.1:{server.server_address[1]}/{os.path.basename(args.viewer.rstrip('/'))}/index.html")
        viewer_test.wait_for(driver, "return window.oruViewer && window.oruViewer.ready", "the page")
        Select(driver.find_element(By.ID, "size")).select_by_value("1920x1080")
        driver.find_element(By.ID, "overlay").click()  # no overlay: the dewarp alone
        driver.find_element(By.ID, "file").send_keys(clip)
        viewer_test.wait_for(driver, "return window.oruViewer.frames > 5", "the video")
        for layout in ["single", "quad"]:
            Select(driver.find_element(By.ID, "layout")).select_by_value(layout)
            time.sleep(1.0)
            start, t0 = driver.execute_script("return [window.oruViewer.frames, performance.now()]")
            time.sleep(args.seconds)
            end, t1, path, variant = driver.execute_script(
                "return [window.oruViewer.frames, performance.now(), window.oruViewer.path,"
                " window.oruViewer.dewarper.variant]")
            print(f"{layout:6s} 2048x2048 -> 1920x1080 on core {args.core}: {(end - start) * 1000 / (t1 - t0):.1f} fps"
                  f" ({path}, {variant} module)")
    finally:
        driver.quit()
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
