// Runs the page's component tests: each test file bundled by esbuild, then run by Node's test
// runner in a DOM made by happy-dom.
import { build } from 'esbuild';
import { readdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const files = readdirSync(join(here, 'test')).filter((name) => name.endsWith('.test.tsx') || name.endsWith('.test.ts'));
const out = mkdtempSync(join(tmpdir(), 'nerix-page-tests-'));
try {
  await build({
    entryPoints: files.map((name) => join(here, 'test', name)),
    outdir: out,
    bundle: true,
    platform: 'node',
    format: 'esm',
    target: 'node20',
    jsx: 'automatic',
    jsxImportSource: 'preact',
    outExtension: { '.js': '.mjs' },
    logLevel: 'warning',
    banner: { js: "import { createRequire } from 'module'; const require = createRequire(import.meta.url);" },
  });
  const tests = readdirSync(out).filter((name) => name.endsWith('.mjs')).map((name) => join(out, name));
  const result = spawnSync(process.execPath, ['--test', ...tests], { stdio: 'inherit' });
  process.exitCode = result.status ?? 1;
} finally {
  rmSync(out, { recursive: true, force: true });
}
