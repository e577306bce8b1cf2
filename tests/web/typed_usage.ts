// A page's use of the package as TypeScript sees it: compiled by tsc
// against the package's declarations (strict), then run against the built
// package, so that the declarations and the code agree. typeErrors holds
// uses that must stay errors, each under an expect-error marker:
// declarations that grew too loose (a name that resolves to any, a missing
// overload) make one compile, and tsc then fails on the unused marker.
import { Dewarper, DewarpedFrame, Layout, ViewAngles, frameBytes, load, simdSupported } from 'orufisheye';

function check(condition: boolean, what: string): void {
  if (!condition) throw new Error(`typed usage: ${what}`);
}

// A bright disc on black, RGBA.
function disc(width: number, height: number): Uint8Array {
  const data = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const inside = Math.hypot(x + 0.5 - width / 2, y + 0.5 - height / 2) < height * 0.45;
      const v = inside ? 128 + ((x * 7 + y * 3) % 100) : 0;
      data.set([v, 255 - v, v >> 1, 255], 4 * (y * width + x));
    }
  }
  return data;
}

async function main(): Promise<void> {
  const [width, height] = [64, 48];
  const simd: boolean = simdSupported();
  const module = await load({ simd });
  const d = new Dewarper(module, { layout: 'single', mount: 'ceiling', quality: 2 });
  try {
    const layout: Layout = d.layout;
    check(layout === 'single', `layout ${layout}`);
    const frame = disc(width, height);
    const out: DewarpedFrame = d.process(frame, { width, height, format: 'rgba', size: [32, 24] });
    check(out.width === 32 && out.height === 24 && out.format === 'rgba', `output ${out.width} x ${out.height} ${out.format}`);
    check(out.data.length === frameBytes(32, 24, 'rgba'), `output bytes ${out.data.length}`);
    check(out.data.some((v: number) => v !== 0), 'a blank output');

    const buffer: Uint8Array = d.frameBuffer(width, height, 'rgba');
    buffer.set(frame);
    const again = d.process({ data: buffer, width, height, format: 'rgba' }, { size: [32, 24] });
    check(again.data.length === 32 * 24 * 4, 'a frame from the module memory');

    check(d.setView(1, 30, -40, 2), 'setView refused');
    const angles: ViewAngles = d.getView(1);
    check(Math.abs(angles.pan - 30) < 1e-3 && Math.abs(angles.zoom - 2) < 1e-3, JSON.stringify(angles));
    d.process(frame, { width, height, size: [32, 24] });
    const point: [number, number] | null = d.viewToFisheye(16, 12, 1);
    check(point !== null && point[0] > 0 && point[0] < width, `viewToFisheye ${JSON.stringify(point)}`);
    const view: number | null = d.viewAt(16, 12, { size: [32, 24] });
    check(view === 1, `viewAt ${view}`);
    const ellipse = d.detectEllipse(frame, { width, height });
    check(ellipse.centerX > 0.4 && ellipse.centerX < 0.6, `ellipse ${JSON.stringify(ellipse)}`);

  } finally {
    d.close();
  }
}

// Never called: uses that must not compile.
export function typeErrors(d: Dewarper, out: DewarpedFrame, frame: Uint8Array): void {
  // @ts-expect-error: no such layout
  d.layout = 'triple';
  // @ts-expect-error: angles are numbers
  d.setView(1, 'left', 0, 1);
  // @ts-expect-error: a typed array's frame comes back at once, not as a promise
  d.process(frame, { width: 64, height: 48 }).then(() => undefined);
  // @ts-expect-error: the output's bytes are a Uint8Array
  const text: string = out.data;
  void text;
}

main().catch((error: unknown) => {
  console.error(error);
  process.exitCode = 1;
});

declare const process: { exitCode?: number };
