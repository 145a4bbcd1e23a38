// The three browser engines the page is tested in, each from Debian's
// packages and driven by its own client, behind one small interface:
//
//   const browser = await engines.firefox({reduced_motion});
//   const page = await browser.open(url, {width, height, ratio, touch});
//   await page.eval(fn, arg); await page.press('Control+c'); await page.type('dir');
//   await page.until(fn, arg); await page.reload(); await page.close();
//   await browser.close();
//
// Chromium through Playwright (CDP), Firefox ESR through puppeteer-core over
// WebDriver BiDi, WebKitGTK through its WebDriver with selenium-webdriver, in
// an X server of the test's own. Nothing is downloaded: each client is given
// the installed browser or driver. Keys are named as Playwright names them
// ("Control+c", "Shift+Tab", "F1", "ArrowDown"). A browser launched with
// reduced_motion has every page prefer reduced motion, as its user's
// setting would; one launched with a proxy (a site server's address) sends
// it every plain HTTP request, so that a page of any host name, such as
// http://jivex.test/, is that server's: a site from another machine, which
// the browser does not count as a secure context.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const wait_timeout_ms = 30000;  // the longest reply runs for about 8 s
const as_root = process.getuid && process.getuid() === 0;

// Each engine's own path, which a setting may change.
export const browser_paths = {
    chromium: process.env.JIVEX_CHROMIUM || '/usr/bin/chromium',
    firefox: process.env.JIVEX_FIREFOX || '/usr/bin/firefox-esr',
    webkit: process.env.JIVEX_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver',
};

const until = async (check, what) => {
    const deadline = Date.now() + wait_timeout_ms;
    for (;;) {
        if (await check()) return;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
};

// --- Chromium, through Playwright. ---

// env: the browser's environment beside this process's (a sound server's, say).
async function launch_chromium({reduced_motion = false, env = {}, proxy = null} = {}) {
    const {chromium} = await import('playwright-core');
    const browser = await chromium.launch({
        executablePath: browser_paths.chromium,
        env: Object.assign({}, process.env, env),
        proxy: proxy ? {server: proxy} : undefined,
        ignoreDefaultArgs: ['--mute-audio'],  // Playwright's, which silences every page
        headless: true,
        chromiumSandbox: !as_root,  // Chromium's sandbox refuses to run as root
        args: ['--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    return {
        name: 'chromium',
        version: browser.version(),
        async open(url, {width = 1280, height = 720, ratio = 1, touch = false} = {}) {
            const context = await browser.newContext({
                viewport: {width, height}, deviceScaleFactor: ratio, isMobile: touch, hasTouch: touch,
                reducedMotion: reduced_motion ? 'reduce' : 'no-preference'});
            const page = await context.newPage();
            const errors = [];
            page.on('pageerror', (error) => errors.push(String(error)));
            await page.goto(url);
            return {
                errors,
                playwright: page,
                eval: (fn, arg) => page.evaluate(fn, arg),
                until: (fn, arg) => page.waitForFunction(fn, arg, {timeout: wait_timeout_ms, polling: 20}),
                press: (key) => page.keyboard.press(key),
                type: (text) => page.keyboard.type(text),
                click: (selector) => page.locator(selector).click(),
                tap: (selector) => page.locator(selector).tap(),
                reload: () => page.reload(),
                screenshot: (selector, file) => page.locator(selector).screenshot({path: file}),
                busy_ms: async () => {
                    const cdp = page.cdp || (page.cdp = await context.newCDPSession(page));
                    await cdp.send('Performance.enable');
                    const {metrics} = await cdp.send('Performance.getMetrics');
                    return 1000 * metrics.find((m) => m.name === 'TaskDuration').value;
                },
                close: () => context.close(),
            };
        },
        close: () => browser.close(),
    };
}

// --- Firefox ESR, through puppeteer-core over WebDriver BiDi. ---

async function launch_firefox({reduced_motion = false, proxy = null} = {}) {
    const {default: puppeteer} = await import('puppeteer-core');
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'jivex-firefox-'));
    const prefs = reduced_motion ? {'ui.prefersReducedMotion': 1} : {};
    if (proxy) {
        const {hostname, port} = new URL(proxy);
        Object.assign(prefs, {'network.proxy.type': 1, 'network.proxy.http': hostname,
                              'network.proxy.http_port': Number(port)});
    }
    const browser = await puppeteer.launch({
        browser: 'firefox', protocol: 'webDriverBiDi', executablePath: browser_paths.firefox,
        headless: true, userDataDir: profile, extraPrefsFirefox: prefs,
    });
    const version = await browser.version();
    return {
        name: 'firefox',
        version,
        async open(url, {width = 1280, height = 720, ratio = 1} = {}) {
            const page = await browser.newPage();
            const errors = [];
            page.on('pageerror', (error) => errors.push(String(error)));
            await page.setViewport({width, height, deviceScaleFactor: ratio});
            await page.goto(url);
            return {
                errors,
                eval: (fn, arg) => page.evaluate(fn, arg),
                until: (fn, arg) => page.waitForFunction(fn, {timeout: wait_timeout_ms, polling: 20}, arg),
                press: (key) => press_with(page.keyboard, key),
                type: (text) => page.keyboard.type(text),
                click: (selector) => page.click(selector),
                reload: () => page.reload(),
                screenshot: (selector, file) => page.$(selector).then((e) => e.screenshot({path: file})),
                close: () => page.close(),
            };
        },
        async close() {
            await browser.close();
            fs.rmSync(profile, {recursive: true, force: true});
        },
    };
}

async function press_with(keyboard, key) {
    const parts = key.split('+');
    const last = parts.pop() || '+';
    for (const m of parts) await keyboard.down(m);
    await keyboard.press(last);
    for (const m of parts.reverse()) await keyboard.up(m);
}

// --- WebKitGTK, through its WebDriver with selenium-webdriver, under Xvfb. ---

// A port the kernel hands out, free when asked.
const free_port = () => new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
        const {port} = server.address();
        server.close(() => resolve(port));
    });
});

// An X server of our own on a display number it picks itself.
async function start_xvfb() {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
                       {stdio: ['ignore', 'ignore', 'pipe', 'pipe']});
    const display = await new Promise((resolve, reject) => {
        let text = '';
        xvfb.once('exit', (code) => reject(new Error(`Xvfb ended (${code})`)));
        xvfb.stdio[3].on('data', (data) => {
            text += data;
            if (text.includes('\n')) resolve(`:${text.trim()}`);
        });
    });
    return {display, stop: () => xvfb.kill()};
}

// A child process ended: asked to, and told to if it does not within a while.
async function end_process(child) {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill();
    const late = setTimeout(() => child.kill('SIGKILL'), 5000);
    await ended;
    clearTimeout(late);
}

// One session, one window, for every case: a session a case would start
// WebKit's browser process anew each time.
async function launch_webkit({reduced_motion = false, proxy = null} = {}) {
    const {Builder, Key} = await import('selenium-webdriver');
    const xvfb = await start_xvfb();
    const port = await free_port();
    const env = Object.assign({}, process.env, {DISPLAY: xvfb.display});
    // WebKitGTK prefers reduced motion where GTK's animations are off: a
    // settings file of this session's own says so.
    let config = null;
    if (reduced_motion) {
        config = fs.mkdtempSync(path.join(os.tmpdir(), 'jivex-gtk-'));
        fs.mkdirSync(path.join(config, 'gtk-3.0'));
        fs.writeFileSync(path.join(config, 'gtk-3.0', 'settings.ini'),
                         '[Settings]\ngtk-enable-animations=false\n');
        env.XDG_CONFIG_HOME = config;
    }
    const driver_process = spawn(browser_paths.webkit, [`--port=${port}`, '--host=127.0.0.1'],
                                 {env, stdio: 'ignore'});
    const stop = async () => {
        await end_process(driver_process);
        xvfb.stop();
        if (config) fs.rmSync(config, {recursive: true, force: true});
    };
    let driver;
    try {
        await until(async () => {  // until the driver listens
            try {
                const capabilities = {browserName: 'MiniBrowser'};
                if (proxy) capabilities.proxy = {proxyType: 'manual', httpProxy: new URL(proxy).host};
                driver = await new Builder().usingServer(`http://127.0.0.1:${port}`)
                    .withCapabilities(capabilities).build();
                return true;
            } catch {
                return false;
            }
        }, 'the WebKit driver');
    } catch (error) {
        await stop();
        throw error;
    }
    const version = (await driver.getCapabilities()).get('browserVersion');
    const keys = {
        Enter: Key.ENTER, Escape: Key.ESCAPE, Backspace: Key.BACK_SPACE, Tab: Key.TAB,
        Delete: Key.DELETE, Insert: Key.INSERT, Home: Key.HOME, End: Key.END,
        PageUp: Key.PAGE_UP, PageDown: Key.PAGE_DOWN, ArrowUp: Key.ARROW_UP,
        ArrowDown: Key.ARROW_DOWN, ArrowLeft: Key.ARROW_LEFT, ArrowRight: Key.ARROW_RIGHT,
        Control: Key.CONTROL, Shift: Key.SHIFT, Alt: Key.ALT,
    };
    for (let n = 1; n <= 12; ++n) keys[`F${n}`] = Key[`F${n}`];
    const script = (fn) => `return (${fn}).apply(null, arguments)`;
    const run = (fn, arg) => driver.executeScript(script(fn), arg);
    return {
        name: 'webkit',
        version,
        async open(url, {width = 1280, height = 720} = {}) {
            // The window's size, so that its inside is the size asked for.
            await driver.manage().window().setRect({width, height});
            const [inner_w, inner_h] = await run(() => [innerWidth, innerHeight]);
            await driver.manage().window().setRect({width: 2 * width - inner_w,
                                                    height: 2 * height - inner_h});
            await driver.get(url);
            const press = async (key) => {
                const parts = key.split('+');
                const last = parts.pop() || '+';
                let actions = driver.actions();
                for (const m of parts) actions = actions.keyDown(keys[m]);
                actions = actions.sendKeys(keys[last] || last);
                for (const m of parts.reverse()) actions = actions.keyUp(keys[m]);
                await actions.perform();
            };
            return {
                errors: [],
                eval: run,
                // A script that meets a page being replaced is tried again.
                until: (fn, arg) => until(() => run(fn, arg).catch(() => false), String(fn)),
                press,
                type: (text) => driver.actions().sendKeys(text).perform(),
                click: async (selector) => (await driver.findElement({css: selector})).click(),
                reload: () => driver.navigate().refresh(),
                close: () => driver.get('about:blank'),
            };
        },
        async close() {
            await Promise.race([driver.quit().catch(() => {}),
                                new Promise((resolve) => setTimeout(resolve, 10000))]);
            await stop();
        },
    };
}

export const engines = {chromium: launch_chromium, firefox: launch_firefox, webkit: launch_webkit};

// Whether an engine is installed here; else why it is not run.
export function missing(name) {
    if (name === 'webkit' && !fs.existsSync('/usr/bin/Xvfb')) return 'no Xvfb';
    return fs.existsSync(browser_paths[name]) ? null : `no ${browser_paths[name]}`;
}
