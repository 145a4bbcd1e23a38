// Minifies a script of the page: the linked page script in place, the
// speaker's worklet into the site. Nothing outside names either by its
// top-level names (the page is reached through window.jivex, the wasm
// through property names, the worklet through the name it registers), so
// those are shortened too.
//
//   node minify.mjs jivex.js
//   node minify.mjs speaker_worklet.js site/speaker_worklet.js
import fs from 'node:fs';

import {minify} from 'terser';

const [file, output = file] = process.argv.slice(2);
const result = await minify(fs.readFileSync(file, 'utf8'), {
    toplevel: true,
    compress: {passes: 2},
    mangle: true,
    format: {comments: false},
});
fs.writeFileSync(output, result.code);
