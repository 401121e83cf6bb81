import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPanel, startServer } from './harness.mjs';

test('the panel page loads with its title, and the rig records emitted events', async () => {
  const panel = await openPanel();
  try {
    const title = await panel.page.title();
    assert.match(title, /Ostrel Wendle/i);
    await panel.page.evaluate(() => window.__JUCE__.backend.emitEvent('probe', { a: 1 }));
    const events = await panel.events();
    assert.deepEqual(events.at(-1), { id: 'probe', payload: { a: 1 } });
    assert.deepEqual(panel.consoleErrors, []);
  } finally {
    await panel.close();
  }
});

test('the static server serves fonts under their plug-in names and 404s unknown paths', async () => {
  const server = await startServer();
  try {
    const font = await fetch(server.url + '/fonts/Oswald-Variable.woff2');
    assert.equal(font.status, 200);
    const bytes = new Uint8Array(await font.arrayBuffer());
    assert.equal(String.fromCharCode(...bytes.slice(0, 4)), 'wOF2');
    assert.equal((await fetch(server.url + '/no/such/file.js')).status, 404);
  } finally {
    await server.close();
  }
});
