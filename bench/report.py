#!/usr/bin/env python3
"""Builds and runs the benchmarks of bench/ and writes a Markdown report.

Every bench/*_bench.cpp program (and the optional peers in bench/peers/)
runs once with JSON output. For each case the report gives its time, the
baseline measured in the same run by the same program, and the ratio
case / baseline. Baselines are the cases whose name contains "Baseline",
"Memcpy", "Fill", "WriteArraysOnly" or "LumaPass" (memcpy of the least
bytes for a remap, a plain array fill for a table build, one pass over the
luma for the lens detection); a case names its own with the label
"baseline=NAME", else it takes the baseline with the same arguments, else
the program's only one, else a fill for table builds and a memcpy for the
rest. The GPU cases (gpu_bench) take as baseline the processor doing the same
work in the same run (gpu:0), a part of a GPU frame the whole GPU frame.
The peers (OpenCV's cv::remap and table build, FFmpeg's v360 filter
through the ffmpeg program, one thread each) are measured in the same run
when installed, and our figures are given as ratios to theirs.

Usage: bench/report.py [--build DIR] [--jobs N] [--min-time S] [--out FILE]
                       [--no-build] [--no-peers] [--cpus LIST] [--repetitions N]
--cpus runs every measured program under taskset -c LIST (e.g. 2,3), for a
shared machine. --repetitions N runs every case N times, the repetitions of
a program's cases in random order, and reports each case's median: on a
shared machine a case and its baseline are then measured across the same
stretch of time rather than each at its own moment.
Only the Python standard library is used.
"""
import argparse
import glob
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASELINE = re.compile(r"baseline|memcpy|fill|writearraysonly|lumapass", re.I)
UNIT_TO_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def log(text):
    print(text, file=sys.stderr, flush=True)


def build(build_dir, jobs):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DORU_BUILD_TESTS=OFF", "-DORU_BUILD_TOOLS=OFF", "-DORU_BUILD_BENCH=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs)], check=True, stdout=subprocess.DEVNULL)


def programs(build_dir):
    names = [os.path.splitext(os.path.basename(p))[0]
             for p in sorted(glob.glob(os.path.join(ROOT, "bench", "*_bench.cpp")))
             + sorted(glob.glob(os.path.join(ROOT, "bench", "peers", "*_bench.cpp")))]
    found = []
    for name in names:
        path = os.path.join(build_dir, "bin", name)
        if os.access(path, os.X_OK):
            found.append((name, path))
        else:
            log(f"report: {name} was not built (optional peer, or a build failure); skipped")
    return found


def pinned(cmd, cpus):
    return (["taskset", "-c", cpus] + cmd) if cpus else cmd


def run_program(name, path, min_time, cpus, repetitions=1):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as handle:
        out = handle.name
    try:
        log(f"report: running {name}")
        repeated = [f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
                    "--benchmark_report_aggregates_only=true"] if repetitions > 1 else []
        subprocess.run(pinned([path, f"--benchmark_out={out}", "--benchmark_out_format=json",
                               f"--benchmark_min_time={min_time}"] + repeated, cpus),
                       check=True, stdout=subprocess.DEVNULL)
        with open(out) as f:
            data = json.load(f)
    finally:
        os.unlink(out)
    cases = []
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("error_occurred"):
            continue
        # "/real_time" only says how the case was timed; the names stay comparable without it.
        cases.append({"program": name, "name": b.get("run_name", b["name"]).replace("/real_time", ""),
                      "us": b["real_time"] * UNIT_TO_US[b.get("time_unit", "ns")],
                      "label": b.get("label", "")})
    return data.get("context", {}), cases


def arguments(name):
    return name.split("/", 1)[1] if "/" in name else ""


def gpu_baseline(case, own):
    """The GPU cases are measured beside the processor doing the same work
    in the same run: a case with gpu:1 takes its gpu:0 twin; a part of a
    GPU frame takes the whole GPU frame of its layout (parts 0-2 belong to
    the single view, 3 and 4 to the quad layout)."""
    if "gpu:1" in case["name"]:
        twin = case["name"].replace("gpu:1", "gpu:0")
    else:
        m = re.search(r"part:(\d+)", case["name"])
        if not m:
            return None
        twin = f"BM_Frame/gpu:1/layout:{0 if int(m.group(1)) <= 2 else 1}"
    return next((c for c in own if c["name"] == twin), None)


def choose_baseline(case, baselines):
    m = re.search(r"baseline=(\S+)", case["label"])
    if m:
        for b in baselines:
            if b["name"] == m.group(1):
                return b
    same = [b for b in baselines if arguments(b["name"]) and arguments(b["name"]) == arguments(case["name"])]
    if same:
        return same[0]
    if len(baselines) == 1:
        return baselines[0]
    building = re.search(r"build|table|transform|detect|ellipse", case["name"], re.I)
    preferred = [b for b in baselines if re.search(r"fill" if building else r"memcpy|copy", b["name"], re.I)]
    return (preferred or baselines or [None])[0]


def fmt_time(us):
    if us is None:
        return "-"
    if us >= 1e4:
        return f"{us / 1e3:.1f} ms"
    if us >= 1e3:
        return f"{us / 1e3:.2f} ms"
    return f"{us:.1f} us"


def fmt_ratio(a, b):
    return f"{a / b:.2f}" if a is not None and b else "-"


def time_ffmpeg(ffmpeg, frame_file, size, frames, vf, cpus):
    cmd = [ffmpeg, "-nostdin", "-v", "error", "-threads", "1", "-filter_threads", "1",
           "-filter_complex_threads", "1", "-stream_loop", str(frames - 1), "-f", "rawvideo",
           "-pix_fmt", "yuv420p", "-s", f"{size}x{size}", "-i", frame_file, "-vf", vf, "-f", "null", "-"]
    best = None
    for _ in range(3):
        start = time.perf_counter()
        subprocess.run(pinned(cmd, cpus), check=True)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best * 1e6


def measure_v360(ffmpeg, size, interp, cpus):
    """Per-frame and start-up time of v360 fisheye -> flat (1920x1080, one
    thread), with the cost of the ffmpeg program itself (the same command
    with the null filter) taken off."""
    with tempfile.TemporaryDirectory() as tmp:
        frame = os.path.join(tmp, "fisheye.yuv")
        subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        f"testsrc2=size={size}x{size}", "-frames:v", "1", "-pix_fmt", "yuv420p",
                        "-f", "rawvideo", frame], check=True)
        v360 = (f"v360=input=fisheye:output=flat:ih_fov=180:iv_fov=180:h_fov=90:v_fov=58.7:"
                f"pitch=-30:yaw=40:w=1920:h=1080:interp={interp}")
        few, many = 2, 122
        t = {(vf, n): time_ffmpeg(ffmpeg, frame, size, n, vf, cpus) for vf in (v360, "null") for n in (few, many)}
    per_frame = ((t[(v360, many)] - t[("null", many)]) - (t[(v360, few)] - t[("null", few)])) / (many - few)
    startup = (t[(v360, few)] - t[("null", few)]) - few * per_frame
    return max(per_frame, 0.0), max(startup, 0.0)


def find(cases, program_pattern, name_pattern):
    for c in cases:
        if re.search(program_pattern, c["program"]) and re.search(name_pattern, c["name"]):
            return c["us"]
    return None


def machine(context, cpus, repetitions=1):
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    load = " / ".join(f"{x:.1f}" for x in os.getloadavg())
    pinning = f", programs pinned with taskset -c {cpus}" if cpus else ""
    if repetitions > 1:
        pinning += f", each case the median of {repetitions} runs in random order"
    return (f"{cpu} (model name in /proc/cpuinfo), nproc {os.cpu_count()}, "
            f"{context.get('mhz_per_cpu', '?')} MHz, {platform.system()} {platform.release()}, "
            f"load average {load} (1 / 5 / 15 min) at the end of the run{pinning}; benchmarks built as Release, "
            f"the Google Benchmark library itself a {context.get('library_build_type', '?')} build; "
            f"a shared machine")


# The per-core targets, each a case over its baseline in the same run:
# (job, our case (program, name), baseline case (program, name), goal).
MEMCPY = (r"pipeline", r"^BM_MinimalBytesMemcpy$")
GOALS = [
    ("steady frame, nearest, oblique view / memcpy",
     (r"pipeline", r"^BM_Frame/source:2048/format:0/layout:0/quality:4/oblique:1$"), MEMCPY, 1.6),
    ("steady frame, nearest, view along the axis / memcpy",
     (r"pipeline", r"^BM_Frame/source:2048/format:0/layout:0/quality:4/oblique:0$"), MEMCPY, 1.3),
    ("steady frame, bilinear (quality 5) / OpenCV cv::remap linear",
     (r"pipeline", r"^BM_Frame/source:2048/format:0/layout:0/quality:5/oblique:1$"),
     (r"opencv", r"^BM_OpenCVRemap/source:2048/bilinear:1/format:0$"), 0.45),
    ("steady quad frame, nearest / memcpy",
     (r"pipeline", r"^BM_Frame/source:2048/format:0/layout:1/quality:4/oblique:0$"), MEMCPY, 2.5),
    ("steady dual frame, nearest / memcpy",
     (r"pipeline", r"^BM_Frame/source:2048/format:0/layout:2/quality:4/oblique:0$"), MEMCPY, 2.5),
    ("new view every frame (full table build + frame) / OpenCV fisheye::initUndistortRectifyMap (Y + UV maps)",
     (r"pipeline", r"^BM_NewViewEveryFrame/source:2048$"), (r"opencv", r"^BM_OpenCVTableBuild/source:2048$"), 0.3),
    ("view step at quality 0 (coarse build + frame) / memcpy",
     (r"pipeline", r"^BM_NavigationStep/source:2048/layout:0$"), MEMCPY, 8.0),
    ("lens detection, 2880 x 2880 / a steady quad frame of the same source (1920 x 1080, bilinear)",
     (r"ellipse", r"^BM_DetectEllipse/2880/2880$"), (r"ellipse", r"^BM_FrameBaseline/2880/2880$"), 4.0),
    ("OpenCL frame on the installed runtime / processor frame, single view",
     (r"^gpu", r"^BM_Frame/gpu:1/layout:0$"), (r"^gpu", r"^BM_Frame/gpu:0/layout:0$"), 1.25),
    ("OpenCL frame on the installed runtime / processor frame, quad",
     (r"^gpu", r"^BM_Frame/gpu:1/layout:1$"), (r"^gpu", r"^BM_Frame/gpu:0/layout:1$"), 1.25),
]


def goals(cases):
    """The targets table and the streams one core dewarps at 30 fps."""
    lines = ["", "Per-core targets (one run; ratio = case / baseline, both measured in this run).", "",
             "| job | case | baseline | ratio | goal | met |", "|---|---|---|---|---|---|"]
    for job, ours, base, goal in GOALS:
        a, b = find(cases, *ours), find(cases, *base)
        ratio = a / b if a is not None and b else None
        met = "-" if ratio is None else ("yes" if ratio <= goal else "no")
        lines.append(f"| {job} | {fmt_time(a)} | {fmt_time(b)} | {fmt_ratio(a, b)} | <= {goal:g} | {met} |")
    lines += ["", "| streams per core at 30 fps, 1080p from 2048 x 2048, oblique view | streams |", "|---|---|"]
    for quality in (4, 5):
        t = find(cases, r"pipeline", rf"^BM_Frame/source:2048/format:0/layout:0/quality:{quality}/oblique:1$")
        lines.append(f"| quality {quality} | {f'{1e6 / 30 / t:.1f}' if t else '-'} |")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--min-time", default="0.2")
    parser.add_argument("--out", default="-")
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--no-peers", action="store_true")
    parser.add_argument("--cpus", default="", help="taskset CPU list for every measured program")
    parser.add_argument("--repetitions", type=int, default=1,
                        help="runs of every case, in random order; the report gives their median")
    args = parser.parse_args()

    if not args.no_build:
        build(args.build, args.jobs)
    context, cases = {}, []
    for name, path in programs(args.build):
        if args.no_peers and "peer" in name:
            continue
        ctx, found = run_program(name, path, args.min_time, args.cpus, args.repetitions)
        context = context or ctx
        cases += found

    lines = [f"Measured {time.strftime('%Y-%m-%d')} on {machine(context, args.cpus, args.repetitions)}.", "",
             "| program | case | time | baseline | baseline time | ratio |",
             "|---|---|---|---|---|---|"]
    for program in sorted({c["program"] for c in cases if "peer" not in c["program"]}):
        own = [c for c in cases if c["program"] == program]
        gpu = program.startswith("gpu")
        baselines = [c for c in own if (gpu and "gpu:0" in c["name"]) or BASELINE.search(c["name"])]
        for c in own:
            if c in baselines:
                continue
            b = gpu_baseline(c, own) if gpu else choose_baseline(c, baselines)
            lines.append(f"| {program} | `{c['name']}` | {fmt_time(c['us'])} | "
                         f"{'`' + b['name'] + '`' if b else '-'} | {fmt_time(b['us'] if b else None)} | "
                         f"{fmt_ratio(c['us'], b['us'] if b else None)} |")

    # Peers on the same job: 1920 x 1080 rectilinear view from a square fisheye.
    ffmpeg = shutil.which("ffmpeg")
    v360 = {}
    if ffmpeg and not args.no_peers:
        for size in (2048, 2880):
            for interp in ("near", "line"):
                log(f"report: timing v360 ({size}, {interp})")
                v360[(size, interp)] = measure_v360(ffmpeg, size, interp, args.cpus)
    rows = []
    for size in (2048, 2880):
        for bilinear in (0, 1):
            for fmt in (0, 3):
                quality = 5 if bilinear else 4
                ours = find(cases, r"pipeline",
                            rf"^BM_Frame/source:{size}/format:{fmt}/layout:0/quality:{quality}/oblique:1$")
                cv = find(cases, r"opencv", rf"BM_OpenCVRemap/source:{size}/bilinear:{bilinear}/format:{fmt}$")
                ff = v360.get((size, "line" if bilinear else "near"), (None, None))[0]
                rows.append((f"frame, single view, {size}, {'bilinear' if bilinear else 'nearest'}, "
                             f"{'NV12' if fmt == 3 else 'planar'}", ours, cv, ff))
        ours_build = find(cases, r"remap_table", rf"^BM_BuildRemapTable/source:{size}/skip:1$")
        cv_build = find(cases, r"opencv", rf"BM_OpenCVTableBuild/source:{size}$")
        ff_start = v360.get((size, "near"), (None, None))[1]
        rows.append((f"table build / start-up, single view, {size}", ours_build, cv_build, ff_start))
    # The OpenCL path (the single view looks along the lens axis there).
    rows.append(("frame, single view, 2048, nearest, planar, OpenCL",
                 find(cases, r"^gpu", r"^BM_Frame/gpu:1/layout:0$"),
                 find(cases, r"opencv", r"BM_OpenCVRemap/source:2048/bilinear:0/format:0$"),
                 v360.get((2048, "near"), (None, None))[0]))
    rows.append(("table build / start-up, single view, 2048, OpenCL",
                 find(cases, r"^gpu", r"^BM_TableBuildOnly/gpu:1$"),
                 find(cases, r"opencv", r"BM_OpenCVTableBuild/source:2048$"),
                 v360.get((2048, "near"), (None, None))[1]))
    lines += ["", "Peers on the same job (one thread; ratio = ours / theirs, below 1 is faster). "
              "OpenCV: cv::remap with fixed-point maps, chroma nearest, and cv::fisheye::initUndistortRectifyMap "
              "for the table. v360: the ffmpeg program's fisheye-to-flat filter, per frame and start-up "
              "(which builds its maps), with the program's own cost measured by the null filter taken off.", "",
              "| job | ours | OpenCV | ours / OpenCV | v360 | ours / v360 |", "|---|---|---|---|---|---|"]
    for job, ours, cv, ff in rows:
        lines.append(f"| {job} | {fmt_time(ours)} | {fmt_time(cv)} | {fmt_ratio(ours, cv)} | {fmt_time(ff)} | "
                     f"{fmt_ratio(ours, ff)} |")
    lines += goals(cases)
    if ffmpeg and not args.no_peers:  # end to end: oru-dewarp against the ffmpeg program (bench/tool_speed.py)
        import tool_speed
        lines += [""] + tool_speed.report(args.jobs, args.cpus, build=not args.no_build)
    text = "\n".join(lines) + "\n"
    if args.out == "-":
        sys.stdout.write(text)
    else:
        with open(args.out, "w") as f:
            f.write(text)
        log(f"report: wrote {args.out}")


if __name__ == "__main__":
    main()
