// Bundles the page's scripts (ES modules: page.js and what it imports) and
// the program's runtime that emscripten made (imported as 'jivex-runtime')
// into the one script the page loads, minified; and the speaker's worklet,
// a script the audio thread loads on its own. Rollup joins the modules in
// one function's scope, each module's names its own, so that the script
// sets no globals; terser then shortens every name (the page is reached
// through window.jivex, the wasm through property names, the worklet
// through the name it registers). A classic script, not a module: Chromium
// starts a module some 2 ms later.
//
//   node bundle.mjs page/page.js OUT.js RUNTIME.mjs
//   node bundle.mjs speaker_worklet.js OUT.js
import fs from 'node:fs';

import {rollup} from '@rollup/wasm-node';
import {minify} from 'terser';

const [entry, output, runtime] = process.argv.slice(2);
const bundle = await rollup({
    input: entry,
    plugins: [{name: 'jivex-runtime', resolveId: (id) => (id === 'jivex-runtime' ? runtime : null)}],
});
const {output: [chunk]} = await bundle.generate({format: 'iife'});
const result = await minify(chunk.code, {
    compress: {passes: 2},
    mangle: true,
    format: {comments: false},
});
fs.writeFileSync(output, result.code);
