// Stamps the service worker of a built site folder with the names of the
// folder's other files and a digest of their contents, so that the worker
// changes whenever the site does, and minifies it.
//
//   node stamp_worker.mjs SITE_FOLDER
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {minify} from 'terser';

export const worker_name = 'service-worker.js';
const template = fileURLToPath(new URL(worker_name, import.meta.url));

export async function stamp_worker(folder) {
    const names = fs.readdirSync(folder).filter((name) => name !== worker_name).sort();
    const digest = crypto.createHash('sha256');
    for (const name of names) {
        digest.update(`${name}\0`);
        digest.update(fs.readFileSync(path.join(folder, name)));
    }
    const version = digest.digest('hex').slice(0, 16);
    const script = fs.readFileSync(template, 'utf8')
        .replace(/^const site_version = .*;$/m, `const site_version = '${version}';`)
        .replace(/^const site_files = .*;$/m, `const site_files = ${JSON.stringify(names)};`);
    const {code} = await minify(script, {toplevel: true, compress: {passes: 2}, mangle: true});
    fs.writeFileSync(path.join(folder, worker_name), code);
    return version;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await stamp_worker(process.argv[2]);
