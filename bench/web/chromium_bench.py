#!/usr/bin/python3
"""The viewer page's frame rate in headless Chromium on one core.

A 2048 x 2048, 30 fps fisheye video (ffmpeg: testsrc2 turned into a
180-degree fisheye by v360, VP8) plays in the viewer page, which dewarps
every frame into 1920 x 1080 (single and quad layouts); Chromium and all
its processes run on one core (taskset). Prints the dewarped frames per
second over a few seconds of each layout (distinct video frames and all
renders, with the frames the player dropped and how busy the core was)
and how the frames came (webcodecs or canvas). Goal: the video's 30 fps.
Then, with the video paused, the median milliseconds of each step a frame
takes in the page, so that what bounds the rate shows: a VideoFrame of the
video, copyTo into the module's memory (RGBA, converted by the browser, and
I420 as decoded), the dewarp of each format into the 1920 x 1080 output,
and drawing it (putImageData of RGBA; an I420 VideoFrame of the output,
drawn with drawImage). Drawing is timed up to a one-pixel read of the
canvas, which waits for the picture to be drawn.

    /usr/bin/python3 bench/web/chromium_bench.py --viewer build/wasm/web/viewer [--core 0] [--seconds 4]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

STAGES = """
const done = arguments[arguments.length - 1];
(async () => {
  const video = document.getElementById('video');
  const canvas = document.getElementById('view');
  const context = canvas.getContext('2d');
  const d = window.oruViewer.dewarper;
  const [w, h] = [video.videoWidth, video.videoHeight];
  const [ow, oh] = [canvas.width, canvas.height];
  const out = {};
  const time = async (name, step) => {
    const times = [];
    for (let i = 0; i < 12; ++i) {
      const t0 = performance.now();
      await step();
      times.push(performance.now() - t0);
    }
    // The first two warm up; the median of the other ten.
    out[name] = times.slice(2).sort((a, b) => a - b)[5];
  };
  const frame = new VideoFrame(video);
  out.decoded = frame.format;
  const flush = () => context.getImageData(0, 0, 1, 1);
  const i420 = [{ offset: 0, stride: w }, { offset: w * h, stride: w / 2 }, { offset: w * h * 5 / 4, stride: w / 2 }];
  await time('VideoFrame', async () => new VideoFrame(video).close());
  await time('copyTo rgba', () => frame.copyTo(d.frameBuffer(w, h, 'rgba'), { format: 'RGBA', layout: [{ offset: 0, stride: 4 * w }] }));
  await time('dewarp rgba', async () => d.process(d.frameBuffer(w, h, 'rgba'), { width: w, height: h, format: 'rgba', size: [ow, oh] }));
  await time('putImageData', async () => {
    context.putImageData(d.process(d.frameBuffer(w, h, 'rgba'), { width: w, height: h, format: 'rgba', size: [ow, oh] }).imageData(), 0, 0);
    flush();
  });
  out['putImageData'] -= out['dewarp rgba'];
  await time('copyTo i420', () => frame.copyTo(d.frameBuffer(w, h, 'i420'), { layout: i420 }));
  await time('dewarp i420', async () => d.process(d.frameBuffer(w, h, 'i420'), { width: w, height: h, format: 'i420', size: [ow, oh] }));
  await time('draw i420', async () => {
    const o = d.process(d.frameBuffer(w, h, 'i420'), { width: w, height: h, format: 'i420', size: [ow, oh] });
    const f = new VideoFrame(o.data, { format: 'I420', codedWidth: ow, codedHeight: oh, timestamp: 0 });
    context.drawImage(f, 0, 0);
    f.close();
    flush();
  });
  out['draw i420'] -= out['dewarp i420'];
  frame.close();
  done(out);
})().catch((e) => done({ error: String(e) }));
"""


def core_busy(core):
    """The busy and total jiffies of one core so far (/proc/stat)."""
    with open("/proc/stat") as stat:
        for line in stat:
            if line.startswith(f"cpu{core} "):
                v = [int(x) for x in line.split()[1:]]
                idle = v[3] + v[4]
                return sum(v) - idle, sum(v)
    return 0, 0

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
        counters = ("const q = document.getElementById('video').getVideoPlaybackQuality();"
                    " return [window.oruViewer.videoFrames, window.oruViewer.frames, q.droppedVideoFrames,"
                    " q.totalVideoFrames, performance.now(), window.oruViewer.path, window.oruViewer.dewarper.variant]")
        for layout in ["single", "quad"]:
            Select(driver.find_element(By.ID, "layout")).select_by_value(layout)
            driver.execute_script("document.getElementById('video').play()")
            time.sleep(1.0)
            v0, r0, dropped0, total0, t0, _, _ = driver.execute_script(counters)
            busy0, all0 = core_busy(args.core)
            time.sleep(args.seconds)
            v1, r1, dropped1, total1, t1, path, variant = driver.execute_script(counters)
            busy1, all1 = core_busy(args.core)
            seconds = (t1 - t0) / 1000
            print(f"{layout:6s} 2048x2048 -> 1920x1080 on core {args.core}: {(v1 - v0) / seconds:.1f} fps"
                  f" of the video's {(total1 - total0) / seconds:.1f}"
                  f" ({(r1 - r0) / seconds:.1f} renders/s; player dropped {dropped1 - dropped0} of"
                  f" {total1 - total0}; core busy {100 * (busy1 - busy0) / max(all1 - all0, 1):.0f} %;"
                  f" {path}, {variant} module)", flush=True)
            driver.execute_script("document.getElementById('video').pause()")
            time.sleep(0.5)
            driver.set_script_timeout(60)
            stages = driver.execute_async_script(STAGES)
            print("       steps (ms): " + ", ".join(
                f"{k} {v:.1f}" if isinstance(v, (int, float)) else f"{k} {v}" for k, v in stages.items()), flush=True)
    finally:
        driver.quit()
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
