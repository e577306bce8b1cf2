// The package as it is handed out: its TypeScript declarations compiled by
// tsc against a typed page (typed_usage.ts) whose output then runs against
// the package, and `npm pack` of the package folder making an archive of
// exactly the package's files that works on its own once unpacked.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { moduleNames, packageDir, syntheticFisheye } from './fixtures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// Debian's node-typescript (scripts/install-deps.sh).
const tsc = process.env.ORU_TSC || 'tsc';

function temporaryFolder(t, name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `oru-${name}-`));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function run(command, args, options = {}) {
  try {
    return execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], ...options });
  } catch (error) {
    assert.fail(`${command} ${args.join(' ')} failed (${error.status ?? error.code}):\n${error.stdout ?? ''}${error.stderr ?? ''}`);
  }
}

test('the declarations type a page strictly and agree with the package at run time', (t) => {
  const work = temporaryFolder(t, 'typed');
  // The page imports 'orufisheye' as an installed package.
  fs.mkdirSync(path.join(work, 'node_modules'));
  fs.symlinkSync(path.resolve(packageDir), path.join(work, 'node_modules', 'orufisheye'), 'dir');
  fs.copyFileSync(path.join(here, 'typed_usage.ts'), path.join(work, 'typed_usage.ts'));
  run(tsc, ['--strict', '--noUnusedLocals', '--target', 'es2020', '--module', 'es2020', '--moduleResolution', 'node',
    '--lib', 'es2020,dom', '--outDir', path.join(work, 'out'), path.join(work, 'typed_usage.ts')], { cwd: work });
  fs.writeFileSync(path.join(work, 'out', 'package.json'), '{"type": "module"}\n');
  fs.symlinkSync(path.join(work, 'node_modules'), path.join(work, 'out', 'node_modules'), 'dir');
  run(process.execPath, ['--no-experimental-fetch', path.join(work, 'out', 'typed_usage.js')], { cwd: work });
});

test('npm pack makes an archive of the package files that works unpacked', async (t) => {
  const work = temporaryFolder(t, 'pack');
  const env = { ...process.env, npm_config_cache: path.join(work, 'npm-cache'), npm_config_update_notifier: 'false',
    npm_config_fund: 'false', npm_config_audit: 'false' };
  const [report] = JSON.parse(run('npm', ['pack', '--json', '--pack-destination', work], { cwd: packageDir, env }));
  const expected = ['README.md', 'orufisheye.d.ts', 'orufisheye.mjs', 'package.json',
    ...moduleNames.flatMap((name) => [`${name}.mjs`, `${name}.wasm`])].sort();
  assert.deepEqual(report.files.map((f) => f.path).sort(), expected);

  const unpacked = path.join(work, 'unpacked');
  fs.mkdirSync(unpacked);
  run('tar', ['-xzf', path.join(work, report.filename), '-C', unpacked]);
  const root = path.join(unpacked, 'package');
  const manifest = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  for (const entry of [manifest.main, manifest.types, manifest.exports['.'].import, manifest.exports['.'].types]) {
    assert.ok(fs.existsSync(path.join(root, entry)), `package.json names ${entry}, which is not in the archive`);
  }
  const pkg = await import(pathToFileURL(path.join(root, manifest.exports['.'].import)).href);
  const source = syntheticFisheye(64, 48, 'rgba', 5);
  for (const name of moduleNames) {
    const simd = name.endsWith('-simd');
    const module = await pkg.load({ simd });
    assert.equal(module.oruVariant, simd ? 'simd' : 'baseline');
    const d = new pkg.Dewarper(module, { layout: 'single', quality: 2 });
    try {
      const out = d.process(source, { width: 64, height: 48, size: [32, 24] });
      assert.equal(out.data.length, 32 * 24 * 4);
      assert.ok(out.data.some((v) => v !== 20 && v !== 0), `${name}: no lens picture in the output`);
    } finally {
      d.close();
    }
  }
});
