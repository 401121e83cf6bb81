import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPanel, difference } from './panel-rig.mjs';

test('the chassis, the scope bezel and its glass painted once look like their CSS, and stay put while the scope runs', async () => {
  await withPanel(async ({ page }) => {
    // Let the noise tile arrive and repaint; freeze what moves.
    await page.waitForFunction(() => document.getElementById('chassis').classList.contains('has-static-layer')
      && document.querySelector('.scope-bezel').classList.contains('has-static-layer')
      && document.querySelector('.scope-glass').classList.contains('has-static-layer'));
    await page.waitForTimeout(300);
    await page.addStyleTag({ content: '.scope-pane canvas, #rateLed { visibility: hidden !important; }' });

    const chassis = await page.locator('#chassisLayer').evaluate((c) => [c.width, c.height, c.parentElement.id]);
    assert.deepEqual(chassis, [1100, 510, 'chassis']);
    const glass = await page.locator('#scopeGlassLayer').evaluate((c) => [c.width, c.height, c.parentElement.className]);
    assert.deepEqual(glass, [382, 182, 'scope-glass has-static-layer']);
    const bezel = await page.locator('#scopeBezelLayer').evaluate((c) => [c.width, c.height, c.parentElement.className]);
    assert.deepEqual(bezel, [400, 200, 'scope-bezel has-static-layer']);
    // The corners are cut in the layers: nothing the scope repaints sits under a rounded clip.
    const clips = await page.evaluate(() => ({
      layers: [...document.querySelectorAll('.static-layer')].map((el) => [el.id, getComputedStyle(el).borderTopLeftRadius]),
      glass: getComputedStyle(document.querySelector('.scope-glass')).overflow,
    }));
    assert.deepEqual(clips, {
      layers: [['chassisLayer', '0px'], ['scopeBezelLayer', '0px'], ['scopeGlassLayer', '0px']],
      glass: 'visible',
    });

    // A strip of bare chassis with a screw and the brand, and the whole scope.
    const areas = {
      chassis: { x: 0, y: 0, width: 520, height: 60 },
      scope: (await page.locator('.scope-bezel').boundingBox()),
    };
    const painted = {};
    for (const [name, clip] of Object.entries(areas)) painted[name] = await page.screenshot({ clip });

    // The scope's frames never touch the static layers.
    const touched = await page.evaluate(() => new Promise((resolve) => {
      const layers = ['chassisLayer', 'scopeBezelLayer', 'scopeGlassLayer'].map((id) => document.getElementById(id));
      const seen = new Set();
      for (const layer of layers) {
        const ctx = layer.getContext('2d');
        for (const m of ['fillRect', 'drawImage', 'clearRect', 'fill', 'stroke']) {
          const f = ctx[m].bind(ctx);
          ctx[m] = (...args) => { seen.add(layer.id); return f(...args); };
        }
      }
      setTimeout(() => resolve([...seen]), 500);
    }));
    assert.deepEqual(touched, []);

    // Without the layers the CSS draws the same look.
    await page.evaluate(() => {
      for (const id of ['chassisLayer', 'scopeBezelLayer', 'scopeGlassLayer']) document.getElementById(id).remove();
      for (const el of document.querySelectorAll('.has-static-layer')) el.classList.remove('has-static-layer');
    });
    await page.waitForTimeout(100);
    for (const [name, clip] of Object.entries(areas)) {
      const css = await page.screenshot({ clip });
      const d = await difference(page, painted[name], css);
      assert.ok(d.mean < 1.0, `${name}: mean difference ${d.mean.toFixed(2)} levels`);
      assert.ok(d.max < 40, `${name}: largest difference ${d.max} levels`);
    }
  });
});
