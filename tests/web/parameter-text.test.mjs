import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { repoRoot } from './harness.mjs';
import { withPanel, setValues, readout, close } from './panel-rig.mjs';

// The same table the plug-in's host-side text is checked against: if the page's words change,
// this fails until the table (and so the plug-in) follows.
const table = JSON.parse(fs.readFileSync(path.join(repoRoot, 'tests', 'data', 'parameter-text.json'), 'utf8'));

test('the page shows and reads values exactly as the shared text table says', async () => {
  await withPanel(async ({ page }) => {
    const shown = [];
    for (const e of table.show) {
      await setValues(page, { mode: e.mode ?? 0, [e.id]: e.value });
      const copied = await page.evaluate(({ id, value }) => OstrelParams._getParamStrategy(id).format(value), e);
      shown.push([e.id, e.value, e.mode ?? 0, copied]);
    }
    assert.deepEqual(shown, table.show.map((e) => [e.id, e.value, e.mode ?? 0, e.text]));

    // The knob readouts on the panel face say the same as the copied text.
    for (const e of table.show.filter((x) => ['range', 'resonance', 'depth', 'mix', 'output'].includes(x.id))) {
      await setValues(page, { mode: 0, [e.id]: e.value });
      assert.equal((await readout(page, e.id)).trim(), e.text, `${e.id} ${e.value} readout`);
    }

    for (const e of table.read) {
      const got = await page.evaluate(({ id, text }) => OstrelParams._getParamStrategy(id).parse(text), e);
      if (e.value === null) assert.equal(got, null, `${e.id} "${e.text}" reads as nothing`);
      else assert.ok(typeof got === 'number' && close(got, e.value), `${e.id} "${e.text}" read as ${got}, want ${e.value}`);
    }
  });
});

test('typed text in the value entry gives the values and readouts of the shared table', async () => {
  await withPanel(async ({ page }) => {
    let checked = 0;
    for (const e of table.type) {
      const opener = e.id === 'cabinetRate' ? null : `.knob[data-param="${e.id}"]`;
      if (opener && !(await page.locator(opener).count())) continue; // choices and switches have no entry
      await setValues(page, { mode: 0, ...e.before });
      if (opener) await page.dblclick(opener);
      else await page.evaluate(() => OstrelParams._openCabinetRateInput());
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'valueInputField');
      await page.fill('#valueInputField', e.text);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.getElementById('valueInputModal').classList.contains('active'));
      const got = await page.evaluate((id) => OstrelParams.values[id], e.id);
      const want = e.value === null ? e.before[e.id] : e.value;
      assert.ok(close(got, want, 1e-5), `${e.id} "${e.text}" gave ${got}, want ${want}`);
      const shown = await page.evaluate(({ id, v }) => OstrelParams._getParamStrategy(id).format(v), { id: e.id, v: got });
      assert.equal(shown, e.shows, `${e.id} "${e.text}" shows`);
      checked += 1;
    }
    assert.ok(checked >= 20, `only ${checked} typed entries reached a value entry`);
  });
});
