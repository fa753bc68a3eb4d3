// Builds the page into one folder: index.html, viewer.js (one minified module), viewer.css and
// manifest.json listing exactly those files. Usage: node build.mjs <source folder> <output folder>
// (run from the folder that holds node_modules: the build copies this file next to its npm install).
import { build } from 'esbuild';
import { copyFile, mkdir, readdir, rm, writeFile } from 'node:fs/promises';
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
  entryPoints: [join(source, 'src', 'viewer.js')],
  outfile: join(out, 'viewer.js'),
  bundle: true,
  nodePaths: [join(here, 'node_modules')],
  format: 'esm',
  platform: 'browser',
  target: ['chrome102'],
  minify: true,
  legalComments: 'none',
  logLevel: 'warning',
  define: { 'process.env.NODE_ENV': '"production"', global: 'globalThis' },
});
await copyFile(join(source, 'src', 'index.html'), join(out, 'index.html'));
await copyFile(join(source, 'src', 'viewer.css'), join(out, 'viewer.css'));
const files = (await readdir(out)).sort();
await writeFile(join(out, 'manifest.json'), JSON.stringify(files.filter((file) => file !== 'manifest.json')) + '\n');
console.log(`office viewer: ${files.join(', ')}`);
