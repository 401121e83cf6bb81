// Sweep scope: the filter's response with its cutoff moved the way the
// modulation moves it, and a scrolling trace of the modulation source.
// It is an illustration driven by the page's values, not by audio: it runs its
// own copy of the modulation shapes at the engine's rate, never its phase.
(function () {
  'use strict';

  const HISTORY_LEN = 512;
  // The trace moves at a fixed pace whatever the frame rate: 512 samples span
  // about 2.1 s.
  const HISTORY_RATE = 240;
  // Smooth enough for a slow sweep, and half the work of every display frame.
  const FRAME_MS = 1000 / 30;
  // While the host streams knob values the knobs need frames of their own.
  // Every picture the web engine makes has a fixed cost, and the scope's, the
  // largest area on the page by far, one in proportion to its size as well:
  // the scope then draws every fifth display frame at 60 Hz, and the knobs
  // keep their own pace in the frames between.
  const BUSY_FRAME_MS = 1000 / 12;
  const CURVE_POINTS = 301;
  // Points closer than this (device pixels) to a straight run are left out of
  // the drawn lines: a stroke's cost grows with its joins, and a straight
  // stretch of the trace has hundreds of them that change nothing on screen.
  const SIMPLIFY_PX = 0.05;
  const FREQ_MIN = 20;
  const FREQ_MAX = 20000;
  const LOG_MIN = Math.log(FREQ_MIN);
  const LOG_SPAN = Math.log(FREQ_MAX) - LOG_MIN;
  const DB_TOP = 18;
  const DB_BOTTOM = -36;
  const ENV_HIT_PERIOD = 1.5;

  const FREQ_TICKS = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
  const FREQ_LABELS = ['20', '50', '100', '200', '500', '1k', '2k', '5k', '10k', '20k'];
  const DB_LABELS = [[12, '+12'], [0, '0'], [-12, '-12'], [-24, '-24']];

  const C = {
    glow: 'rgba(64,160,160,0.18)',
    bright: 'rgba(128,208,208,0.85)',
    fillTop: 'rgba(64,160,160,0.10)',
    fillBottom: 'rgba(64,160,160,0.01)',
    grid: 'rgba(64,160,160,0.06)',
    tick: 'rgba(64,160,160,0.40)',
    dim: 'rgba(42,112,112,0.50)',
    reference: 'rgba(64,160,160,0.12)',
    playhead: 'rgba(128,208,208,0.45)',
    marker: 'rgba(64,160,160,0.50)',
    markerHalo: 'rgba(64,160,160,0.12)',
    playheadHalo: 'rgba(64,160,160,0.10)',
  };
  const FONT = "8px 'Barlow Condensed', system-ui, sans-serif";

  // Dash patterns live here so a frame does not build new arrays.
  const DASH_NONE = [];
  const DASH_ZERO_DB = [5, 5];
  const DASH_MARKER = [3, 4];
  const DASH_CENTRE = [4, 6];

  const DEFAULTS = {
    range: 500, resonance: 0.707, filterType: 0, speed: 1, depth: 2,
    sensitivity: 6, attack: 1.5, mode: 0, lfoWaveform: 0,
  };

  // ---- pure helpers -------------------------------------------------------

  function freqToX(f, width) {
    return (Math.log(f) - LOG_MIN) / LOG_SPAN * width;
  }

  function xToFreq(x, width) {
    return Math.exp(LOG_MIN + (x / width) * LOG_SPAN);
  }

  // Analogue second-order magnitude; close enough to the engine to read the
  // shape, cheap enough for 301 points a frame.
  function svfGain(f, fc, Q, type) {
    const w = f / fc;
    const w2 = w * w;
    const D = (1 - w2) * (1 - w2) + w2 / (Q * Q);
    const g = 1 / Math.sqrt(D);
    switch (type) {
      case 0: return g;
      case 1: return (w / Q) * g;
      case 2: return w2 * g;
      case 3: return Math.abs(1 - w2) * g;
      case 4: return 1 + (Q - 1) * (w / Q) * g;
      default: return 1;
    }
  }

  // Keeps the first and last point and every point where the line turns by
  // more than tol: each dropped point lies within tol (vertically) of the
  // segment that replaces it. xs must increase strictly. Returns the count
  // written to outX/outY, which must hold n points.
  function simplifyPolyline(xs, ys, n, tol, outX, outY) {
    if (n <= 0) return 0;
    outX[0] = xs[0];
    outY[0] = ys[0];
    let m = 1;
    let ax = xs[0];
    let ay = ys[0];
    // Slopes from the anchor that pass within tol of every point since it.
    let lo = -Infinity;
    let hi = Infinity;
    for (let i = 1; i < n; i++) {
      let dx = xs[i] - ax;
      let dy = ys[i] - ay;
      const slope = dy / dx;
      if (slope < lo || slope > hi) {
        ax = xs[i - 1];
        ay = ys[i - 1];
        outX[m] = ax;
        outY[m] = ay;
        m++;
        dx = xs[i] - ax;
        dy = ys[i] - ay;
        lo = -Infinity;
        hi = Infinity;
      }
      const a = (dy - tol) / dx;
      const b = (dy + tol) / dx;
      if (a > lo) lo = a;
      if (b < hi) hi = b;
    }
    if (n > 1) {
      outX[m] = xs[n - 1];
      outY[m] = ys[n - 1];
      m++;
    }
    return m;
  }

  function clamp(v, lo, hi) {
    return v < lo ? lo : (v > hi ? hi : v);
  }

  function num(v, fallback) {
    return (typeof v === 'number' && Number.isFinite(v)) ? v : fallback;
  }

  function envelopeReleaseMs(speed) {
    return clamp(1000 / (4 * speed), 5, 500);
  }

  function formatReadout(mode, rate, speed) {
    if (mode === 2) return 'ENV  ' + Math.round(envelopeReleaseMs(speed)) + ' ms';
    const head = mode === 1 ? 'S/H  ' : 'TRI  ';
    return head + (rate < 1 ? rate.toFixed(2) : rate.toFixed(1)) + ' Hz';
  }

  // ---- state --------------------------------------------------------------

  let rngState = 0xDEADBEEF >>> 0;

  function xorshift32() {
    let s = rngState;
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    rngState = s >>> 0;
    return (rngState / 0xFFFFFFFF) * 2 - 1;
  }

  let phase = 0;
  let modValue = 0;
  let heldSH = 0;
  let lastTriSign = 1;
  let lastRandomPhase = 0;
  let heldRandom = Math.random() * 2 - 1;
  let envTime = 0;
  let envValue = 0;
  const history = new Float32Array(HISTORY_LEN);
  const orderedHist = new Float32Array(HISTORY_LEN);
  let head = 0; // next write position; the oldest entry lives here
  let sampleDebt = 0; // part of a history sample carried to the next frame
  let sameRun = 0; // how many of the newest samples share one value
  const curveX = new Float32Array(CURVE_POINTS + 1);
  const curveY = new Float32Array(CURVE_POINTS + 1);
  const traceX = new Float32Array(HISTORY_LEN);
  const traceY = new Float32Array(HISTORY_LEN);
  const lineX = new Float32Array(Math.max(CURVE_POINTS + 1, HISTORY_LEN));
  const lineY = new Float32Array(Math.max(CURVE_POINTS + 1, HISTORY_LEN));

  const inputs = {
    range: 500, resonance: 0.707, filterType: 0, speed: 1, depth: 2,
    sensitivity: 6, attack: 1.5, mode: 0, lfoWaveform: 0, effectiveHz: 1,
  };

  let filterCanvas = null;
  let lfoCanvas = null;
  let filterCtx = null;
  let lfoCtx = null;
  const box = { fw: 0, fh: 0, lw: 0, lh: 0, dpr: 1 };
  let needsResize = true;
  let lastFrameTime = 0;
  let lastDrawAt = -Infinity;
  let running = false;
  // What each canvas shows now; a frame that would draw the same is skipped.
  const shown = { cutoff: NaN, Q: NaN, type: NaN, trace: false, flat: false, readout: '' };
  // The grid, ticks and labels, drawn once per size into a canvas of their own.
  let filterLayer = null;
  let lfoLayer = null;
  let frames = 0;
  let filterDraws = 0;
  let lfoDraws = 0;
  let lastCutoff = 500;
  let readoutText = '';
  let readoutKey = NaN;
  const labelWidths = new Float32Array(FREQ_LABELS.length);
  let labelsMeasured = false;
  // Other things that move in time (the rate LED) step with the scope's frames.
  const frameListeners = [];
  let lastListenAt = 0;
  let busyUntil = -Infinity;

  // ---- sizing -------------------------------------------------------------

  // Sizes a canvas to its parent box at the device's pixel density and returns
  // the box size; drawing afterwards is in box units.
  function initCanvas(canvas) {
    const parent = canvas.parentElement;
    // The panel may be scaled to its window: the box in panel units, the pixels at the shown size.
    const rect = parent ? parent.getBoundingClientRect() : canvas.getBoundingClientRect();
    const scale = (window.OstrelParams && OstrelParams.uiScale) || 1;
    const w = Math.max(1, rect.width / scale);
    const h = Math.max(1, rect.height / scale);
    const dpr = (window.devicePixelRatio || 1) * scale;
    canvas.width = Math.max(1, Math.round(w * dpr));
    canvas.height = Math.max(1, Math.round(h * dpr));
    canvas.style.width = w + 'px';
    canvas.style.height = h + 'px';
    const ctx = canvas.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    return { w, h, dpr, ctx };
  }

  function resizeCanvases() {
    const f = initCanvas(filterCanvas);
    const l = initCanvas(lfoCanvas);
    filterCtx = f.ctx;
    lfoCtx = l.ctx;
    box.fw = f.w; box.fh = f.h; box.lw = l.w; box.lh = l.h; box.dpr = f.dpr;
    labelsMeasured = false;
    needsResize = false;
    filterLayer = null;
    lfoLayer = null;
  }

  function layerFor(canvas, w, h, dpr, draw) {
    const layer = document.createElement('canvas');
    layer.id = canvas.id + 'Layer';
    layer.width = canvas.width;
    layer.height = canvas.height;
    const ctx = layer.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    draw(ctx, w, h);
    return layer;
  }

  function pasteLayer(ctx, layer) {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, layer.width, layer.height);
    ctx.drawImage(layer, 0, 0);
    ctx.restore();
  }

  // A density change (another screen, zoom) need not come with a resize event.
  function watchPixelRatio() {
    if (!window.matchMedia) return;
    const mq = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    const onChange = () => {
      mq.removeEventListener('change', onChange);
      needsResize = true;
      watchPixelRatio();
    };
    mq.addEventListener('change', onChange);
  }

  // ---- per frame ----------------------------------------------------------

  function readInputs() {
    const op = window.OstrelParams;
    const v = (op && op.values && typeof op.values === 'object') ? op.values : null;
    const get = (key) => num(v ? v[key] : undefined, DEFAULTS[key]);
    inputs.range = get('range');
    inputs.resonance = get('resonance');
    inputs.filterType = get('filterType');
    inputs.speed = get('speed');
    inputs.depth = get('depth');
    inputs.sensitivity = get('sensitivity');
    inputs.attack = get('attack');
    inputs.mode = get('mode');
    inputs.lfoWaveform = get('lfoWaveform');
    inputs.effectiveHz = num(v ? v._effectiveLfoHz : undefined, inputs.speed);
  }

  function modeOf(m) {
    const r = Math.round(m);
    return r === 1 ? 1 : (r === 2 ? 2 : 0);
  }

  function triangle(p) {
    return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
  }

  // Adds the history samples that fall in dt; returns how many.
  function advanceModulation(dt, mode, rate) {
    sampleDebt += dt * HISTORY_RATE;
    const count = Math.floor(sampleDebt);
    sampleDebt -= count;
    const step = 1 / HISTORY_RATE;
    const wave = Math.round(inputs.lfoWaveform);
    const release = envelopeReleaseMs(inputs.speed);
    const attack = clamp(inputs.attack / 1000, 0.0005, 0.05);
    const peak = Math.tanh(inputs.sensitivity * 0.3);
    for (let s = 0; s < count; s++) {
      if (mode === 2) {
        envTime += step;
        if (envTime >= ENV_HIT_PERIOD) envTime %= ENV_HIT_PERIOD;
        envValue = envTime < attack
          ? peak * envTime / attack
          : peak * Math.exp(-(envTime - attack) * 1000 / release);
        modValue = envValue;
      } else {
        phase += rate * step;
        const p = phase - Math.floor(phase);
        if (mode === 1) {
          const sign = triangle(p) >= 0 ? 1 : -1;
          if (sign === 1 && lastTriSign <= 0) heldSH = xorshift32();
          lastTriSign = sign;
          modValue = heldSH;
        } else if (wave === 1) {
          modValue = Math.sin(2 * Math.PI * p);
        } else if (wave === 2) {
          modValue = p < 0.5 ? -1 : 1;
        } else if (wave === 3) {
          modValue = 2 * p - 1;
        } else if (wave === 4) {
          if (p < lastRandomPhase) heldRandom = xorshift32();
          lastRandomPhase = p;
          modValue = heldRandom;
        } else {
          modValue = triangle(p);
        }
      }
      sameRun = modValue === history[(head + HISTORY_LEN - 1) % HISTORY_LEN] ? sameRun + 1 : 1;
      history[head] = modValue;
      head = (head + 1) % HISTORY_LEN;
    }
    return count;
  }

  function dbToY(db, ph) {
    return 4 + (DB_TOP - db) / (DB_TOP - DB_BOTTOM) * ph;
  }

  function curveYAt(f, cutoff, Q, type, ph) {
    const g = clamp(svfGain(f, cutoff, Q, type), 0.001, 30);
    return dbToY(clamp(20 * Math.log10(g), DB_BOTTOM, DB_TOP), ph);
  }

  function measureLabels(ctx) {
    ctx.font = FONT;
    for (let i = 0; i < FREQ_LABELS.length; i++) labelWidths[i] = ctx.measureText(FREQ_LABELS[i]).width;
    labelsMeasured = true;
  }

  function drawFilterGrid(ctx, W, H) {
    const pw = W - 8;
    const ph = H - 18;
    const left = 4;
    const top = 4;
    const bottom = top + ph;
    if (pw <= 0 || ph <= 0) return;

    ctx.setLineDash(DASH_NONE);
    ctx.lineWidth = 0.5;
    ctx.strokeStyle = C.grid;
    ctx.beginPath();
    for (let i = 0; i < FREQ_TICKS.length; i++) {
      const x = left + freqToX(FREQ_TICKS[i], pw);
      ctx.moveTo(x, top);
      ctx.lineTo(x, bottom);
    }
    for (let db = -30; db <= 12; db += 6) {
      if (db === 0) continue;
      const y = dbToY(db, ph);
      ctx.moveTo(left, y);
      ctx.lineTo(left + pw, y);
    }
    ctx.stroke();

    const y0 = dbToY(0, ph);
    ctx.lineWidth = 0.8;
    ctx.strokeStyle = C.reference;
    ctx.setLineDash(DASH_ZERO_DB);
    ctx.beginPath();
    ctx.moveTo(left, y0);
    ctx.lineTo(left + pw, y0);
    ctx.stroke();
    ctx.setLineDash(DASH_NONE);

    if (!labelsMeasured) measureLabels(ctx);
    ctx.font = FONT;
    ctx.fillStyle = C.tick;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    for (let i = 0; i < FREQ_TICKS.length; i++) {
      // Centred on the tick, but kept inside the canvas at both ends.
      const half = labelWidths[i] / 2;
      const x = clamp(left + freqToX(FREQ_TICKS[i], pw), half, W - half);
      ctx.fillText(FREQ_LABELS[i], x, bottom + 2);
    }
    ctx.fillStyle = C.dim;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'middle';
    for (let i = 0; i < DB_LABELS.length; i++) {
      ctx.fillText(DB_LABELS[i][1], left + 2, dbToY(DB_LABELS[i][0], ph));
    }
  }

  function drawFilterCurve(ctx, W, H, cutoff, Q, type) {
    const pw = W - 8;
    const ph = H - 18;
    const left = 4;
    const top = 4;
    const bottom = top + ph;
    if (!filterLayer) filterLayer = layerFor(filterCanvas, W, H, box.dpr, drawFilterGrid);
    pasteLayer(ctx, filterLayer);
    if (pw <= 0 || ph <= 0) return;

    // The cutoff joins the 301 evenly spaced points as one more vertex: a
    // narrow notch or peak falls between neighbours and would otherwise be
    // drawn far shallower than it is.
    const fc = clamp(cutoff, FREQ_MIN, FREQ_MAX);
    const mx = left + freqToX(fc, pw);
    let minY = bottom;
    let n = 0;
    let cutoffPlaced = false;
    for (let i = 0; i < CURVE_POINTS; i++) {
      const x = i / (CURVE_POINTS - 1) * pw;
      if (!cutoffPlaced && left + x >= mx) {
        cutoffPlaced = true;
        if (left + x > mx) {
          curveX[n] = mx;
          curveY[n] = curveYAt(fc, cutoff, Q, type, ph);
          if (curveY[n] < minY) minY = curveY[n];
          n++;
        }
      }
      const y = curveYAt(xToFreq(x, pw), cutoff, Q, type, ph);
      curveX[n] = left + x;
      curveY[n] = y;
      if (y < minY) minY = y;
      n++;
    }

    const m = simplifyPolyline(curveX, curveY, n, SIMPLIFY_PX / box.dpr, lineX, lineY);
    const grad = ctx.createLinearGradient(0, minY, 0, bottom);
    grad.addColorStop(0, C.fillTop);
    grad.addColorStop(1, C.fillBottom);
    ctx.fillStyle = grad;
    ctx.beginPath();
    ctx.moveTo(left, bottom);
    for (let i = 0; i < m; i++) ctx.lineTo(lineX[i], lineY[i]);
    ctx.lineTo(left + pw, bottom);
    ctx.closePath();
    ctx.fill();

    ctx.beginPath();
    ctx.moveTo(lineX[0], lineY[0]);
    for (let i = 1; i < m; i++) ctx.lineTo(lineX[i], lineY[i]);
    ctx.lineJoin = 'round';
    ctx.lineCap = 'round';
    ctx.lineWidth = 5;
    ctx.strokeStyle = C.glow;
    ctx.stroke();
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = C.bright;
    ctx.stroke();

    ctx.lineWidth = 1;
    ctx.lineCap = 'butt';
    ctx.strokeStyle = C.marker;
    ctx.setLineDash(DASH_MARKER);
    ctx.beginPath();
    ctx.moveTo(mx, top);
    ctx.lineTo(mx, bottom);
    ctx.stroke();
    ctx.setLineDash(DASH_NONE);

    const gm = Math.max(svfGain(fc, cutoff, Q, type), 0.001);
    const my = dbToY(clamp(20 * Math.log10(gm), DB_BOTTOM, DB_TOP), ph);
    ctx.fillStyle = C.markerHalo;
    ctx.beginPath();
    ctx.arc(mx, my, 6, 0, 2 * Math.PI);
    ctx.fill();
    ctx.fillStyle = C.bright;
    ctx.beginPath();
    ctx.arc(mx, my, 3.5, 0, 2 * Math.PI);
    ctx.fill();
  }

  function drawLfoGrid(ctx, W, H) {
    const pw = W - 8;
    const ph = H - 8;
    if (pw <= 0 || ph <= 0) return;
    const mid = H / 2;

    ctx.lineCap = 'butt';
    ctx.setLineDash(DASH_CENTRE);
    ctx.lineWidth = 0.6;
    ctx.strokeStyle = C.reference;
    ctx.beginPath();
    ctx.moveTo(4, mid);
    ctx.lineTo(4 + pw, mid);
    ctx.stroke();
    ctx.setLineDash(DASH_NONE);

    ctx.lineWidth = 0.5;
    ctx.strokeStyle = C.grid;
    ctx.beginPath();
    ctx.moveTo(4, 6);
    ctx.lineTo(4 + pw, 6);
    ctx.moveTo(4, H - 6);
    ctx.lineTo(4 + pw, H - 6);
    ctx.stroke();
  }

  function drawLfoScope(ctx, W, H, hist, mode, readout) {
    const pw = W - 8;
    const ph = H - 8;
    const mid = H / 2;
    if (!lfoLayer) lfoLayer = layerFor(lfoCanvas, W, H, box.dpr, drawLfoGrid);
    pasteLayer(ctx, lfoLayer);
    if (pw <= 0 || ph <= 0) return;

    const n = hist.length;
    const scale = 0.45 * ph;
    for (let i = 0; i < n; i++) {
      traceX[i] = 4 + i / (n - 1) * pw;
      traceY[i] = mid - hist[i] * scale;
    }
    const m = simplifyPolyline(traceX, traceY, n, SIMPLIFY_PX / box.dpr, lineX, lineY);
    ctx.beginPath();
    ctx.moveTo(lineX[0], lineY[0]);
    for (let i = 1; i < m; i++) ctx.lineTo(lineX[i], lineY[i]);
    ctx.lineJoin = 'round';
    ctx.lineWidth = 4;
    ctx.strokeStyle = C.glow;
    ctx.stroke();
    ctx.lineWidth = 1.3;
    ctx.strokeStyle = C.bright;
    ctx.stroke();

    const px = 4 + pw - 1;
    ctx.lineWidth = 1;
    ctx.strokeStyle = C.playhead;
    ctx.beginPath();
    ctx.moveTo(px, 4);
    ctx.lineTo(px, 4 + ph);
    ctx.stroke();
    const py = mid - hist[n - 1] * scale;
    ctx.fillStyle = C.playheadHalo;
    ctx.beginPath();
    ctx.arc(px, py, 5.5, 0, 2 * Math.PI);
    ctx.fill();
    ctx.fillStyle = C.bright;
    ctx.beginPath();
    ctx.arc(px, py, 3, 0, 2 * Math.PI);
    ctx.fill();

    ctx.font = FONT;
    ctx.fillStyle = C.dim;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'top';
    ctx.fillText(readout, 7, 5);
  }

  function frame(now) {
    let dt = (now - lastFrameTime) / 1000;
    dt = dt > 0.05 ? 0.05 : (dt > 0 ? dt : 0);
    lastFrameTime = now;
    if (needsResize) {
      resizeCanvases();
      shown.cutoff = NaN;
      shown.trace = false;
    }
    if (!labelsMeasured && filterLayer) {
      filterLayer = null; // the font came late: labels again
      shown.cutoff = NaN;
    }
    frames++;

    readInputs();
    const mode = modeOf(inputs.mode);
    const rate = mode === 2 ? inputs.speed : inputs.effectiveHz;
    const added = advanceModulation(dt, mode, rate);

    const depth = inputs.depth;
    const octaves = modValue * depth;
    const cutoff = clamp(inputs.range * Math.pow(2, octaves), FREQ_MIN, FREQ_MAX);
    const Q = clamp(inputs.resonance, 0.5, 10);
    const type = clamp(Math.round(inputs.filterType), 0, 4);
    lastCutoff = cutoff;
    if (cutoff !== shown.cutoff || Q !== shown.Q || type !== shown.type) {
      drawFilterCurve(filterCtx, box.fw, box.fh, cutoff, Q, type);
      shown.cutoff = cutoff; shown.Q = Q; shown.type = type;
      filterDraws++;
    }

    const shownRate = clamp(rate, 0.05, 15);
    // Rebuild the text only when what it shows changes.
    const key = mode === 2 ? -envelopeReleaseMs(inputs.speed) : mode * 100 + shownRate;
    if (key !== readoutKey) {
      readoutKey = key;
      readoutText = formatReadout(mode, shownRate, inputs.speed);
    }
    // A trace that is one flat line looks the same however far it scrolls.
    const flat = sameRun >= HISTORY_LEN;
    if (!shown.trace || readoutText !== shown.readout || (added > 0 && !(flat && shown.flat))) {
      for (let i = 0; i < HISTORY_LEN; i++) orderedHist[i] = history[(head + i) % HISTORY_LEN];
      drawLfoScope(lfoCtx, box.lw, box.lh, orderedHist, mode, readoutText);
      shown.trace = true; shown.flat = flat; shown.readout = readoutText;
      lfoDraws++;
    }
  }

  function tick(now) {
    if (document.hidden) {
      running = false;
      return;
    }
    // Display frames come faster than the scope needs: draw every ~33 ms.
    const pace = performance.now() < busyUntil ? BUSY_FRAME_MS : FRAME_MS;
    if (now - lastDrawAt >= pace - 2) {
      lastDrawAt = now;
      frame(now);
    }
    // The listeners step in the display frames between the scope's: a small
    // change elsewhere on the page in the same frame as the scope makes the
    // engine repaint everything between the two.
    if (lastDrawAt !== now || now - lastListenAt > 2.5 * FRAME_MS) {
      const dt = Math.min(0.05, Math.max(0, (now - lastListenAt) / 1000));
      lastListenAt = now;
      for (let i = 0; i < frameListeners.length; i++) frameListeners[i](dt);
    }
    window.requestAnimationFrame(tick);
  }

  function startScope() {
    filterCanvas = document.getElementById('scopeFilterCanvas');
    lfoCanvas = document.getElementById('scopeLfoCanvas');
    if (!filterCanvas || !lfoCanvas) return;
    lastFrameTime = performance.now();
    window.addEventListener('resize', () => { needsResize = true; });
    watchPixelRatio();
    if (document.fonts && document.fonts.addEventListener) {
      document.fonts.addEventListener('loadingdone', () => { labelsMeasured = false; });
    }
    document.addEventListener('visibilitychange', () => {
      if (!document.hidden && !running) {
        lastFrameTime = performance.now();
        lastDrawAt = -Infinity;
        running = true;
        window.requestAnimationFrame(tick);
      }
    });
    running = true;
    window.requestAnimationFrame(tick);
  }

  // Read-only view for the page's tests; drawing never depends on it.
  window.SweepScope = {
    HISTORY_LEN, HISTORY_RATE, FRAME_MS, BUSY_FRAME_MS, FREQ_TICKS, SIMPLIFY_PX, freqToX, xToFreq, svfGain, formatReadout, simplifyPolyline,
    addFrameListener(fn) { if (typeof fn === 'function') frameListeners.push(fn); },
    // The slower pace for the next `ms` milliseconds.
    busyFor(ms) { busyUntil = Math.max(busyUntil, performance.now() + ms); },
    snapshot() {
      return {
        running, cutoff: lastCutoff, readout: readoutText,
        history: Array.from({ length: HISTORY_LEN }, (_, i) => history[(head + i) % HISTORY_LEN]),
        frames, filterDraws, lfoDraws,
        filterSize: [box.fw, box.fh], lfoSize: [box.lw, box.lh], dpr: box.dpr,
      };
    },
  };

  if (document.readyState === 'complete') startScope();
  else window.addEventListener('load', startScope, { once: true });
})();
