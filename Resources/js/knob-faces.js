// The knobs painted into canvases. Turned by CSS, a knob's new angle lays out
// its unit and repaints its gradients and blurred shadows, and two knobs
// turned at once lay out the whole row of sections; a canvas only repaints
// its own box. The CSS knob stays the look to match and the fallback when
// scripts fail.
(function () {
  'use strict';

  const SIZE = 54;          // the .knob box
  const C = SIZE / 2;
  const CAP_R = C - 7;      // .knob-cap: inset 7px
  const DEG = Math.PI / 180;

  let lights = null;        // the knob's light, the same on every knob, at the current density
  let rotor = null;         // the knurl, cap and pointer at 0 degrees, at the same density
  let density = 0;

  // A knob that keeps turning (a host automating it, a drag) is shown by
  // turning one picture of its rotor: painting the knurl, the cap's highlight
  // and the pointer's glow costs a millisecond or more per turn, turning a
  // picture costs a copy. Resampled, the picture is a little softer, so a knob
  // that has rested this long is painted exactly again.
  const SETTLE_MS = 150;
  const moving = new Set();
  let settleTimer = null;

  function pixelsPerPx() {
    return (window.devicePixelRatio || 1) * ((window.OstrelParams && OstrelParams.uiScale) || 1);
  }

  function disc(ctx, r) {
    ctx.beginPath();
    ctx.arc(C, C, r, 0, 2 * Math.PI);
  }

  // radial-gradient(circle at cx cy, stops) sized to the farthest corner of the box.
  function circleGradient(ctx, cx, cy, stops) {
    const r = Math.hypot(Math.max(cx, SIZE - cx), Math.max(cy, SIZE - cy));
    const g = ctx.createRadialGradient(cx, cy, 0, cx, cy, r);
    for (const [at, colour] of stops) g.addColorStop(at, colour);
    return g;
  }

  // .knob-skirt: repeating-conic-gradient(from 0deg, #30343a 0deg 3deg, #121417 3deg 6deg).
  function skirt(ctx) {
    disc(ctx, C);
    if (ctx.createConicGradient) {
      // Canvas angles start at three o'clock, CSS ones at twelve.
      const g = ctx.createConicGradient(-90 * DEG, C, C);
      for (let i = 0; i < 120; i++) {
        const colour = i % 2 ? '#121417' : '#30343a';
        g.addColorStop(i / 120, colour);
        g.addColorStop((i + 1) / 120, colour);
      }
      ctx.fillStyle = g;
      ctx.fill();
      return;
    }
    ctx.fillStyle = '#30343a';
    ctx.fill();
    ctx.fillStyle = '#121417';
    for (let i = 1; i < 120; i += 2) {
      ctx.beginPath();
      ctx.moveTo(C, C);
      ctx.arc(C, C, C, (3 * i - 90) * DEG, (3 * i + 3 - 90) * DEG);
      ctx.closePath();
      ctx.fill();
    }
  }

  // .knob-cap: its ring (box-shadow 0 0 0 1px), its face and the inset highlight
  // along its top edge (inset 0 1px 1px), which turns with the knob.
  function cap(ctx, k, angle) {
    disc(ctx, CAP_R + 1);
    ctx.fillStyle = 'rgba(0,0,0,0.7)';
    ctx.fill();
    // circle at 50% 50% of the cap's own box, sized to its farthest corner
    const g = ctx.createRadialGradient(C, C, 0, C, C, CAP_R * Math.SQRT2);
    g.addColorStop(0, '#25282c');
    g.addColorStop(0.7, '#1b1d20');
    g.addColorStop(1, '#121316');
    disc(ctx, CAP_R);
    ctx.fillStyle = g;
    ctx.fill();
    ctx.save();
    disc(ctx, CAP_R);
    ctx.clip();
    // A frame far outside the clip casts its shadow back onto the cap's edge.
    // Shadow offsets are in device pixels, so the knob's turn is applied here.
    const far = 4 * SIZE;
    ctx.beginPath();
    ctx.rect(C - far - CAP_R - 8, C - CAP_R - 8, 2 * CAP_R + 16, 2 * CAP_R + 16);
    ctx.arc(C - far, C, CAP_R, 0, 2 * Math.PI, true);
    const a = angle * DEG;
    ctx.shadowOffsetX = (far * Math.cos(a) - Math.sin(a)) * k;
    ctx.shadowOffsetY = (far * Math.sin(a) + Math.cos(a)) * k;
    ctx.shadowBlur = 1 * k;
    ctx.shadowColor = 'rgba(255,255,255,0.12)';
    ctx.fillStyle = '#000';
    ctx.fill('evenodd');
    ctx.restore();
  }

  // .knob-pointer: 3 x 15 at 2 px from the top, a vertical gradient and a soft glow.
  function pointer(ctx, k) {
    ctx.save();
    ctx.beginPath();
    if (ctx.roundRect) ctx.roundRect(C - 1.5, 2, 3, 15, 1.5);
    else ctx.rect(C - 1.5, 2, 3, 15);
    const g = ctx.createLinearGradient(0, 2, 0, 17);
    g.addColorStop(0, '#f0f0f0');
    g.addColorStop(1, '#b8bcc0');
    ctx.shadowBlur = 3 * k;
    ctx.shadowColor = 'rgba(255,255,255,0.25)';
    ctx.fillStyle = g;
    ctx.fill();
    ctx.restore();
  }

  // .knob-light: the shade below, then the highlight above it, over the whole knob.
  function paintLight(ctx) {
    disc(ctx, C);
    ctx.fillStyle = circleGradient(ctx, C, SIZE * 0.85, [[0.4, 'rgba(0,0,0,0)'], [1, 'rgba(0,0,0,0.35)']]);
    ctx.fill();
    ctx.fillStyle = circleGradient(ctx, SIZE * 0.38, SIZE * 0.24,
      [[0, 'rgba(255,255,255,0.20)'], [0.32, 'rgba(255,255,255,0.05)'], [0.55, 'rgba(255,255,255,0)']]);
    ctx.fill();
  }

  function layer(k, paint) {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = Math.max(1, Math.round(SIZE * k));
    const ctx = canvas.getContext('2d');
    ctx.setTransform(k, 0, 0, k, 0, 0);
    paint(ctx);
    return canvas;
  }

  function paintRotor(ctx, k, angle) {
    skirt(ctx);
    cap(ctx, k, angle);
    pointer(ctx, k);
  }

  function ensureLayers(k) {
    if (lights && density === k) return;
    density = k;
    lights = layer(k, paintLight);
    // At twice the density the turned picture keeps more of the knurl.
    rotor = layer(2 * k, (ctx) => paintRotor(ctx, 2 * k, 0));
  }

  // The knob's canvas at density k, or null where the page cannot paint one.
  function canvasFor(knob, k) {
    let canvas = knob.querySelector('canvas.knob-face');
    if (!canvas) {
      canvas = document.createElement('canvas');
      if (!canvas.getContext('2d')) return null;
      canvas.className = 'knob-face';
      canvas.setAttribute('aria-hidden', 'true');
      knob.insertBefore(canvas, knob.firstChild);
      knob.classList.add('has-face');
    }
    const px = Math.max(1, Math.round(SIZE * k));
    if (canvas.width !== px) canvas.width = canvas.height = px;
    return canvas;
  }

  /** Paints the knob at `angle` degrees (0 points up); false when it cannot. */
  function turn(knob, angle) {
    if (!knob || !Number.isFinite(angle)) return false;
    const k = pixelsPerPx();
    // Unchanged, it is not painted again: every push from the plug-in shows every knob.
    if (knob._faceAngle === angle && knob._faceDensity === k) return true;
    const canvas = canvasFor(knob, k);
    if (!canvas) return false;
    const now = performance.now();
    const turning = knob._faceDensity === k && now - knob._faceTurnedAt < SETTLE_MS;
    paint(canvas, k, angle, turning);
    knob._faceAngle = angle;
    knob._faceDensity = k;
    knob._faceTurnedAt = now;
    if (turning) {
      moving.add(knob);
      if (settleTimer === null) settleTimer = setTimeout(settle, SETTLE_MS);
    } else {
      moving.delete(knob);
    }
    return true;
  }

  function paint(canvas, k, angle, fromPicture) {
    const ctx = canvas.getContext('2d');
    ensureLayers(k);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(k, 0, 0, k, 0, 0);
    ctx.save();
    ctx.translate(C, C);
    ctx.rotate(angle * DEG);
    ctx.translate(-C, -C);
    if (fromPicture) {
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(rotor, 0, 0, SIZE, SIZE);
    } else {
      paintRotor(ctx, k, angle);
    }
    ctx.restore();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(lights, 0, 0);
  }

  // Knobs that stopped turning, painted exactly; the others are looked at again later.
  function settle() {
    settleTimer = null;
    const now = performance.now();
    for (const knob of moving) {
      const rested = now - knob._faceTurnedAt;
      if (rested < SETTLE_MS) continue;
      moving.delete(knob);
      const canvas = knob.querySelector('canvas.knob-face');
      if (canvas && knob._faceDensity === pixelsPerPx()) paint(canvas, knob._faceDensity, knob._faceAngle, false);
    }
    if (moving.size) settleTimer = setTimeout(settle, SETTLE_MS / 2);
  }

  // Every knob again at a new density: the window was scaled or moved to another screen.
  function paintAll() {
    for (const knob of document.querySelectorAll('.knob.has-face')) {
      if (Number.isFinite(knob._faceAngle)) {
        knob._faceDensity = 0;
        turn(knob, knob._faceAngle);
      }
    }
  }

  function watchPixelRatio() {
    if (!window.matchMedia) return;
    const mq = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    mq.addEventListener('change', function onChange() {
      mq.removeEventListener('change', onChange);
      paintAll();
      watchPixelRatio();
    });
  }

  watchPixelRatio();
  window.KnobFaces = { turn, paintAll, moving: () => moving.size };
})();
