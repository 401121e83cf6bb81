#!/usr/bin/env python3
"""Per-beat spectral centroid of bounces keyed by a kick pattern, and how far two renders differ.

usage: tools/ardour-sidechain-analyse.py BPM KEYED.wav UNKEYED.wav [REFERENCE.wav]
Each beat is measured just after the kick (10-110 ms) and just before the next one (the last
100 ms): a keyed envelope opens the filter on the kick, so the centroid jumps there; an
envelope following the steady pad does not. REFERENCE (a render of the same signals outside
the host) is compared with KEYED sample by sample, at the best alignment within +-64 samples.
"""
import cmath, math, struct, sys, wave


def read_wav(path):
    """Float or 16/24/32-bit PCM WAV, channels mixed to mono."""
    with open(path, "rb") as f:
        data = f.read()
    pos, fmt, rate, chans, bits, frames = 12, None, 0, 0, 0, b""
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt, chans, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if fmt == 0xFFFE:
                fmt = struct.unpack("<H", body[24:26])[0]
        elif cid == b"data":
            frames = body
        pos += 8 + size + (size & 1)
    width = bits // 8
    count = len(frames) // width
    if fmt == 3 and bits == 32:
        values = struct.unpack("<%df" % count, frames[:count * 4])
    elif bits == 16:
        values = [v / 32768.0 for v in struct.unpack("<%dh" % count, frames[:count * 2])]
    elif bits == 24:
        values = [int.from_bytes(frames[i:i + 3], "little", signed=True) / 8388608.0
                  for i in range(0, count * 3, 3)]
    elif bits == 32:
        values = [v / 2147483648.0 for v in struct.unpack("<%di" % count, frames[:count * 4])]
    else:
        sys.exit("%s: unsupported WAV format" % path)
    mono = [sum(values[i:i + chans]) / chans for i in range(0, len(values), chans)]
    return rate, mono


def fft(x):
    n = len(x)
    if n == 1:
        return x
    even, odd = fft(x[0::2]), fft(x[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k], out[k + n // 2] = even[k] + t, even[k] - t
    return out


def centroid(samples, rate):
    n = 4096
    frame = samples[:n] + [0.0] * (n - len(samples[:n]))
    windowed = [v * (0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))) for i, v in enumerate(frame)]
    mags = [abs(c) for c in fft(windowed)[:n // 2]]
    total = sum(mags)
    return sum(i * rate / n * m for i, m in enumerate(mags)) / total if total > 0 else 0.0


def per_beat(path, bpm):
    rate, x = read_wav(path)
    beat = int(round(rate * 60.0 / bpm))
    on, off = [], []
    for start in range(0, len(x) - beat + 1, beat):
        on.append(centroid(x[start + rate // 100:start + rate // 100 + rate // 10], rate))
        off.append(centroid(x[start + beat - rate // 10:start + beat], rate))
    return on, off


def best_alignment(a, b, settle):
    best = None
    for shift in range(-64, 65):
        lo, hi = max(0, shift), min(len(a), len(b) + shift)
        worst = max(abs(a[i] - b[i - shift]) for i in range(lo, hi, 7))
        if best is None or worst < best[1]:
            best = (shift, worst)
    shift = best[0]
    lo, hi = max(0, shift), min(len(a), len(b) + shift)
    diff = [a[i] - b[i - shift] for i in range(lo, hi)]
    peak = max(abs(v) for v in a)
    settled = max(abs(v) for v in diff[settle:])
    return shift, max(abs(v) for v in diff), math.sqrt(sum(v * v for v in diff) / len(diff)), peak, settled


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    bpm = float(sys.argv[1])
    print("beat  keyed: after kick / before next (Hz)   unkeyed: after kick / before next (Hz)")
    k_on, k_off = per_beat(sys.argv[2], bpm)
    u_on, u_off = per_beat(sys.argv[3], bpm)
    for i in range(len(k_on)):
        print("%3d   %8.0f / %8.0f                  %8.0f / %8.0f" % (i, k_on[i], k_off[i], u_on[i], u_off[i]))
    ratio = lambda on, off: sum(on) / len(on) / (sum(off) / len(off))
    print("mean centroid after kick / before next kick: keyed %.2f, unkeyed %.2f"
          % (ratio(k_on, k_off), ratio(u_on, u_off)))
    if len(sys.argv) == 5:
        rate, a = read_wav(sys.argv[2])
        _, b = read_wav(sys.argv[4])
        # A host may hand the settings to a plug-in that is already running, so the first
        # moments can differ by the parameters' smoothing; after 100 ms they should not.
        shift, peak_diff, rms_diff, peak, settled = best_alignment(a, b, rate // 10)
        db = lambda d: 20 * math.log10(d / peak) if d > 0 else float("-inf")
        print("against the reference: best shift %+d samples, peak difference %.2e (%.1f dB re the output's"
              " peak), RMS difference %.2e; after the first 100 ms peak difference %.2e (%.1f dB)"
              % (shift, peak_diff, db(peak_diff), rms_diff, settled, db(settled)))


main()
