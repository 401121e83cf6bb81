/*
 * Draws a two-panel spectrogram picture of a render and saves it as PNG. draw runs analyse on the
 * input and on the output, giving one FFT column per plot pixel, and picks one dB ceiling shared
 * by both. It then paints each panel pixel by pixel through frequencyAtRow, levelForRow and heat.
 * After that it draws axes, change markers, the dB scale and titles over the panels with a
 * Graphics context. All layout comes from SonogramImage's constants, so coordinates here agree
 * with plotArea. writePng only encodes and stores a finished image.
 */
#include "SonogramImage.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
// With the header's values plotWidth is 1280 − 84 − 96 = 1100 columns and panelHeight is (900 − 46
// − 58 − 44) / 2 = 376 rows.
constexpr int marginLeft = SonogramImage::marginLeft, marginTop = SonogramImage::marginTop;
constexpr int panelGap = SonogramImage::panelGap;
constexpr int plotWidth = SonogramImage::plotWidth, panelHeight = SonogramImage::panelHeight;
// The bottom of every frequency axis; rows map logarithmically from here up to topHz.
constexpr float lowestHz = 20.0f;
// Levels this far or more below the shared ceiling all paint in the darkest colour. drawScale's
// ticks 10 dB apart cover the same span.
constexpr float dynamicRangeDb = 90.0f;

const juce::Colour background { 0xff17171b };
const juce::Colour axisColour { 0xffc8c8d0 };
const juce::Colour textColour { 0xffe6e6ea };

// Power spectra of one buffer, a column per pixel, in dB relative to a full-scale sine.
struct Spectra
{
    int bins = 0;
    double binHz = 0.0;
    std::vector<float> db; // columns × bins
    // Starts at -300 dB, the level the 1e-30 floor gives a silent bin, so an all-silent buffer
    // leaves it there.
    float peakDb = -300.0f;

    // Columns are stored one after another, each bins floats long.
    const float* column (int c) const { return db.data() + (size_t) c * (size_t) bins; }
};

int fftOrderFor (double sampleRate)
{
    // About 85 ms windows: fine enough in frequency to show the low end of a sweep.
    const int order = (int) std::lround (std::log2 (sampleRate * 0.085));
    // At 48 kHz, 4080 samples give log2 ≈ 11.99, order 12 and 4096-point windows. At 8 kHz order 9
    // is raised to 10, and at 384 kHz 14.99 rounds to 15.
    return juce::jlimit (10, 15, order);
}

Spectra analyse (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int order = fftOrderFor (sampleRate);
    const int n = 1 << order;
    juce::dsp::FFT fft (order);
    // work holds 2n floats because the real-only transform writes interleaved real and imaginary
    // pairs in place. power sums the n/2 + 1 bins from DC to Nyquist.
    std::vector<float> window ((size_t) n), work ((size_t) (2 * n)), power ((size_t) (n / 2 + 1));
    // Periodic Hann window: zero at i = 0 and 1 at i = n/2, with coefficients summing to n/2.
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) n);

    Spectra s;
    s.bins = n / 2 + 1;
    // At 48 kHz with n = 4096, each bin is about 11.7 Hz wide.
    s.binHz = sampleRate / n;
    s.db.resize ((size_t) plotWidth * (size_t) s.bins);

    const int length = audio.getNumSamples();
    // At most two channels are analysed and their powers averaged. A buffer with no channels adds
    // nothing, so every bin sits at the floor.
    const int channels = std::max (1, std::min (2, audio.getNumChannels()));
    // A Hann-windowed full-scale sine peaks at n/4 in magnitude.
    const double reference = (double) n * n / 16.0;

    // Column c analyses an n-sample window centred on its share of the buffer. Samples outside the
    // buffer count as zero, so the columns at both ends see partly empty windows.
    for (int c = 0; c < plotWidth; ++c)
    {
        // With 1100 columns and 48000 samples, column 0 centres at sample 21 and column 1099 at
        // sample 47978.
        const auto centre = (juce::int64) ((c + 0.5) / plotWidth * length);
        const auto first = centre - n / 2;
        std::fill (power.begin(), power.end(), 0.0f);
        for (int ch = 0; ch < std::min (channels, audio.getNumChannels()); ++ch)
        {
            const float* x = audio.getReadPointer (ch);
            std::fill (work.begin(), work.end(), 0.0f);
            for (int i = 0; i < n; ++i)
            {
                const auto at = first + i;
                if (at >= 0 && at < length)
                    work[(size_t) i] = x[at] * window[(size_t) i];
            }
            // The true flag asks for the non-negative frequencies only, which is why just bins 0
            // .. n/2 are read from work.
            fft.performRealOnlyForwardTransform (work.data(), true);
            for (int b = 0; b < s.bins; ++b)
            {
                const float re = work[(size_t) (2 * b)], im = work[(size_t) (2 * b + 1)];
                // Dividing by channels gives the mean of the channel powers, so a full-scale sine
                // reads 0 dB in mono or stereo alike.
                power[(size_t) b] += (re * re + im * im) / (float) channels;
            }
        }
        float* out = s.db.data() + (size_t) c * (size_t) s.bins;
        for (int b = 0; b < s.bins; ++b)
        {
            // The 1e-30 term keeps log10 finite on silence and floors empty bins at -300 dB.
            out[b] = (float) (10.0 * std::log10 (power[(size_t) b] / reference + 1.0e-30));
            s.peakDb = std::max (s.peakDb, out[b]);
        }
    }
    return s;
}

// Inverse of rowOfFrequency. Row 0 gives topHz, row panelHeight gives 20 Hz, and equal row steps
// multiply the frequency by the same factor. With topHz 20000, the middle row 188 is about 632 Hz.
float frequencyAtRow (float row, float topHz)
{
    // Row 0 is the top of a panel; rows grow downwards, frequency upwards.
    return lowestHz * std::pow (topHz / lowestHz, 1.0f - row / (float) panelHeight);
}

// Returns a fractional row counted down from the panel top. With topHz 20000, 1000 Hz lands at 376
// × (1 − ln 50 / ln 1000) ≈ 163.
float rowOfFrequency (float hz, float topHz)
{
    return (float) panelHeight * (1.0f - std::log (hz / lowestHz) / std::log (topHz / lowestHz));
}

// One pixel's level: the loudest bin it covers, or, where a pixel is narrower
// than a bin, the spectrum interpolated between its two neighbouring bins.
float levelForRow (const float* column, int bins, double binHz, float lowHz, float highHz)
{
    const double b0 = lowHz / binHz, b1 = highHz / binHz;
    // first..last are the whole bins inside the pixel's range; last < first means the range falls
    // between two bins.
    const int first = (int) std::ceil (b0), last = (int) std::floor (b1);
    if (last >= first)
    {
        float best = -300.0f;
        // The bin range is clipped to the bins that exist before the maximum is taken.
        for (int b = std::max (0, first); b <= std::min (bins - 1, last); ++b)
            best = std::max (best, column[b]);
        return best;
    }
    // At 48 kHz the bottom row spans about 20 to 20.4 Hz, bins 1.71 to 1.74. No bin lies inside,
    // so bins 1 and 2 are blended at t ≈ 0.72.
    const double centre = 0.5 * (b0 + b1);
    const int below = juce::jlimit (0, bins - 1, (int) std::floor (centre));
    const int above = std::min (bins - 1, below + 1);
    const float t = (float) (centre - below);
    return column[below] + (column[above] - column[below]) * t;
}

juce::Colour heat (float t)
{
    // Dark to bright through purple, red and orange: loud reads as bright.
    static const juce::Colour stops[] = { juce::Colour (0xff000004), juce::Colour (0xff2a0b57),
                                          juce::Colour (0xff6b1a6e), juce::Colour (0xffb2324f),
                                          juce::Colour (0xffe8641e), juce::Colour (0xfff9b621),
                                          juce::Colour (0xfffcfdbf) };
    constexpr int last = (int) std::size (stops) - 1;
    // t is clamped, so levels past either end take the end colours. t = 0.5 gives x = 3, exactly
    // the fourth stop; t = 1 gives i = 5 blended fully into the last stop.
    const float x = juce::jlimit (0.0f, 1.0f, t) * (float) last;
    const int i = std::min ((int) x, last - 1);
    return stops[i].interpolatedWith (stops[i + 1], x - (float) i);
}

void paintSpectra (juce::Image& image, const Spectra& s, int top, float topHz, float maxDb)
{
    // Pixels are written straight into the bitmap, each set once, replacing the background fill.
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int c = 0; c < plotWidth; ++c)
    {
        const float* column = s.column (c);
        for (int row = 0; row < panelHeight; ++row)
        {
            // Row r covers the frequencies from its lower edge (r + 1) up to its upper edge (r).
            const float lowHz = frequencyAtRow ((float) row + 1.0f, topHz);
            const float highHz = frequencyAtRow ((float) row, topHz);
            const float level = levelForRow (column, s.bins, s.binHz, lowHz, highHz);
            // A level at maxDb maps to 1, the brightest colour, and one at maxDb − 90 to 0.
            pixels.setPixelColour (marginLeft + c, top + row, heat ((level - (maxDb - dynamicRangeDb)) / dynamicRangeDb));
        }
    }
}

// Below 1 kHz labels are whole hertz. Otherwise they are kilohertz with trailing zeros dropped, so
// 1500 gives "1.5k" and 20000 gives "20k".
juce::String hzLabel (float hz)
{
    if (hz < 1000.0f)
        return juce::String ((int) hz);
    auto k = juce::String (hz / 1000.0f, 2);
    if (k.containsChar ('.'))
        k = k.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return k + "k";
}

// Picks the smallest listed step that gives at most 12 intervals. 10 s gets 1 s steps, since 0.5 s
// would need 20; anything above 7200 s gets 1200 s.
double timeStep (double seconds)
{
    for (double step : { 0.05, 0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0 })
        if (seconds / step <= 12.0)
            return step;
    return 1200.0;
}

void drawAxes (juce::Graphics& g, int top, float topHz, double seconds, const juce::String& name)
{
    const juce::Rectangle<int> plot (marginLeft, top, plotWidth, panelHeight);

    g.setFont (juce::FontOptions (13.0f));
    float highestTick = lowestHz;
    for (float hz : { 20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f })
    {
        // The 0.1 % slack keeps a tick that equals topHz up to float rounding.
        if (hz > topHz * 1.001f)
            continue;
        highestTick = hz;
        const float y = (float) top + rowOfFrequency (hz, topHz);
        g.setColour (juce::Colours::white.withAlpha (0.16f));
        g.drawHorizontalLine ((int) y, (float) plot.getX(), (float) plot.getRight());
        g.setColour (axisColour);
        g.drawHorizontalLine ((int) y, (float) plot.getX() - 6.0f, (float) plot.getX());
        g.drawText (hzLabel (hz), plot.getX() - 50, (int) y - 8, 40, 16, juce::Justification::centredRight);
    }

    // Below 40 kHz the top of the axis is half the rate: label it when no tick is near.
    if (rowOfFrequency (highestTick, topHz) > 16.0f)
    {
        // 16 px is the label height. At 32 kHz the top is 16 kHz and the 10 kHz tick sits about 26
        // rows down, so "16k" gets its own label. At 48 kHz the 20 kHz tick is at row 0 and no
        // extra label is drawn.
        g.setColour (axisColour);
        g.drawHorizontalLine (top, (float) plot.getX() - 6.0f, (float) plot.getX());
        g.drawText (hzLabel (topHz), plot.getX() - 50, top - 8, 40, 16, juce::Justification::centredRight);
    }

    const double step = timeStep (seconds);
    // The 1e-9 slack keeps a tick that lands exactly on the end despite rounding in k × step.
    for (int k = 0; k * step <= seconds + 1.0e-9; ++k)
    {
        const double t = k * step;
        const float x = (float) marginLeft + (float) (t / seconds * plotWidth);
        g.setColour (axisColour);
        // Only the tick line is pulled inside the right edge; its label stays centred on the true
        // x.
        g.drawVerticalLine ((int) std::min (x, (float) plot.getRight() - 1.0f), (float) plot.getBottom(), (float) plot.getBottom() + 6.0f);
        // Two decimals for 0.05 s steps, one for other sub-second steps, whole seconds otherwise.
        const auto label = step < 1.0 ? juce::String (t, step < 0.1 ? 2 : 1) : juce::String ((int) std::lround (t));
        g.drawText (label, (int) x - 30, plot.getBottom() + 7, 60, 16, juce::Justification::centred);
    }

    g.setColour (axisColour);
    // The frame lies one pixel outside the plot so it covers no spectrum pixels.
    g.drawRect (plot.expanded (1), 1);

    // The panel's name on a dark tab so it reads over any spectrum.
    g.setFont (juce::FontOptions (15.0f, juce::Font::bold));
    // The tab is the name's width plus 8 px of padding on each side.
    const int tabWidth = juce::GlyphArrangement::getStringWidthInt (g.getCurrentFont(), name) + 16;
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRect (plot.getX(), top, tabWidth, 22);
    g.setColour (textColour);
    g.drawText (name, plot.getX() + 8, top, tabWidth - 8, 22, juce::Justification::centredLeft);

    // Frequency axis title, written upwards along the panel.
    g.setFont (juce::FontOptions (13.0f));
    const float cx = 16.0f, cy = (float) top + panelHeight * 0.5f;
    // Restores the transform when the function returns; nothing is drawn after the rotated title.
    juce::Graphics::ScopedSaveState save (g);
    // A quarter turn anticlockwise about (16, panel middle) makes the title read bottom to top in
    // the left margin.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, cx, cy));
    g.drawText ("Frequency (Hz)", juce::Rectangle<float> (cx - 80.0f, cy - 9.0f, 160.0f, 18.0f), juce::Justification::centred);
}

void drawMarkers (juce::Graphics& g, const std::vector<SonogramImage::Marker>& markers, double seconds,
                  const int panelTops[2])
{
    g.setFont (juce::FontOptions (12.0f));
    for (size_t i = 0; i < markers.size(); ++i)
    {
        const auto& m = markers[i];
        // Markers use the same time scale as the axes, so x is measured against the input's
        // length.
        const float x = (float) marginLeft + (float) (m.seconds / seconds * plotWidth);
        for (int p = 0; p < 2; ++p)
        {
            const float dashes[] = { 5.0f, 4.0f };
            g.setColour (juce::Colours::white.withAlpha (0.8f));
            g.drawDashedLine (juce::Line<float> (x, (float) panelTops[p], x, (float) (panelTops[p] + panelHeight)), dashes, 2);
        }
        // Labels step down so neighbouring changes stay readable.
        const int labelWidth = juce::GlyphArrangement::getStringWidthInt (g.getCurrentFont(), m.label) + 8;
        // Labels cycle through four rows 17 px apart below the output panel's name tab, so marker
        // 4 is back in the first row.
        const int y = panelTops[1] + 26 + (int) (i % 4) * 17;
        // A label that would overrun the plot's right edge is shifted left to end there.
        const int lx = std::min ((int) x + 3, marginLeft + plotWidth - labelWidth);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRect (lx, y, labelWidth, 16);
        g.setColour (textColour);
        g.drawText (m.label, lx + 4, y, labelWidth - 4, 16, juce::Justification::centredLeft);
    }
}

void drawScale (juce::Graphics& g, float maxDb)
{
    // The bar sits 22 px right of the plot and spans both panels and the gap between them.
    const int x = marginLeft + plotWidth + 22, w = 16;
    const int top = marginTop, bottom = marginTop + 2 * panelHeight + panelGap;
    for (int y = top; y < bottom; ++y)
    {
        // The top of the bar is heat 1 (the ceiling) and the bottom heat 0, matching the panels.
        g.setColour (heat (1.0f - (float) (y - top) / (float) (bottom - top - 1)));
        g.drawHorizontalLine (y, (float) x, (float) (x + w));
    }
    g.setColour (axisColour);
    g.drawRect (x - 1, top - 1, w + 2, bottom - top + 2, 1);
    g.setFont (juce::FontOptions (12.0f));
    for (int k = 0; k <= 9; ++k)
    {
        // Ten ticks 10 dB apart run from maxDb down to maxDb − 90, the span paintSpectra maps onto
        // the colours.
        const float db = maxDb - 10.0f * (float) k;
        const int y = top + (int) std::lround ((double) k / 9.0 * (bottom - top - 1));
        g.drawHorizontalLine (y, (float) (x + w), (float) (x + w + 4));
        g.drawText (juce::String ((int) db), x + w + 6, y - 8, 40, 16, juce::Justification::centredLeft);
    }
    g.drawText ("dBFS", x - 12, bottom + 6, 60, 16, juce::Justification::centredLeft);
}
} // namespace

juce::Image SonogramImage::draw (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                    double sampleRate, const juce::String& title, const std::vector<Marker>& markers)
{
    // Both spectra are computed before drawing. The shared ceiling rounds the louder peak up to a
    // multiple of 10 dB and never goes below -90, so a peak of -3.2 dB gives 0 and silence gives
    // -90.
    const Spectra in = analyse (input, sampleRate);
    const Spectra out = analyse (output, sampleRate);
    // The frequency axis ends at Nyquist or 20 kHz, whichever is lower.
    const float topHz = (float) std::min (20000.0, sampleRate * 0.5);
    // One scale for both panels, so what the effect removes shows as darker.
    const float maxDb = std::ceil (std::max ({ in.peakDb, out.peakDb, -dynamicRangeDb }) / 10.0f) * 10.0f;
    // At least one sample, so an empty input still gives a nonzero time span to divide by.
    const double seconds = std::max (1, input.getNumSamples()) / sampleRate;

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    // Panel tops come from plotArea: 46, and 46 + 376 + 44 = 466.
    const int panelTops[2] = { plotArea (0).getY(), plotArea (1).getY() };
    // Spectra are painted first so that axes, markers and labels land on top.
    paintSpectra (image, in, panelTops[0], topHz, maxDb);
    paintSpectra (image, out, panelTops[1], topHz, maxDb);
    drawAxes (g, panelTops[0], topHz, seconds, "Input");
    drawAxes (g, panelTops[1], topHz, seconds, "Output");
    drawMarkers (g, markers, seconds, panelTops);
    drawScale (g, maxDb);

    g.setColour (textColour);
    g.setFont (juce::FontOptions (17.0f, juce::Font::bold));
    g.drawText (title, marginLeft, 10, plotWidth, 26, juce::Justification::centredLeft);
    g.setFont (juce::FontOptions (14.0f));
    g.drawText ("Time (s)", marginLeft, height - 28, plotWidth, 20, juce::Justification::centred);
    return image;
}

bool SonogramImage::writePng (const juce::Image& image, const juce::File& file, juce::String& error)
{
    // The temporary sibling sits in the same directory as the target, and the target is only
    // replaced once the whole image is written.
    const juce::File temp = file.getSiblingFile (file.getFileName() + ".part");
    bool written = false;
    {
        juce::FileOutputStream stream (temp);
        // setPosition and truncate drop anything a previous .part left behind, since the stream
        // opens an existing file without emptying it.
        if (stream.openedOk() && stream.setPosition (0) && stream.truncate().wasOk())
        {
            juce::PNGImageFormat png;
            written = png.writeImageToStream (image, stream);
            stream.flush();
            // The status is checked after the flush so buffered write errors count too.
            written = written && stream.getStatus().wasOk();
        }
    }
    // The stream's scope closed it before the move. On any failure the partial file is deleted and
    // the target is left untouched.
    if (! written || ! temp.moveFileTo (file))
    {
        temp.deleteFile();
        error = "cannot write '" + file.getFullPathName() + "'";
        return false;
    }
    return true;
}
