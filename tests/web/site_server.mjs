// The built web folder served on 127.0.0.1 as any static server would, and
// headless Chromium to open it: shared by the browser test and the
// measurements.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {chromium} from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const site = process.env.JIVEX_SITE || path.resolve(here, '../../build-web/site');
const browser_path = process.env.JIVEX_CHROMIUM || '/usr/bin/chromium';

const content_types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript',
    '.css': 'text/css',
    '.wasm': 'application/wasm',
};

// Serves `site`; resolves to {url, close}.
export async function serve_site() {
    const server = http.createServer((request, response) => {
        const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
        const file = path.join(site, name === '/' ? 'index.html' : name);
        if (!file.startsWith(site) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, {
            'Content-Type': content_types[path.extname(file)] || 'application/octet-stream',
            'Cache-Control': 'no-store',
        });
        fs.createReadStream(file).pipe(response);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((resolve) => server.close(resolve)),
    };
}

export function launch_browser() {
    const as_root = process.getuid && process.getuid() === 0;
    return chromium.launch({
        executablePath: browser_path,
        headless: true,
        chromiumSandbox: !as_root,  // Chromium's sandbox refuses to run as root
        args: ['--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
}
