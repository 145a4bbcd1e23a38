// Stamps the service worker of a built site folder with the names of the
// folder's other files and a digest of their contents, so that the worker
// changes whenever the site does.
//
//   node stamp_worker.mjs SITE_FOLDER [WORKER_TEMPLATE]
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

export const worker_name = 'service-worker.js';

export function stamp_worker(folder, template = path.join(folder, worker_name)) {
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
    fs.writeFileSync(path.join(folder, worker_name), script);
    return version;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) stamp_worker(process.argv[2], process.argv[3]);
