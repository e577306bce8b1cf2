#include "help_text.h"

const char kHelpText[] = R"(NAME
    oru-dewarp - turn fisheye video and pictures into flat views with OruFishEye

SYNOPSIS
    oru-dewarp [OPTIONS] INPUT OUTPUT
    oru-dewarp [OPTIONS] --sample OUTPUT
    oru-dewarp --demo DIR
    oru-dewarp --list-devices

DESCRIPTION
    Reads every frame of INPUT with FFmpeg's libraries, hands it to the
    OruFishEye library (libOruFishEye.so, loaded at run time as any host
    loads it) and writes the dewarped frames to OUTPUT.

    INPUT is anything FFmpeg can open: a video file (.mp4, .mkv, ...), a
    single picture (.png, .jpg), an image sequence (frame_%04d.png), a
    stream (rtsp://..., http://...), or - for y4m on standard input.
    Frames in other pixel formats are converted to planar YUV 4:2:0 (or
    NV12, see --format) with libswscale.

    OUTPUT decides what is written, by its name:
      name.mp4, name.mkv, ...  a video file: H.264 when FFmpeg has an
                               encoder for it, otherwise FFV1 (lossless,
                               needs .mkv); see --codec
      name.png                 one picture (the first frame of the range)
      name_%04d.png            one numbered picture per frame, from 1
      name.y4m                 raw YUV4MPEG2
      -                        raw YUV4MPEG2 on standard output
    The output is written under a temporary name in the same folder and
    renamed when complete; a failed or interrupted run leaves nothing under
    the output name.

    Without options the tool dewarps a ceiling camera into the dual
    panorama (the whole circle as two stacked bands), with bilinear
    sampling, finding the lens circle in the first frame by itself.

LAYOUT AND VIEWS
    -l, --layout single|quad|dual
        single: one view filling the output; quad: four views in a 2 x 2
        grid (view 1 top left, 2 top right, 3 bottom left, 4 bottom right);
        dual: the lens circle as two stacked 180-degree panorama bands.
        Default: dual.
    -m, --mount ceiling|floor|wall
        How the camera is mounted: ceiling (lens looking down), floor (lens
        looking up), wall (lens axis horizontal). Default: ceiling.
    -p, --projection rectilinear|equirectangular|mercator|miller|panini
        Projection of the views (or 1 to 5). Default: rectilinear for the
        single and quad layouts, Panini for dual (which keeps Panini when
        rectilinear is asked for).
    --view N:PAN,TILT,ZOOM
        Angles of view N (1 to 4) in degrees, as the library takes them.
        Ceiling and floor: PAN turns about the lens axis (full circle; pan 0
        of a ceiling view looks towards the top of the fisheye picture, of a
        floor view towards its bottom; a growing pan turns a ceiling view to
        the left, a floor view to the right), TILT leans away from the axis
        (ceiling: 0 or below, floor: 0 or above). Wall: PAN is horizontal,
        positive to the left; TILT vertical, positive downwards. The view's
        field of view is 90 - ZOOM degrees. The library clamps the angles to
        what the lens can show. In the dual layout only PAN of view 1
        counts: it turns the panorama.
        Defaults: single: towards the top of the fisheye picture, 45 degrees
        from the axis (wall: straight ahead); quad: the same and then a
        quarter turn to the right for each next view (ceiling: pans 0, -90,
        -180, -270; floor: 180, 270, 0, 90), wall: up-left, up-right,
        down-left, down-right (pan 40 or -40, tilt -20 or 20); dual: pan 0.
        ZOOM defaults to 1.
    --pan DEG, --tilt DEG, --zoom DEG
        The same for view 1.
    --fov DEG
        Field of view of the fisheye lens, 1 to 359. Default: 180.

QUALITY AND PROCESSING
    -q, --quality 0..5
        0: full table first, coarse tables while a view moves, refined when
        it rests; 1 to 4: tables built at every 4th, 3rd, 2nd, every pixel,
        nearest sampling; 5: every pixel, bilinear luma. Default: 5.
    --opencl on|off
        Use an OpenCL device when one works (on, the library's default) or
        the processor only (off). Results are the same.
    --device LABEL|INDEX
        The OpenCL device, by its label or index from --list-devices.
    --list-devices
        Print the OpenCL devices the library sees, by index, and exit.
    --format auto|yuv420|nv12
        Pixel format handed to the library. auto: NV12 when the decoder
        gives NV12, else planar YUV 4:2:0.

CALIBRATION (where the lens circle lies in the frame)
    Without these options the library detects the lens ellipse in the
    first frame. Give it once with --circle (or --ellipse) and keep it with
    --save-calibration for --calibration-file later. An "OruFishEye.ini" file in the current folder is read by
    the library too and then overrides --calibration.
    --calibration TEXT
        A calibration text, e.g. "FOV=180; EllipseCenterX=0.5;
        EllipseCenterY=0.5; EllipseHorizontalRadius=0.3;
        EllipseVerticalRadius=0.4; EllipseRotateAngle=0;" (centre and radii
        as fractions of the frame width and height, angle in radians).
    --calibration-file FILE
        The same entries from a file (as written by --save-calibration).
    --ellipse CX,CY,RX,RY[,ANGLE]
        The ellipse as five numbers, fractions of width and height.
    --circle X,Y,R
        The lens circle in pixels of the frame: centre X, Y and radius R,
        as measured in any picture viewer on the first frame. Use it when
        the detection misses the lens: it takes the two farthest edge points
        within a ring around the frame's centre, so a lens whose rim is dark
        (a black horizon, vignetting) or a bright surround gives a circle
        that is too small or off centre. Check with --print-calibration.
    --save-calibration FILE
        After the first frame, write the calibration in force (detected or
        given) to FILE.
    --print-calibration
        After the first frame, print the calibration text on standard error.

FRAMES AND SIZE
    -s, --size WxH
        Output size, even numbers. Default: 16:9 at the input's height, at
        most 1920x1080 (multiples of 4).
    --start N
        Skip the first N frames (counted from 0).
    -n, --frames N
        Dewarp at most N frames.
    -c, --codec NAME
        Video encoder by FFmpeg's name (libx264, ffv1, ...).
    --crf N
        Quality of the H.264 encoder, 0 to 51 (lower is better). Default: 18.
    --no-overwrite
        Refuse to replace an existing output file.

SAMPLE AND DEMO
    --sample
        Use the built-in sample as INPUT: a synthetic 180-degree fisheye
        picture, rendered by the tool for the --mount given, of a scene with
        a numbered grid, a red horizon and the letters N, E, S, W on the
        walls. A mirrored or turned view shows at once.
    --write-sample FILE
        Write the sample fisheye picture itself (.png, .y4m, video).
    --demo DIR
        Render the sample for the ceiling, wall and floor mounts and dewarp
        it into every layout and projection, as PNG pictures in DIR
        (created when missing); prints the list of files.

OTHER
    --library PATH
        libOruFishEye.so to load (a file or its folder). Default: beside
        the executable, in ../lib beside it, or in the build's lib folder.
    --quiet       Only errors.
    -v, --verbose FFmpeg's own warnings and errors too.
    --no-progress No progress line (it is shown only on a terminal anyway).
    -h, --help    This text.
    --version     The tool's version.

PROGRESS AND SUMMARY
    On a terminal, standard error shows the frames done and expected, the
    frame rate and the time left. At the end one line gives the frames, the
    mean and worst time per frame inside the library, and the first frame's
    time (lens detection and table builds). The library does not report
    table builds through its interface, so they are not counted. The
    library's own diagnostic lines ("[OruFishEye] ...") also go to standard
    error.

EXAMPLES
    Dewarp a ceiling camera recording into the dual panorama:
        oru-dewarp hall.mp4 hall-panorama.mp4
    Four views of a floor camera, 1920x1080, lossless:
        oru-dewarp -m floor -l quad -s 1920x1080 -c ffv1 in.mkv quad.mkv
    One view turned 90 degrees and tilted 40 degrees, Panini projection:
        oru-dewarp -l single --view 1:90,-40,10 -p panini in.mp4 view.mp4
    Every frame as a picture, from frame 100, 50 frames:
        oru-dewarp --start 100 -n 50 in.mp4 'frames/view_%04d.png'
    A still picture:
        oru-dewarp -l quad fisheye.jpg views.png
    From an RTSP camera, 300 frames:
        oru-dewarp -n 300 rtsp://camera.local/stream1 clip.mp4
    Piping from and to the ffmpeg program (y4m on both sides):
        ffmpeg -i in.mov -f yuv4mpegpipe - | oru-dewarp - - | ffmpeg -i - -c:v libx264 out.mp4
    Give the lens circle in pixels and keep it as a calibration file:
        oru-dewarp -m floor --circle 1136,852,754 --save-calibration lens.txt canopy.jpg view.png
    Detect the lens once, keep the result, use it again:
        oru-dewarp --save-calibration lens.txt -n 1 in.mp4 first.png
        oru-dewarp --calibration-file lens.txt in.mp4 out.mp4
    The built-in sample and the demo:
        oru-dewarp --sample -l quad sample-quad.png
        oru-dewarp --demo demo-output

EXIT STATUS
    0 success; 1 the input, the output or the library failed; 2 a bad
    command line. Messages name the problem and how to fix it.
)";
