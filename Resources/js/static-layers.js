// The chassis finish, the scope's bezel and its glass, painted once into canvases.
// Drawn by CSS they cost a noise filter, gradients and blurred shadows on
// every repaint under the scope and the rate LED, many times a second while
// the page sits open; as canvases each repaint is a copy. The CSS stays the
// look to match and the fallback when scripts fail.
(function () {
  'use strict';

  const NOISE_TILE = 160;
  const NOISE_SVG = "data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' width='160' height='160'>"
    + "<filter id='n'><feTurbulence type='fractalNoise' baseFrequency='0.9' numOctaves='2' stitchTiles='stitch'/>"
    + "<feColorMatrix values='0 0 0 0 1  0 0 0 0 1  0 0 0 0 1  0 0 0 0.045 0'/></filter>"
    + "<rect width='100%' height='100%' filter='url(%23n)'/></svg>";

  let noise = null;

  // ---- CSS painting in a canvas --------------------------------------------

  // linear-gradient(<deg>, stops) over a W x H box.
  function linear(ctx, W, H, deg, stops) {
    const a = deg * Math.PI / 180;
    const dx = Math.sin(a);
    const dy = -Math.cos(a);
    const half = (Math.abs(W * dx) + Math.abs(H * dy)) / 2;
    const g = ctx.createLinearGradient(W / 2 - dx * half, H / 2 - dy * half, W / 2 + dx * half, H / 2 + dy * half);
    for (const [at, colour] of stops) g.addColorStop(at, colour);
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, W, H);
  }

  // radial-gradient(ellipse rx ry at cx cy, stops), radii and centre in box units.
  function radial(ctx, W, H, rx, ry, cx, cy, stops) {
    ctx.save();
    ctx.translate(cx, cy);
    ctx.scale(rx, ry);
    const g = ctx.createRadialGradient(0, 0, 0, 0, 0, 1);
    for (const [at, colour] of stops) g.addColorStop(at, colour);
    ctx.fillStyle = g;
    ctx.fillRect(-cx / rx, -cy / ry, W / rx, H / ry);
    ctx.restore();
  }

  function roundRect(ctx, x, y, w, h, r) {
    ctx.moveTo(x + r, y);
    ctx.arcTo(x + w, y, x + w, y + h, r);
    ctx.arcTo(x + w, y + h, x, y + h, r);
    ctx.arcTo(x, y + h, x, y, r);
    ctx.arcTo(x, y, x + w, y, r);
    ctx.closePath();
  }

  // box-shadow: inset dx dy blur spread colour, for a box with corner radius r.
  // The shadow of a frame around the box falls inside it.
  function insetShadow(ctx, W, H, r, dx, dy, blur, spread, colour) {
    const pad = blur * 2 + Math.abs(dx) + Math.abs(dy) + spread + 4;
    ctx.save();
    ctx.beginPath();
    roundRect(ctx, 0, 0, W, H, r);
    ctx.clip();
    // The frame itself lies far outside the clip; only its shadow shows,
    // brought back by the offset.
    const far = W + H + 2 * pad;
    ctx.translate(-far, 0);
    ctx.beginPath();
    ctx.rect(-pad, -pad, W + 2 * pad, H + 2 * pad);
    roundRect(ctx, spread, spread, W - 2 * spread, H - 2 * spread, Math.max(0, r - spread));
    // Shadow offsets and blur are in device pixels, untouched by the transform.
    const k = ctx.getTransform().d;
    ctx.shadowOffsetX = (dx + far) * k;
    ctx.shadowOffsetY = dy * k;
    ctx.shadowBlur = blur * k;
    ctx.shadowColor = colour;
    ctx.fillStyle = '#000';
    ctx.fill('evenodd');
    ctx.restore();
  }

  // ---- the layers ------------------------------------------------------------

  function chassisFinish(ctx, W, H) {
    linear(ctx, W, H, 180, [[0, '#1f2226'], [0.55, '#121417'], [1, '#050608']]);
    radial(ctx, W, H, W * 0.7, H * 0.55, W / 2, 0, [[0, 'rgba(255,255,255,0.05)'], [0.7, 'rgba(255,255,255,0)']]);
    ctx.fillStyle = 'rgba(255,255,255,0.014)';
    for (let y = H - 1; y > -1; y -= 3) ctx.fillRect(0, y, W, 1);
    if (noise) {
      ctx.save();
      const pattern = ctx.createPattern(noise, 'repeat');
      const s = 1 / (noise.width / NOISE_TILE);
      if (pattern.setTransform) pattern.setTransform(new DOMMatrix([s, 0, 0, s, 0, 0]));
      ctx.fillStyle = pattern;
      ctx.fillRect(0, 0, W, H);
      ctx.restore();
    }
    // Listed last in CSS is drawn first.
    insetShadow(ctx, W, H, 3, 0, 0, 40, 0, 'rgba(0,0,0,0.45)');
    insetShadow(ctx, W, H, 3, 0, -1, 0, 0, 'rgba(0,0,0,0.9)');
    insetShadow(ctx, W, H, 3, -1, 0, 0, 0, 'rgba(0,0,0,0.7)');
    insetShadow(ctx, W, H, 3, 1, 0, 0, 0, 'rgba(255,255,255,0.05)');
    insetShadow(ctx, W, H, 3, 0, 2, 0, 0, 'rgba(255,255,255,0.03)');
    insetShadow(ctx, W, H, 3, 0, 1, 0, 0, 'rgba(255,255,255,0.10)');
  }

  // The scope's frame: its face, and the highlight and shade of its edges.
  // Its outer shadow stays in CSS, outside the box.
  function bezel(ctx, W, H) {
    linear(ctx, W, H, 180, [[0, '#3a3e44'], [0.18, '#23262a'], [0.82, '#15171a'], [1, '#0b0c0e']]);
    insetShadow(ctx, W, H, 8, 0, -1, 0, 0, 'rgba(0,0,0,0.8)');
    insetShadow(ctx, W, H, 8, 0, 1, 0, 0, 'rgba(255,255,255,0.14)');
  }

  function glass(ctx, W, H) {
    radial(ctx, W, H, W * 0.9, H * 0.8, W / 2, H * 0.45, [[0, '#081414'], [0.7, '#040909'], [1, '#020404']]);
    insetShadow(ctx, W, H, 4, 0, 0, 30, 0, 'rgba(21,64,64,0.35)');
    insetShadow(ctx, W, H, 4, 0, 2, 8, 0, 'rgba(0,0,0,0.9)');
    insetShadow(ctx, W, H, 4, 0, 0, 0, 1, '#000');
    linear(ctx, W, H, 165, [[0, 'rgba(255,255,255,0.05)'], [0.35, 'rgba(255,255,255,0.015)'], [0.36, 'rgba(255,255,255,0)']]);
  }

  // A picture as the first thing painted in its box, sized to it. It is
  // painted into a canvas, shown at once, and then swapped for an image of the
  // same pixels: a canvas element costs the engine a copy of all its pixels
  // whenever anything over it repaints, even a knob turning on the chassis,
  // while an image is painted only where it is repainted.
  function layerIn(host, id, paint) {
    if (!host) return;
    const canvas = document.createElement('canvas');
    canvas.id = id;
    canvas.className = 'static-layer';
    canvas.setAttribute('aria-hidden', 'true');
    const W = host.clientWidth;
    const H = host.clientHeight;
    // Pixels at the size shown: the panel may be scaled to its window.
    const dpr = (window.devicePixelRatio || 1) * ((window.OstrelParams && OstrelParams.uiScale) || 1);
    canvas.width = Math.max(1, Math.round(W * dpr));
    canvas.height = Math.max(1, Math.round(H * dpr));
    const ctx = canvas.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    // The rounded corners are cut here, once: a rounded clip in CSS would be
    // applied again on every repaint of the scope inside.
    const r = parseFloat(getComputedStyle(host).borderTopLeftRadius) || 0;
    ctx.save();
    ctx.beginPath();
    roundRect(ctx, 0, 0, W, H, r);
    ctx.clip();
    paint(ctx, W, H);
    ctx.restore();
    show(host, canvas);
    host.classList.add('has-static-layer');
    asImage(host, canvas);
  }

  function show(host, el) {
    const shown = document.getElementById(el.id);
    if (shown && shown.parentNode === host) {
      if (shown._url) URL.revokeObjectURL(shown._url);
      shown.replaceWith(el);
    } else {
      host.insertBefore(el, host.firstChild);
    }
  }

  function asImage(host, canvas) {
    if (!canvas.toBlob || !window.URL || !URL.createObjectURL) return;
    canvas.toBlob((blob) => {
      if (!blob || !canvas.isConnected) return;
      const img = new Image();
      img._url = URL.createObjectURL(blob);
      img.src = img._url;
      const swap = () => {
        // Painted again meanwhile: the newer canvas has its own image coming.
        if (!canvas.isConnected) { URL.revokeObjectURL(img._url); return; }
        img.id = canvas.id;
        img.className = canvas.className;
        img.alt = '';
        img.setAttribute('aria-hidden', 'true');
        img.draggable = false;
        canvas.replaceWith(img);
      };
      if (img.decode) img.decode().then(swap, () => URL.revokeObjectURL(img._url));
      else img.onload = swap;
    }, 'image/png');
  }

  function paintAll() {
    layerIn(document.getElementById('chassis'), 'chassisLayer', chassisFinish);
    layerIn(document.querySelector('.scope-bezel'), 'scopeBezelLayer', bezel);
    layerIn(document.querySelector('.scope-glass'), 'scopeGlassLayer', glass);
  }

  // The noise tile at the screen's density, then everything again with it.
  function loadNoise() {
    const dpr = window.devicePixelRatio || 1;
    const img = new Image();
    img.onload = () => {
      const tile = document.createElement('canvas');
      tile.width = tile.height = Math.round(NOISE_TILE * dpr);
      tile.getContext('2d').drawImage(img, 0, 0, tile.width, tile.height);
      noise = tile;
      paintAll();
    };
    img.src = NOISE_SVG;
  }

  function watchPixelRatio() {
    if (!window.matchMedia) return;
    const mq = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    mq.addEventListener('change', function onChange() {
      mq.removeEventListener('change', onChange);
      loadNoise();
      watchPixelRatio();
    });
  }

  function start() {
    paintAll();
    loadNoise();
    watchPixelRatio();
  }

  window.StaticLayers = { paintAll };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
  else start();
})();
