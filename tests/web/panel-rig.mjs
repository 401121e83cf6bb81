// Shared helpers for the panel's page tests: one page per test, always closed.
import { openPanel } from './harness.mjs';

// The scope redraws every frame and the viewer fetches its content: a test
// that looks at neither leaves them out (the page works without them), so a
// file stays well inside the per-file time limit on a loaded machine.
// Options: scope, viewer (default false) serve them; overrides win over both.
export async function withPanel(fn, options = {}) {
  const { scope = false, viewer = false } = options;
  const overrides = {
    ...(scope ? {} : { '/js/sweep-scope.js': null }),
    ...(viewer ? {} : { '/js/almanex.js': null }),
    ...options.overrides,
  };
  const panel = await openPanel({ ...options, overrides });
  try {
    await panel.page.evaluate(() => document.fonts.ready);
    await panel.clearEvents();
    await fn(panel);
    if (options.allowErrors !== true && panel.consoleErrors.length) {
      throw new Error('page errors: ' + panel.consoleErrors.join('; '));
    }
  } finally {
    await panel.close();
  }
}

export const begin = (paramId) => ({ id: 'beginGesture', payload: { paramId } });
export const end = (paramId) => ({ id: 'endGesture', payload: { paramId } });
export const set = (paramId, value) => ({ id: 'setParameter', payload: { paramId, value } });
export const discrete = (paramId, value) => [begin(paramId), set(paramId, value), end(paramId)];

export async function center(page, selector) {
  const box = await page.locator(selector).boundingBox();
  if (!box) throw new Error('not rendered: ' + selector);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

export const knob = (paramId) => `.knob[data-param="${paramId}"]`;

export async function setValues(page, values) {
  await page.evaluate((v) => OstrelParams.updateFromNative(v), values);
}

export async function readout(page, paramId) {
  return page.locator('#readout-' + paramId).textContent();
}

export async function value(page, paramId) {
  return page.evaluate((id) => OstrelParams.values[id], paramId);
}

/** Every setParameter value for one parameter, in order. */
export function setValuesOf(events, paramId) {
  return events.filter((e) => e.id === 'setParameter' && e.payload.paramId === paramId).map((e) => e.payload.value);
}

/** Event ids with their paramId, compact enough to compare whole sequences. */
export function shape(events) {
  return events.map((e) => e.id + (e.payload && e.payload.paramId ? ':' + e.payload.paramId : '')
    + (e.payload && e.payload.action ? ':' + e.payload.action : ''));
}

export const close = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps * Math.max(1, Math.abs(b));

// Per-pixel difference of two PNG screenshots of the same size, decoded by the page:
// the mean and the largest over the colour channels, and the share of pixels off by more than 40 levels.
export async function difference(page, a, b) {
  return page.evaluate(async ([a, b]) => {
    const pixels = async (b64) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width; c.height = img.height;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      return ctx.getImageData(0, 0, c.width, c.height).data;
    };
    const [pa, pb] = [await pixels(a), await pixels(b)];
    let sum = 0; let max = 0; let n = 0; let over40 = 0;
    for (let i = 0; i < pa.length; i += 4) {
      let worst = 0;
      for (let k = 0; k < 3; k++) {
        const d = Math.abs(pa[i + k] - pb[i + k]);
        sum += d; if (d > worst) worst = d; n++;
      }
      if (worst > max) max = worst;
      if (worst > 40) over40++;
    }
    return { mean: sum / n, max, over40: over40 / (pa.length / 4) };
  }, [a.toString('base64'), b.toString('base64')]);
}
