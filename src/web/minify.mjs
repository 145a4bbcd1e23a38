// Minifies the linked page script in place: the page's own scripts and the
// WebAssembly runtime are one classic script that nothing outside names by
// its top-level names (the page is reached through window.jivex, the wasm
// through property names), so those are shortened too.
//
//   node minify.mjs jivex.js
import fs from 'node:fs';

import {minify} from 'terser';

const file = process.argv[2];
const result = await minify(fs.readFileSync(file, 'utf8'), {
    toplevel: true,
    compress: {passes: 2},
    mangle: true,
    format: {comments: false},
});
fs.writeFileSync(file, result.code);
