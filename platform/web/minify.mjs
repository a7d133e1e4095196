// Minifies a file of the site: the page's own scripts and style sheet (their
// sources stay as written in the repository) and the module's racer.js, as
// the link wrote it; scripts with terser, the style sheet with csso, both
// from tests/web's pinned npm tools (site.cmake runs it after each link).
//   node minify.mjs TOOLS_DIR SOURCE TARGET   (TARGET may be SOURCE)
// TOOLS_DIR is the node_modules folder that holds them. Exits non-zero with
// one line on stderr when the file cannot be minified; the target is then
// left as it was.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [toolsDir, source, target] = process.argv.slice(2);
if (!toolsDir || !source || !target) {
  console.error('usage: node minify.mjs TOOLS_DIR SOURCE TARGET');
  process.exit(2);
}
const load = createRequire(path.join(path.resolve(toolsDir), 'package.json'));
const text = fs.readFileSync(source, 'utf8');

async function minified() {
  if (source.endsWith('.css')) return load('csso').minify(text, { restructure: false }).css;
  // Classic scripts: their top-level names are the page's globals (racer.js's
  // Module, its imports, page.js's closures), which terser leaves as they are;
  // only the names inside functions are shortened.
  const result = await load('terser').minify(text, {
    ecma: 2020,
    compress: { passes: 2 },
    mangle: true,
    format: { comments: false },
  });
  return result.code;
}

try {
  fs.writeFileSync(target, `${await minified()}\n`);
} catch (error) {
  console.error(`minify.mjs: ${source}: ${error.message}`);
  process.exit(1);
}
