// Page-test rig: a tiny static server over Resources/ on 127.0.0.1, Debian's
// Chromium driven by playwright-core, and a stand-in for JUCE's native backend
// that records every event the page emits.
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');
export const resourcesDir = path.join(repoRoot, 'Resources');
export const artifactsDir = path.join(here, 'artifacts');

const mimeTypes = {
  '.html': 'text/html', '.js': 'text/javascript', '.json': 'application/json',
  '.woff2': 'font/woff2', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml',
};

// Served as the plug-in serves them: Resources/ at its own paths, "/" as the
// page, and the fonts from the npm packages under the paths package.json names.
export const fontSources = Object.fromEntries(
  Object.entries(JSON.parse(fs.readFileSync(path.join(repoRoot, 'package.json'), 'utf8')).pageFonts)
    .map(([served, file]) => ['/' + served, path.join('node_modules', file)]));

/** Starts the static server; `overrides` maps URL paths to strings or null (404). */
export async function startServer(overrides = {}) {
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (Object.prototype.hasOwnProperty.call(overrides, urlPath)) {
      const body = overrides[urlPath];
      if (body === null) { res.writeHead(404); res.end(); return; }
      res.writeHead(200, { 'Content-Type': mimeTypes[path.extname(urlPath)] || 'text/plain' });
      res.end(body);
      return;
    }
    let file;
    if (urlPath === '/' || urlPath === '') file = path.join(resourcesDir, 'index.html');
    else if (fontSources[urlPath]) file = path.join(repoRoot, fontSources[urlPath]);
    else file = path.join(resourcesDir, urlPath.replace(/^\/+/, ''));
    if (!file.startsWith(repoRoot) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404); res.end(); return;
    }
    res.writeHead(200, { 'Content-Type': mimeTypes[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}

export const chromiumArgs = [
  '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

export async function launchBrowser() {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    args: chromiumArgs,
    headless: true,
    viewport: { width: 1100, height: 510 },
    // The browser's own files (crash reports, settings) go with its profile,
    // even when a test file is run by hand outside `make test`.
    env: {
      ...process.env,
      HOME: userDataDir,
      XDG_CONFIG_HOME: path.join(userDataDir, 'config'),
      XDG_CACHE_HOME: path.join(userDataDir, 'cache'),
      XDG_DATA_HOME: path.join(userDataDir, 'data'),
    },
  });
  return {
    context,
    async close() {
      try { await context.close(); } finally { fs.rmSync(userDataDir, { recursive: true, force: true }); }
    },
  };
}

// Installed before any page script: records emitted events in window.__events
// and lets tests push native events with window.__nativeEmit(id, payload).
export const backendStandIn = `
(() => {
  const listeners = new Map();
  window.__events = [];
  window.__JUCE__ = {
    initialisationData: { __juce__platform: ['linux'], __juce__functions: [], __juce__registeredGlobalEventIds: [] },
    backend: {
      emitEvent(eventId, payload) { window.__events.push({ id: eventId, payload: JSON.parse(JSON.stringify(payload ?? null)), t: performance.now() }); },
      addEventListener(eventId, fn) {
        if (!listeners.has(eventId)) listeners.set(eventId, new Set());
        listeners.get(eventId).add(fn);
        return [eventId, fn];
      },
      removeEventListener([eventId, fn]) { listeners.get(eventId)?.delete(fn); },
      emitByBackend(eventId, payload) { for (const fn of listeners.get(eventId) ?? []) fn(JSON.parse(payload)); },
    },
  };
  window.__nativeEmit = (id, payload) => window.__JUCE__.backend.emitByBackend(id, JSON.stringify(payload));
})();
`;

/**
 * Opens the panel page. Options: withBackend (default true) installs the
 * recording stand-in; overrides are passed to the server; init runs before load.
 * Returns { page, events(), clearEvents(), close() }.
 */
export async function openPanel({ withBackend = true, overrides = {}, path: pagePath = '/', init } = {}) {
  const server = await startServer(overrides);
  let browser;
  try {
    browser = await launchBrowser();
    const page = browser.context.pages()[0] ?? await browser.context.newPage();
    const consoleErrors = [];
    page.on('pageerror', (e) => consoleErrors.push(String(e)));
    if (withBackend) await page.addInitScript(backendStandIn);
    if (init) await page.addInitScript(init);
    await page.goto(server.url + pagePath, { waitUntil: 'load' });
    return {
      page,
      server,
      consoleErrors,
      events: () => page.evaluate(() => (window.__events ?? []).map(({ id, payload }) => ({ id, payload }))),
      clearEvents: () => page.evaluate(() => { window.__events = []; }),
      async screenshot(name) {
        fs.mkdirSync(artifactsDir, { recursive: true });
        const file = path.join(artifactsDir, name);
        await page.screenshot({ path: file });
        return file;
      },
      async close() {
        try { await browser.close(); } finally { await server.close(); }
      },
    };
  } catch (e) {
    if (browser) await browser.close().catch(() => {});
    await server.close();
    throw e;
  }
}
