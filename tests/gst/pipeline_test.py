#!/usr/bin/python3
"""gst-launch-1.0 pipelines with orudewarp against oru-dewarp on the same video.

A 10-frame fisheye video (the tool's synthetic sample, turning a little every
frame, FFV1 so that both programs decode the same pixels) goes through

    filesrc ! decodebin ! videoconvert ! orudewarp ... ! videoconvert ! pngenc ! multifilesink

and through oru-dewarp with the same settings. Both hand the library the same
YUV frames, so the raw YUV output (y4menc / .y4m) must be equal byte for
byte, frame by frame. The PNG frames go through two different YUV-to-RGB
converters (GStreamer's videoconvert and FFmpeg's libswscale, which round and
interpolate chroma differently), so they are compared with a tolerance that
a neighbouring frame (turned by 4 degrees) or a mirrored frame far exceeds.

Environment: ORU_DEWARP (the tool), GST_PLUGIN_PATH and GST_REGISTRY (the
build tree's plugin), ORU_GST_TEST_OUTPUT (a folder for the files).
"""
import glob
import os
import shutil
import subprocess
import sys
import unittest

import cv2
import numpy as np

TOOL = os.environ.get("ORU_DEWARP", "oru-dewarp")
OUTPUT = os.environ.get("ORU_GST_TEST_OUTPUT", "/tmp/orudewarp-pipeline-test")
SIZE = (640, 640)
OUT = (640, 480)
FRAMES = 10
TIMEOUT = 120

# name, orudewarp properties, oru-dewarp options, pixel format handed to the library
CASES = [
    ("quad-ceiling", "layout=quad", ["-l", "quad"], "I420"),
    ("single-floor-nv12", "layout=single mount=floor", ["-l", "single", "-m", "floor", "--format", "nv12"], "NV12"),
    ("dual-panini", "layout=dual projection=panini", ["-l", "dual", "-p", "panini"], "I420"),
    ("single-wall-views", "layout=single mount=wall views=\"20,-10,15\"", ["-l", "single", "-m", "wall",
                                                                          "--view", "1:20,-10,15"], "I420"),
]


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, text=True)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s" % (" ".join(command), result.returncode, result.stderr[-3000:]))
    return result


def gst_launch(description):
    return run(["gst-launch-1.0", "-q"] + description.split(" "))


def y4m_frames(path, width, height):
    with open(path, "rb") as stream:
        data = stream.read()
    frame_bytes = width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)
    frames = []
    position = data.index(b"\n") + 1  # stream header
    while position < len(data):
        position = data.index(b"\n", position) + 1  # FRAME header
        frames.append(data[position:position + frame_bytes])
        position += frame_bytes
    return frames


def mean_difference(a, b):
    return float(np.abs(a.astype(np.int32) - b.astype(np.int32)).mean())


class PipelineAgainstTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(OUTPUT, ignore_errors=True)
        os.makedirs(OUTPUT)
        sample = os.path.join(OUTPUT, "sample.png")
        run([TOOL, "--write-sample", sample])
        cls.video = os.path.join(OUTPUT, "fisheye.mkv")
        run(["ffmpeg", "-v", "error", "-y", "-loop", "1", "-i", sample, "-vf",
             "scale=%d:%d,rotate=2*PI*n/90:fillcolor=black,format=yuv420p" % SIZE,
             "-frames:v", str(FRAMES), "-r", "10", "-c:v", "ffv1", cls.video])

    def run_both(self, name, properties, options, fmt):
        folder = os.path.join(OUTPUT, name)
        os.makedirs(folder, exist_ok=True)
        head = ("filesrc location=%s ! decodebin ! videoconvert ! video/x-raw,format=%s ! orudewarp opencl=false %s "
                "! video/x-raw,width=%d,height=%d ! videoconvert" % (self.video, fmt, properties, OUT[0], OUT[1]))
        gst_launch(head + " ! video/x-raw,format=I420 ! y4menc ! filesink location=%s/gst.y4m" % folder)
        gst_launch(head + " ! pngenc ! multifilesink location=%s/gst_%%04d.png" % folder)
        common = [TOOL, "--opencl", "off", "-s", "%dx%d" % OUT] + options + [self.video]
        run(common + [folder + "/tool.y4m"])
        run(common + [folder + "/tool_%04d.png"])
        return folder

    def test_frames_match_the_tool(self):
        for name, properties, options, fmt in CASES:
            with self.subTest(name):
                folder = self.run_both(name, properties.replace('"', ""), options, fmt)
                ours = y4m_frames(folder + "/gst.y4m", *OUT)
                theirs = y4m_frames(folder + "/tool.y4m", *OUT)
                self.assertEqual(len(ours), FRAMES)
                self.assertEqual(len(theirs), FRAMES)
                for index, (a, b) in enumerate(zip(ours, theirs)):
                    self.assertTrue(a == b, "%s: YUV frame %d differs from oru-dewarp's" % (name, index))
                self.assertNotEqual(ours[0], ours[1], "the frames of the video should differ")

                pngs = sorted(glob.glob(folder + "/gst_*.png"))
                tool_pngs = sorted(glob.glob(folder + "/tool_*.png"))
                self.assertEqual(len(pngs), FRAMES)
                self.assertEqual(len(tool_pngs), FRAMES)
                pictures = [cv2.imread(p, cv2.IMREAD_COLOR) for p in pngs]
                tool_pictures = [cv2.imread(p, cv2.IMREAD_COLOR) for p in tool_pngs]
                for index, (a, b) in enumerate(zip(pictures, tool_pictures)):
                    self.assertEqual(a.shape, (OUT[1], OUT[0], 3))
                    self.assertEqual(a.shape, b.shape)
                    same = mean_difference(a, b)
                    self.assertLess(same, 5.0, "%s: PNG frame %d is not oru-dewarp's" % (name, index))
                    # The tolerance tells frames apart and sees a mirrored view.
                    neighbour = tool_pictures[index + 1] if index + 1 < FRAMES else tool_pictures[index - 1]
                    self.assertGreater(mean_difference(a, neighbour), 3 * same + 5.0)
                    self.assertGreater(mean_difference(a, cv2.flip(b, 1)), 3 * same + 5.0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
