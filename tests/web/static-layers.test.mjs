import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPanel, difference } from './panel-rig.mjs';

const layerIds = ['chassisLayer', 'scopeBezelLayer', 'scopeGlassLayer'];

test('the chassis, the scope bezel and its glass painted once look like their CSS, and stay put while the scope runs', async () => {
  await withPanel(async ({ page }) => {
    // Let the noise tile arrive and the layers turn into images; freeze what moves.
    await page.waitForFunction((ids) => ids.every((id) => {
      const el = document.getElementById(id);
      return el && el.tagName === 'IMG' && el.complete && el.parentElement.classList.contains('has-static-layer');
    }), layerIds);
    await page.waitForTimeout(300);
    await page.addStyleTag({ content: '.scope-pane canvas, #rateLed { visibility: hidden !important; }' });

    // Pixels one to one with the boxes they fill.
    const sizes = await page.evaluate((ids) => ids.map((id) => {
      const img = document.getElementById(id);
      return [img.naturalWidth, img.naturalHeight, img.parentElement.id || img.parentElement.className];
    }), layerIds);
    assert.deepEqual(sizes, [[1100, 510, 'chassis'], [400, 200, 'scope-bezel has-static-layer'], [382, 182, 'scope-glass has-static-layer']]);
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
    const touched = await page.evaluate((ids) => new Promise((resolve) => {
      const seen = new Set();
      const observer = new MutationObserver((records) => {
        for (const r of records) for (const n of [r.target, ...r.addedNodes, ...r.removedNodes]) if (ids.includes(n.id)) seen.add(n.id);
      });
      observer.observe(document.body, { subtree: true, childList: true, attributes: true });
      setTimeout(() => { observer.disconnect(); resolve([...seen]); }, 500);
    }), layerIds);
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
