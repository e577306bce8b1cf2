#!/usr/bin/env python3
"""End to end: oru-dewarp against the ffmpeg program's v360 filter.

Both programs get the same fisheye video (2048 x 2048 and 2880 x 2880
sources, H.264) with the same lens (the whole frame, 180 degrees: v360's
ih_fov and oru-dewarp's --circle), make the same output size (1280 x 720)
in the same layout (one view, or four views in a 2 x 2 grid, which ffmpeg
builds with split, four v360 filters and xstack) looking the same ways,
and write it the same way: an mp4 with x264 at
the same preset and crf, or y4m to /dev/null. Both run pinned to the same
cores with taskset (--cpus), one job after the other, in one run; the
figure is frames per second over the whole run of the program (decoding,
dewarping, encoding, start-up), and the ratio is oru-dewarp / ffmpeg.

Beside each job, in the same turns, the work that no host of FFmpeg's
libraries can skip is timed alone on the same cores: decoding the source
(ffmpeg -f null) and, for mp4, x264 encoding oru-dewarp's dewarped frames
(read from a y4m file). With dewarping free a job still takes the longer
of those, or their processor time spread over the cores: the bound, and
the highest ratio any host could show against ffmpeg on that job.

    bench/tool_speed.py --cpus 8-11
    bench/tool_speed.py --cpus 8-11 --frames 240 --out tool-speed.md
    bench/tool_speed.py --cpus 8-11 --source camera --preset veryfast --frames 300 --no-opencl
    bench/tool_speed.py --cpus 8-11 --before OLD/bin/oru-dewarp   # adds the ratio of another build, same turns
    bench/tool_speed.py --cpus 8-11 --sizes 2880 --outputs y4m --no-opencl --before OLD/bin/oru-dewarp   # one row set

Sources: "testsrc", FFmpeg's test pattern (busy, every pixel moving: 10.9
Mbit/s at 2048 x 2048, 20.6 at 2880 x 2880), or "camera", what a fixed
fisheye camera streams: the real canopy photograph in tests/data, cropped to
its lens circle, turning slowly (2 degrees a second) under light sensor
noise, encoded as cameras do (H.264 main profile, no B-frames, a key frame
every 2 s, 6 Mbit/s at 2048 x 2048 and 12 Mbit/s at 2880 x 2880).

Beside the rates, where oru-dewarp's run goes, from its --timeline: start-up, steady state and drain, the steady
state's rate against the bound (the part a host's pipeline sets), and its processor time against the bound's.
A benchmark, not a test: about 2 minutes for the default set of jobs on 4 idle cores.

Python standard library only; builds oru-dewarp as Release in build/tool-speed (or --build-dir).
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_W, OUT_H = 1280, 720
CRF = 18
SOURCE_CRF = 23  # the test pattern source: x264 veryfast, crf 23, a key frame every 2 s
CAMERA_RATE = {2048: "6M", 2880: "12M"}  # the camera source's bit rate
PHOTO = os.path.join(ROOT, "tests", "data", "real_fisheye_canopy_2272x1704.jpg")
PHOTO_CIRCLE = (1136, 852, 754)  # its lens circle in pixels: centre and radius


def log(text):
    print(text, file=sys.stderr, flush=True)


def build_tool(build_dir, jobs):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DORU_BUILD_TESTS=OFF",
                    "-DORU_BUILD_BENCH=OFF", "-DORU_BUILD_TOOLS=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "oru-dewarp"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "bin", "oru-dewarp")


def make_source(ffmpeg, folder, size, frames, kind="testsrc"):
    """A fisheye H.264 video: FFmpeg's test pattern seen through v360 (equirect -> fisheye), or the camera-like
    stream of the photograph (see the module's text)."""
    if kind == "camera":
        return make_camera_source(ffmpeg, folder, size, frames)
    path = os.path.join(folder, f"fisheye-{size}-{frames}-crf{SOURCE_CRF}.mp4")
    if not os.path.exists(path):
        log(f"tool_speed: making the {size} x {size} source")
        subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "lavfi",
                        "-i", f"testsrc2=size={2 * size}x{size}:rate=25", "-frames:v", str(frames),
                        "-vf", f"v360=input=equirect:output=fisheye:h_fov=180:v_fov=180:w={size}:h={size}",
                        "-c:v", "libx264", "-preset", "veryfast", "-crf", str(SOURCE_CRF), "-g", "50", "-pix_fmt", "yuv420p",
                        path], check=True)
    log(f"tool_speed: {path}: {os.path.getsize(path) * 8 * 25 / frames / 1e6:.1f} Mbit/s at 25 frames/s")
    return path


def make_camera_source(ffmpeg, folder, size, frames):
    path = os.path.join(folder, f"camera-{size}-{frames}-{CAMERA_RATE[size]}.mp4")
    if not os.path.exists(path):
        log(f"tool_speed: making the {size} x {size} camera source")
        x, y, r = PHOTO_CIRCLE
        # Limited-range YUV first, so that the gamma lift (the photograph is dark) keeps black black.
        graph = (f"crop={2 * r}:{2 * r}:{x - r}:{y - r},scale={size}:{size},format=yuv420p,"
                 f"lutyuv=y='16+219*pow(clip(val-16,0,219)/219,1/2.2)',rotate=a=2*PI/180*t:c=black,"
                 f"noise=alls=4:allf=t")
        subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-y", "-loop", "1", "-framerate", "25", "-i", PHOTO,
                        "-frames:v", str(frames), "-vf", graph, "-c:v", "libx264", "-preset", "veryfast",
                        "-profile:v", "main", "-bf", "0", "-g", "50", "-b:v", CAMERA_RATE[size],
                        "-maxrate", CAMERA_RATE[size], "-bufsize", CAMERA_RATE[size], path], check=True)
    log(f"tool_speed: {path}: {os.path.getsize(path) * 8 * 25 / frames / 1e6:.1f} Mbit/s at 25 frames/s")
    return path


def v360_graph(layout):
    """The ffmpeg filter graph of the job: views that look where oru-dewarp's default views of a ceiling camera
    look, 45 degrees from the lens axis towards the top of the fisheye picture (one view), or towards its top,
    right, bottom and left (quad, in oru-dewarp's order). v360 keeps the picture's up in every view where
    oru-dewarp turns each quad view with its direction, so the pictures match in place, not in orientation."""
    view = "v360=input=fisheye:output=flat:ih_fov=180:iv_fov=180:h_fov=89:v_fov=58:{turn}:w={w}:h={h}"
    if layout == "single":
        return view.format(turn="pitch=45", w=OUT_W, h=OUT_H)
    w, h = OUT_W // 2, OUT_H // 2
    parts = ["split=4[a][b][c][d]"]
    for name, turn in zip("abcd", ("pitch=45", "yaw=45", "pitch=-45", "yaw=-45")):
        parts.append(f"[{name}]" + view.format(turn=turn, w=w, h=h) + f"[{name}o]")
    parts.append("[ao][bo][co][do]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0")
    return ";".join(parts)


def lens_circle(source):
    """The lens of the source in pixels, as v360 takes it (ih_fov=180 over the whole frame): --circle X,Y,R."""
    size = int(os.path.basename(source).split("-")[1])  # fisheye-SIZE-... or camera-SIZE-...
    return f"{size // 2},{size // 2},{size // 2}"


def count_cpus(cpus):
    """The number of cores in a taskset list such as 8-11 or 1,3,5-6 (all of them when empty)."""
    if not cpus:
        return len(os.sched_getaffinity(0))
    total = 0
    for part in cpus.split(","):
        first, _, last = part.partition("-")
        total += int(last or first) - int(first) + 1
    return total


def timed_with_cpu(cmd, cpus, stdout=subprocess.DEVNULL, timeline=None):
    """Wall seconds and processor seconds (user + system, all threads) of one run; with timeline (the file that the
    command line names after --timeline) also its stages (see phases)."""
    if cpus:
        cmd = ["taskset", "-c", cpus] + cmd
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    run = subprocess.run(cmd, stdout=stdout, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    end = time.monotonic()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if run.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed:\n{run.stderr.decode(errors='replace')[-2000:]}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if timeline is None:
        return end - start, cpu
    return end - start, cpu, phases(timeline, start, end)


def phases(path, start, end):
    """The stages of one oru-dewarp run from its --timeline file (moments on the monotonic clock that
    time.monotonic reads too), in seconds: start-up (from the start of the process to the first frame written),
    of it the time to the decoder's first frame, steady state (first to last frame written), drain (the last frame
    written to the end of the process: the encoder's flush, the file closed, the threads joined, the exit), and the
    stages' waits."""
    marks = {}
    with open(path) as f:
        for line in f:
            name, value = line.split()
            marks[name] = float(value)
    os.remove(path)
    return {"startup": marks["first_written"] - start, "first_decoded": marks["first_decoded"] - start,
            "steady": marks["last_written"] - marks["first_written"], "drain": end - marks["last_written"],
            "flush": marks["output_closed"] - marks["last_written"],
            "waits": {k: v for k, v in marks.items() if k.endswith(("_blocked", "_idle", "_busy"))}}


def commands(tool, ffmpeg, source, layout, output, frames, tool_options, preset):
    """The command lines of oru-dewarp and of ffmpeg for one job; output: mp4, y4m (standard output) or a file name."""
    mp4 = output == "mp4"
    target = os.path.join(os.path.dirname(source), "out.mp4") if mp4 else "-" if output == "y4m" else output
    enc = ["-c:v", "libx264", "-preset", preset, "-crf", str(CRF)] if mp4 else ["-f", "yuv4mpegpipe"]
    ff_cmd = [ffmpeg, "-nostdin", "-v", "error", "-y", "-i", source, "-filter_complex", v360_graph(layout),
              "-frames:v", str(frames)] + enc + [target]
    ours_cmd = [tool, "--quiet", "-l", layout, "-s", f"{OUT_W}x{OUT_H}", "-n", str(frames), "--crf", str(CRF),
                "--circle", lens_circle(source)] + (["--preset", preset] if preset != "medium" else [])
    return ours_cmd + tool_options + [source, target], ff_cmd


def decode_command(ffmpeg, source):
    return [ffmpeg, "-nostdin", "-v", "error", "-i", source, "-f", "null", "-"]


def encode_command(ffmpeg, frames_file, folder, preset):
    return [ffmpeg, "-nostdin", "-v", "error", "-y", "-i", frames_file, "-c:v", "libx264", "-preset", preset,
            "-crf", str(CRF), os.path.join(folder, "alone.mp4")]


def measure(cmds, cpus, repeat, timeline=None):
    """Wall and processor seconds of each command line, the median of repeat runs, the commands taking turns so
    that a change of the machine's load falls on all of them. Command lines that hold the timeline file name add
    the stages (phases) of their run of median wall time."""
    runs = [[] for _ in cmds]
    for _ in range(repeat):
        for i, cmd in enumerate(cmds):
            runs[i].append(timed_with_cpu(cmd, cpus, timeline=timeline if timeline in cmd else None))
    results = []
    for rs in runs:
        result = (statistics.median(r[0] for r in rs), statistics.median(r[1] for r in rs))
        if len(rs[0]) > 2:
            result += (sorted(rs, key=lambda r: r[0])[len(rs) // 2][2],)
        results.append(result)
    return results


def share(part, whole):
    return f"{100 * part / whole:.0f}"


def writes_timeline(tool):
    """Whether the oru-dewarp program takes --timeline (an older build, measured with --tool, may not)."""
    run = subprocess.run([tool, "--help"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    return "--timeline" in run.stdout


def stage_cells(stages, wall, frames, output, limit):
    """The cells of a row that say where oru-dewarp's run went: start-up / steady / drain, and the steady state's
    rate (over the bound when there is one); dashes without a timeline."""
    if stages is None:
        return " - | - |"
    steady = (frames - 1) / stages["steady"] if stages["steady"] > 0 else float("nan")
    cells = (f" {share(stages['startup'], wall)} ({share(stages['first_decoded'], wall)}) / "
             f"{share(stages['steady'], wall)} / {share(stages['drain'], wall)}" +
             (f" ({share(stages['flush'], wall)})" if output == "mp4" else "") + f" | {steady:.1f} fps")
    return cells + (f", {steady / limit:.2f} |" if limit else " |")


def bound(frames, cores, *parts):
    """Frames per second that no host can pass when it must do the given runs (wall, processor seconds) on the
    same cores: each takes its own wall time at least, and all of them together their processor time spread over
    every core."""
    return frames / max(max(w for w, _ in parts), sum(c for _, c in parts) / cores)


def bound_by(cores, *parts):
    """What sets the bound: the wall time of decoding or of encoding alone, or the processor time of both."""
    terms = [(w, name) for (w, _), name in zip(parts, ("decoding", "encoding"))]
    terms.append((sum(c for _, c in parts) / cores, "processors"))
    return max(terms)[1]


def report(jobs=4, cpus="", frames=120, build=True, variants=(("", []), (", --opencl on", ["--opencl", "on"])),
           repeat=3, tool=None, source_kind="testsrc", preset="medium", before=None, sizes=(2048, 2880),
           outputs=("mp4", "y4m"), layouts=("single", "quad"), build_dir=None):
    """The Markdown lines of the comparison (empty without ffmpeg or x264)."""
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        log("tool_speed: no ffmpeg program; skipped")
        return []
    build_dir = build_dir or os.path.join(ROOT, "build", "tool-speed")
    if tool is None:
        tool = build_tool(build_dir, jobs) if build else os.path.join(build_dir, "bin", "oru-dewarp")
    folder = os.path.join(build_dir, "media")
    os.makedirs(folder, exist_ok=True)
    timeline = os.path.join(folder, "timeline.txt")
    staged = writes_timeline(tool)
    sources = {size: make_source(ffmpeg, folder, size, frames, source_kind) for size in sizes}
    cores = count_cpus(cpus)
    what = ("the camera-like fisheye H.264 stream (the photograph, turning, " + " and ".join(
        f"{rate}bit/s at {size}" for size, rate in CAMERA_RATE.items()) + ")") if source_kind == "camera" else \
        "a fisheye H.264 video of FFmpeg's test pattern"
    lines = [f"End to end, oru-dewarp against `ffmpeg -filter_complex v360=...` on the same job: {frames} frames of "
             f"{what} to {OUT_W} x {OUT_H}, mp4 with x264 (preset {preset}, crf {CRF}) or y4m to "
             f"/dev/null; frames per second over the whole run of each program, the median of {repeat} runs taken "
             f"in turns" + (f", both pinned with taskset -c {cpus}" if cpus else "") + "; ratio = oru-dewarp / ffmpeg, "
             "above 1 is faster.", "",
             "Bound: the rate that no host of FFmpeg's libraries passes on the job, with dewarping free. It must "
             "decode the source (the ffmpeg program with -f null) and, for mp4, encode the dewarped frames (the ffmpeg "
             "program encoding oru-dewarp's own frames from a y4m file, same preset and crf); timed alone in the same "
             "turns as the job, on the same cores, the bound is the longer of those runs, or their processor seconds "
             f"(shown: decoding + encoding) added up and spread over the {cores} cores. Highest ratio: the bound "
             "over ffmpeg's rate, the most any host could show against ffmpeg here.", "",
             "The bound's last word says what sets it: the wall time of decoding or of encoding alone, or the "
             "processor time of both spread over the cores.", "",
             "Where oru-dewarp's run goes (its --timeline, the run of median time): of bound, its rate over the bound; "
             "start-up (process start to the first frame written; in brackets, to the decoder's first frame), steady "
             "state (first to last frame written) and drain (last frame written to the process's end; in brackets, "
             "the encoder's flush and the file's closing), as percent of the run; steady, the rate of the steady state "
             "(frames after the first over "
             "its time) over the bound, the part that a host's pipeline sets; processor s, oru-dewarp's own beside the "
             "bound's decoding + encoding (the rest is dewarping and the pipeline's cost), and how many of the "
             f"{cores} cores it kept busy over the run.", "",
             "| job | oru-dewarp | ffmpeg v360 | ratio | bound, dewarping free | highest ratio | of bound | start-up "
             "/ steady / drain % | steady, of bound | processor s, cores busy |" + (" before |" if before else ""),
             "|---|---|---|---|---|---|---|---|---|---|" + ("---|" if before else "")]
    if before:
        lines[2:2] = [f"Before: the ratio of the oru-dewarp `{before}` on the same job, measured in the same turns.", ""]
    for size, source in sources.items():
        for layout in layouts:
            # oru-dewarp's frames of the job, for x264 alone.
            frames_file = os.path.join(folder, "dewarped.y4m")
            if "mp4" in outputs:
                subprocess.run(commands(tool, ffmpeg, source, layout, frames_file, frames, [], preset)[0], check=True,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for output in outputs:
                for index, (label, options) in enumerate(variants):
                    log(f"tool_speed: {size} {layout} {output}{label}")
                    ours_cmd, ff_cmd = commands(tool, ffmpeg, source, layout, output, frames,
                                                options + (["--timeline", timeline] if staged else []), preset)
                    floors = [] if index > 0 else [decode_command(ffmpeg, source)] + (
                        [encode_command(ffmpeg, frames_file, folder, preset)] if output == "mp4" else [])
                    others = [commands(before, ffmpeg, source, layout, output, frames, options, preset)[0]] if before else []
                    timings = measure([ff_cmd, ours_cmd] + others + floors, cpus, repeat, timeline)
                    ff, ours = frames / timings[0][0], frames / timings[1][0]
                    earlier = frames / timings[2][0] if before else None
                    stages = timings[1][2] if staged else None
                    timings = timings[:2] + timings[2 + len(others):]
                    row = f"| {size} x {size}, {layout}, {output}{label} | {ours:.1f} fps | {ff:.1f} fps | {ours / ff:.2f} |"
                    wall, cpu_ours = timings[1][:2]
                    busy = f" {cpu_ours:.2f}"
                    if floors:
                        parts = [t[:2] for t in timings[2:]]
                        limit = bound(frames, cores, *parts)
                        cpu = " + ".join(f"{c:.2f}" for _, c in parts)
                        row += (f" {limit:.1f} fps ({cpu} processor s), {bound_by(cores, *parts)} | {limit / ff:.2f} |"
                                f" {ours / limit:.2f} |" + stage_cells(stages, wall, frames, output, limit))
                        busy += f" vs {sum(c for _, c in parts):.2f}"
                    else:
                        row += " - | - | - |" + stage_cells(stages, wall, frames, output, None)
                    row += busy + f", {cpu_ours / wall:.1f} |"
                    if stages:
                        log("tool_speed: waits (s): " + ", ".join(f"{k} {v:.3f}" for k, v in stages["waits"].items()) +
                            f"; encoder flush and close {stages['flush'] * 1000:.0f} ms")
                    if earlier:
                        row += f" {earlier / ff:.2f} |"
                    lines.append(row)
                    log("tool_speed: " + row)
            if os.path.exists(frames_file):
                os.remove(frames_file)
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpus", default="", help="taskset CPU list for both programs")
    parser.add_argument("--frames", type=int, default=120)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=3, help="runs of each program per job (the median counts)")
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--tool", help="an oru-dewarp program to measure instead of building one (e.g. of another "
                                       "commit)")
    parser.add_argument("--source", choices=("testsrc", "camera"), default="testsrc",
                        help="the fisheye video: FFmpeg's test pattern or the camera-like stream of the photograph")
    parser.add_argument("--preset", default="medium", help="x264's preset for the mp4 jobs, both programs")
    parser.add_argument("--no-opencl", action="store_true", help="leave out the --opencl on rows")
    parser.add_argument("--before", help="another oru-dewarp build whose ratio is measured in the same turns")
    parser.add_argument("--sizes", default="2048,2880", help="source sizes, comma-separated (2048 and 2880 only)")
    parser.add_argument("--outputs", default="mp4,y4m", help="outputs, comma-separated: mp4, y4m")
    parser.add_argument("--layouts", default="single,quad", help="layouts, comma-separated: single, quad")
    parser.add_argument("--build-dir", help="where oru-dewarp is built and the media made (default: build/tool-speed)")
    parser.add_argument("--out", default="-")
    args = parser.parse_args()
    variants = (("", []),) if args.no_opencl else (("", []), (", --opencl on", ["--opencl", "on"]))
    text = "\n".join(report(args.jobs, args.cpus, args.frames, not args.no_build, variants, repeat=args.repeat,
                            tool=args.tool, source_kind=args.source, preset=args.preset, before=args.before,
                            sizes=tuple(int(v) for v in args.sizes.split(",")), outputs=tuple(args.outputs.split(",")),
                            layouts=tuple(args.layouts.split(",")), build_dir=args.build_dir)) + "\n"
    if args.out == "-":
        sys.stdout.write(text)
    else:
        with open(args.out, "w") as f:
            f.write(text)
        log(f"tool_speed: wrote {args.out}")


if __name__ == "__main__":
    main()
