// The built web folder served on 127.0.0.1 as any static server would:
// shared by the browser test and the measurements; a browser given the
// server as its proxy gets the same files at any host's address. The
// server can be stopped and started again on the same address (the same
// origin, so the page's service worker stays the one registered), from
// another folder.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const site = process.env.JIVEX_SITE || path.resolve(here, '../../build-web/site');

const content_types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript',
    '.css': 'text/css',
    '.wasm': 'application/wasm',
    '.webmanifest': 'application/manifest+json',
    '.png': 'image/png',
};

// Serves `folder` (the built site unless given), every file with the
// Cache-Control header given (many static servers let browsers keep files
// for a while); resolves to {url, folder, stop(), start(folder)}: stop()
// closes the server and every connection to it, start() listens on the same
// port again.
export async function serve_site(folder = site, {cache_control = 'no-cache'} = {}) {
    const connections = new Set();
    const served = {folder, url: null, server: null};
    const handle = (request, response) => {
        const name = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
        const file = path.join(served.folder, name === '/' ? 'index.html' : name);
        if (!file.startsWith(served.folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, {
            'Content-Type': content_types[path.extname(file)] || 'application/octet-stream',
            'Cache-Control': cache_control,
        });
        fs.createReadStream(file).pipe(response);
    };
    const listen = (port) => new Promise((resolve, reject) => {
        const server = http.createServer(handle);
        server.on('connection', (socket) => {
            connections.add(socket);
            socket.on('close', () => connections.delete(socket));
        });
        server.once('error', reject);
        server.listen(port, '127.0.0.1', () => resolve(server));
    });
    served.server = await listen(0);
    const port = served.server.address().port;
    served.url = `http://127.0.0.1:${port}/`;
    served.stop = () => new Promise((resolve) => {
        if (!served.server) return resolve();
        served.server.close(() => resolve());
        for (const socket of connections) socket.destroy();
        served.server = null;
    });
    served.start = async (new_folder = served.folder) => {
        served.folder = new_folder;
        if (!served.server) served.server = await listen(port);
    };
    served.close = served.stop;
    return served;
}
