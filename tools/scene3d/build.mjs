// Builds the renderer into one minified ES module: <output folder>/renderer.js. Usage: node build.mjs
// <source folder> <output folder> (run from the folder that holds node_modules: the build copies this
// file next to its npm install).
import { build } from 'esbuild';
import { mkdir, rm } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const source = process.argv[2];
const out = process.argv[3];
if (!source || !out) {
  console.error('usage: node build.mjs <source folder> <output folder>');
  process.exit(2);
}

await rm(out, { recursive: true, force: true });
await mkdir(out, { recursive: true });
await build({
  entryPoints: [join(source, 'src', 'renderer.js')],
  outfile: join(out, 'renderer.js'),
  bundle: true,
  nodePaths: [join(here, 'node_modules')],
  format: 'esm',
  platform: 'browser',
  target: ['chrome102'],
  minify: true,
  legalComments: 'none',
  logLevel: 'warning',
});
console.log('scene3d: renderer.js');
