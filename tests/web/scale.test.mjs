import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPanel as withBarePanel, knob, center } from './panel-rig.mjs';

// The whole page as the plug-in serves it, the encyclopedia and the scope included.
const withPanel = (fn) => withBarePanel(fn, { scope: true, viewer: true });

// The window the plug-in gives the page at a size, as the editor rounds it.
const windowFor = (percent) => ({ width: Math.round(1100 * percent / 100), height: Math.round(510 * percent / 100) });

async function resizeTo(page, percent) {
  await page.setViewportSize(windowFor(percent));
  await page.waitForFunction((p) => Math.abs(OstrelParams.uiScale * 100 - p) < 0.2, percent);
  // The scope sizes its canvases on its next frame.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// Opening animations over: boxes are measured at rest.
const settled = (page) => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity));

// Boxes of landmarks across the whole panel, in window pixels.
const LANDMARKS = ['#brandMark', '#abBtnA', '#presetSelector', '#savePresetBtn', '.knob[data-param="range"]', '.knob[data-param="output"]',
  '#scopeFilterCanvas', '#modeSelector', '#bypassBtn', '#otaBtn', '#chipRow'];
const boxes = (page) => page.evaluate((sels) => sels.map((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return [r.left, r.top, r.width, r.height];
}), LANDMARKS);

const fit = (page) => page.evaluate(() => ({
  inner: [window.innerWidth, window.innerHeight],
  doc: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
  body: [document.body.scrollWidth, document.body.scrollHeight],
  scrollable: document.scrollingElement.scrollTop !== 0 || document.scrollingElement.scrollLeft !== 0,
  layout: [document.body.offsetWidth, document.body.offsetHeight],
}));

test('scaling: at every size the panel keeps its layout, fills the window exactly and nothing scrolls', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const base = await boxes(page);
    assert.equal(await page.evaluate(() => document.body.style.transform), '', 'no transform at 100 %');

    for (const percent of [75, 125, 150, 200, 100]) {
      await resizeTo(page, percent);
      const s = percent / 100;
      const f = await fit(page);
      const w = windowFor(percent);
      assert.deepEqual(f.inner, [w.width, w.height], `${percent}: window`);
      assert.deepEqual(f.doc, f.inner, `${percent}: the document is exactly the window, so no scroll bars`);
      assert.deepEqual(f.layout, [1100, 510], `${percent}: the panel still lays out at 1100 x 510`);
      assert.equal(f.scrollable, false);
      await page.mouse.wheel(0, 400);
      assert.equal((await fit(page)).scrollable, false, `${percent}: the wheel scrolls nothing`);

      // Every landmark is its 100 % box times the scale: nothing reflowed.
      const now = await boxes(page);
      now.forEach((b, i) => b.forEach((v, k) => assert.ok(Math.abs(v - base[i][k] * s) <= 0.5,
        `${percent}: ${LANDMARKS[i]} [${k}] ${v} vs ${base[i][k] * s}`)));
    }
  });
});

test('scaling: menus, tooltips, dialogs and the encyclopedia scale with the panel and stay in the window', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const inside = (r, w, what) => {
      assert.ok(r.left >= 0 && r.top >= 0 && r.right <= w.width + 0.5 && r.bottom <= w.height + 0.5, `${what} inside the window: ${JSON.stringify(r)}`);
    };
    const rect = (sel) => page.evaluate((s) => { const r = document.querySelector(s).getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }; }, sel);

    // Sizes of overlays at 100 %, to compare the scaled ones with.
    const at100 = {};
    await page.click(knob('range'), { button: 'right' });
    at100.menu = await rect('#contextMenu');
    await page.keyboard.press('Escape');
    await page.click('#presetSelector');
    await page.waitForSelector('#preset-load-modal');
    await settled(page); // the box's opening animation
    at100.browser = await rect('.preset-load-box');
    await page.evaluate(() => OstrelParams.closePresetModal());

    for (const percent of [75, 200]) {
      await resizeTo(page, percent);
      const s = percent / 100;
      const w = windowFor(percent);

      // The context menu opens where the right click was, at the panel's scale.
      const c = await center(page, knob('range'));
      await page.mouse.click(c.x, c.y, { button: 'right' });
      await page.waitForSelector('#contextMenu.open');
      const menu = await rect('#contextMenu');
      assert.ok(Math.abs(menu.left - c.x) <= 1 && Math.abs(menu.top - c.y) <= 1, `${percent}: menu at the click (${menu.left},${menu.top}) vs (${c.x},${c.y})`);
      assert.ok(Math.abs(menu.width - at100.menu.width * s) <= 1, `${percent}: menu width scaled`);
      inside(menu, w, `${percent}: menu`);
      await page.keyboard.press('Escape');

      // Near the right edge it is pushed back inside, by the scaled margin.
      const out = await center(page, knob('output'));
      await page.mouse.click(out.x, out.y, { button: 'right' });
      await page.waitForSelector('#contextMenu.open');
      const pushed = await rect('#contextMenu');
      inside(pushed, w, `${percent}: menu at the edge`);
      assert.ok(pushed.right <= w.width - 4 * s + 1, `${percent}: keeps its margin`);
      await page.keyboard.press('Escape');

      // A tooltip sits centred above its control.
      const a = await center(page, '#abBtnA');
      await page.mouse.move(a.x, a.y);
      await page.waitForSelector('.ostrel-tooltip.visible');
      const tip = await rect('.ostrel-tooltip');
      const button = await rect('#abBtnA');
      assert.ok(tip.left >= 10 * s - 1 && tip.top >= 0, `${percent}: tooltip inside`);
      if (tip.left > 10 * s + 1) assert.ok(Math.abs((tip.left + tip.right) / 2 - a.x) <= 1, `${percent}: tooltip centred over the button`);
      assert.ok(tip.bottom <= button.top || tip.top >= button.bottom, `${percent}: tooltip clear of the button`);
      await page.mouse.move(1, w.height - 1);

      // The preset browser: scaled, whole, inside the window.
      await page.click('#presetSelector');
      await page.waitForSelector('#preset-load-modal');
      await settled(page);
      const browser = await rect('.preset-load-box');
      assert.ok(Math.abs(browser.width - at100.browser.width * s) <= 1 && Math.abs(browser.height - at100.browser.height * s) <= 1,
        `${percent}: browser ${browser.width}x${browser.height} vs ${at100.browser.width * s}x${at100.browser.height * s}`);
      inside(browser, w, `${percent}: browser`);
      await page.evaluate(() => OstrelParams.closePresetModal());

      // The encyclopedia overlay covers the whole window, its panel inside it.
      await page.click('#almanexBtn');
      await page.waitForSelector('#almanex-modal.active');
      await settled(page);
      const overlay = await rect('#almanex-modal');
      assert.ok(Math.abs(overlay.width - w.width) <= 1 && Math.abs(overlay.height - w.height) <= 1, `${percent}: overlay covers the window`);
      inside(await rect('#almanex-modal .almanex-panel'), w, `${percent}: encyclopedia panel`);
      await panel.screenshot(`scaled-${percent}-almanex.png`);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.getElementById('almanex-modal').classList.contains('active'));

      const f = await fit(page);
      assert.deepEqual(f.doc, f.inner, `${percent}: still no overflow after the overlays`);
    }
  });
});

test('window size menu on the brand mark and the size keys ask the plug-in for a listed size', async () => {
  await withPanel(async (panel) => {
    const { page } = panel;
    const asked = async (act) => {
      await panel.clearEvents();
      await act();
      return (await panel.events()).filter((e) => e.id === 'setUiSize').map((e) => e.payload.percent);
    };
    const menuRows = () => page.evaluate(() => Array.from(document.querySelectorAll('#contextMenu .ctx-item'))
      .map((r) => [r.querySelector('.ctx-label').textContent, (r.querySelector('.ctx-shortcut') || {}).textContent || '', r.classList.contains('disabled')]));

    await page.click('#brandMark');
    await page.waitForSelector('#contextMenu.open');
    assert.deepEqual(await menuRows(), [
      ['Window Size', '', true], ['75 %', '', false], ['100 %', '\u2713', false], ['125 %', '', false], ['150 %', '', false],
      ['200 %', '', false], ['Larger', 'Ctrl+=', false], ['Smaller', 'Ctrl+\u2212', false]]);
    const brand = await page.locator('#brandMark').boundingBox();
    const menu = await page.locator('#contextMenu').boundingBox();
    assert.ok(menu.y >= brand.y + brand.height && Math.abs(menu.x - brand.x) <= 1, 'the menu drops from the brand mark');
    await panel.screenshot('size-menu.png');
    assert.deepEqual(await asked(() => page.click('#contextMenu .ctx-item:nth-child(5)')), [150]);
    assert.equal(await page.evaluate(() => document.getElementById('contextMenu').classList.contains('open')), false);

    // Only the plug-in's new window changes the scale; then the keys step from there.
    const keys = [
      // [window percent, key, asked]
      [100, 'Control+Equal', [125]], [100, 'Control+Minus', [75]], [100, 'Control+Shift+Equal', [125]],
      [150, 'Control+0', [100]], [200, 'Control+Equal', []], [200, 'Control+Minus', [150]],
      [75, 'Control+Minus', []], [75, 'Control+Equal', [100]],
      // A host's handle may leave the window between two listed sizes.
      [112, 'Control+Equal', [125]], [112, 'Control+Minus', [100]], [100, 'Equal', []], [100, 'Control+Alt+Equal', []],
    ];
    for (const [percent, key, want] of keys) {
      await resizeTo(page, percent);
      await page.evaluate(() => document.activeElement && document.activeElement.blur());
      assert.deepEqual(await asked(() => page.keyboard.press(key)), want, `${percent} % ${key}`);
    }

    // By keyboard: the brand mark opens the menu with Enter, the first size takes focus; at 200 % "Larger" is off.
    await resizeTo(page, 200);
    await page.focus('#brandMark');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#contextMenu.open');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), '75 %');
    const rows = await menuRows();
    assert.deepEqual(rows.find((r) => r[0] === '200 %'), ['200 %', '\u2713', false]);
    assert.deepEqual(rows.find((r) => r[0] === 'Larger'), ['Larger', 'Ctrl+=', true]);
    assert.deepEqual(await asked(() => page.keyboard.press('Enter')), [75]);
  });
});
