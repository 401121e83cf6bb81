/*
 * Turns parameter values into the panel's readout text and reads typed or host text back into
 * plain values. Choices and switches go through word tables, compared without regard to case.
 * Knobs go through a scanner that finds the first number in the text with an optional unit after
 * it, and the units the readouts show (kHz, ms, dB) are converted back. fromText reads any text
 * loosely. fromTypedText adds the value-entry rules: a leading number is required, and a bare
 * number is read in the unit the current readout shows. fixed rounds to a number of decimals with
 * ties going away from zero.
 */
#include "ParameterText.h"

#include "ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <vector>

namespace ostrel
{
namespace
{
    using Words = std::vector<const char*>;

    // The panel's words for the choices: the first list is what it shows,
    // the others what it also accepts ("" holds a place without a word).
    struct ChoiceWords
    {
        // The parameter this entry's words belong to.
        const char* id;
        // Each list holds one word per choice index, in the same order; an empty word is skipped
        // when matching.
        std::vector<Words> lists;
    };

    // Built once, on the first call, and shared by every reader and writer below.
    const std::vector<ChoiceWords>& choiceWords()
    {
        static const std::vector<ChoiceWords> table {
            { ParamIds::mode,        { { "Filter", "Sample/Hold", "Envelope" }, { "", "S/H", "Env" },
                                       { "", "Sample and Hold", "" }, { "", "Sample & Hold", "" } } },
            { ParamIds::filterType,  { { "LP", "BP", "HP", "Notch", "Peak" },
                                       { "Low Pass", "Band Pass", "High Pass", "Notch", "Peak" },
                                       { "Lowpass", "Bandpass", "Highpass", "", "" } } },
            { ParamIds::tempoSync,   { { "Free", "4 Bar", "2 Bar", "1 Bar", "1/2", "1/4", "1/8", "1/16" },
                                       { "Off", "4 Bars", "2 Bars", "", "Half Note", "Quarter Note", "Eighth Note", "Sixteenth Note" } } },
            { ParamIds::lfoWaveform, { { "Triangle", "Sine", "Square", "Sawtooth", "Random" },
                                       { "Tri", "Sin", "Sqr", "Saw", "Rnd" } } },
            { ParamIds::cabinet,     { { "Direct", "Rotating (Subtle)", "Rotating (Full)" },
                                       { "Direct", "Rot.S", "Rot.F" }, { "", "Subtle", "Full" } } },
            { ParamIds::otaModel,    { { "Authentic", "Smooth" }, { "Auth", "Smooth" } } },
            { ParamIds::quality,     { { "Off", "Eco", "Standard", "High" }, { "Off", "Eco", "Std", "High" } } },
            { ParamIds::envelopeKey, { { "Input", "Sidechain" }, { "In", "SC" }, { "", "Side Chain" }, { "", "Key" } } },
        };
        return table;
    }

    // A linear search over the few entries; nullptr means the ID has no choice words, which the
    // callers use to tell a choice from a knob or switch.
    const ChoiceWords* wordsFor (std::string_view id)
    {
        for (const auto& c : choiceWords())
            if (id == c.id)
                return &c;
        return nullptr;
    }

    // A switch's two readouts and the words read as on and off.
    struct SwitchWords
    {
        const char* id;
        const char* onText;
        const char* offText;
        // Compared with trimmed, lower-cased text, so every entry here is written in lower case.
        Words ones, zeros;
    };

    const std::vector<SwitchWords>& switchWords()
    {
        static const std::vector<SwitchWords> table {
            { ParamIds::bypass, "Bypassed", "Active",
              { "bypass", "bypassed", "on", "true", "1" }, { "active", "off", "false", "0" } },
            { ParamIds::cabinet2mic, "Stereo", "Single",
              { "stereo", "2-mic", "2mic", "two", "on", "true", "1" }, { "single", "mono", "one", "off", "false", "0" } },
        };
        return table;
    }

    const SwitchWords* switchFor (std::string_view id)
    {
        for (const auto& s : switchWords())
            if (id == s.id)
                return &s;
        return nullptr;
    }

    // Math.round: halves go up, also below zero.
    double roundHalfUp (double v)
    {
        // 2.5 gives 3, and -2.5 gives -2, because floor(-2.5) is -3 and the remainder is exactly
        // 0.5.
        const double f = std::floor (v);
        return v - f >= 0.5 ? f + 1.0 : f;
    }

    // Rounded half up, then printed as a whole number with no decimal point.
    juce::String rounded (double v) { return juce::String ((juce::int64) roundHalfUp (v)); }

    double clampTo (double v, double lo, double hi) { return std::min (hi, std::max (lo, v)); }

    // Inverts a speed in Hz into the envelope's release readout: 1 Hz gives 250 ms and 15 Hz gives
    // 16.7 ms, shown as 17. 0.05 Hz would give 5000 ms and is held to 500.
    double envelopeReleaseMs (double hz) { return std::min (500.0, std::max (5.0, 1000.0 / (4.0 * hz))); }

    // v²/2500 is the same gain that ParameterCache::store makes (w² × 0.0004), so 50 reads 0 dB
    // and 100 reads about +12.04 dB.
    double outputDb (double v) { return 20.0 * std::log10 ((v * v) / 2500.0); }

    // The readouts use the typographic minus sign, and isMinus accepts the same character when
    // reading.
    const juce::String minusSign = juce::String::charToString ((juce::juce_wchar) 0x2212);
    const juce::String infinity = juce::String::charToString ((juce::juce_wchar) 0x221E);
    const juce::String degree = juce::String::charToString ((juce::juce_wchar) 0x00B0);

    // ---- reading ----

    bool isSpace (char32_t c) { return juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c) || c == 0xA0 || c == 0xFEFF; }
    bool isDigit (char32_t c) { return c >= '0' && c <= '9'; }
    bool isMinus (char32_t c) { return c == '-' || c == 0x2212; }
    bool isSign (char32_t c)  { return c == '+' || isMinus (c); }

    // ASCII letters only, which is enough for the unit and word lists compared through it.
    char32_t lower (char32_t c) { return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c; }

    struct Found
    {
        double value;
        // This is where a caller learns which unit followed the number.
        juce::String unit; // lower case: khz, hz, k, ms, s, db, % or empty
    };

    // Length of a number (digits with an optional fraction, or a bare fraction) at i; 0 for none.
    size_t numberLength (const std::u32string& s, size_t i)
    {
        // The count includes a trailing point, so "12." counts 3 and ".5" counts 2, while "."
        // alone counts 0. There is no exponent, so "1e3" reads as 1.
        size_t j = i;
        while (j < s.size() && isDigit (s[j])) ++j;
        if (j > i)
        {
            if (j < s.size() && s[j] == '.')
                for (++j; j < s.size() && isDigit (s[j]); ++j) {}
            return j - i;
        }
        if (i < s.size() && s[i] == '.' && i + 1 < s.size() && isDigit (s[i + 1]))
        {
            for (j = i + 1; j < s.size() && isDigit (s[j]); ++j) {}
            return j - i;
        }
        return 0;
    }

    // A prefix test: the word must be lower-case ASCII and the text is lowered one character at a
    // time, so "Hz", "HZ" and "hzx" all match "hz".
    bool startsWithWord (const std::u32string& s, size_t i, const char* word)
    {
        for (size_t k = 0; word[k] != 0; ++k)
            if (i + k >= s.size() || lower (s[i + k]) != (char32_t) (unsigned char) word[k])
                return false;
        return true;
    }

    // The first number anywhere in the text with the unit word after it;
    // a leading minus infinity reads as -inf.
    std::optional<Found> firstNumberWithUnit (const juce::String& text)
    {
        // Decoded into code points, so each index below is one character, whatever the encoding.
        std::u32string s;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            s.push_back ((char32_t) p.getAndAdvance());

        size_t i = 0;
        while (i < s.size() && isSpace (s[i])) ++i;
        // Minus infinity is only recognised at the start, after spaces. Both "−∞ dB" and "- inf"
        // qualify, and the unit is "db" only when the trimmed text ends in it.
        if (i < s.size() && isMinus (s[i]))
        {
            size_t j = i + 1;
            while (j < s.size() && isSpace (s[j])) ++j;
            if (j < s.size() && (s[j] == 0x221E || startsWithWord (s, j, "inf")))
            {
                size_t end = s.size();
                while (end > 0 && isSpace (s[end - 1])) --end;
                const bool db = end >= 2 && startsWithWord (s, end - 2, "db");
                return Found { -std::numeric_limits<double>::infinity(), db ? "db" : "" };
            }
        }

        // Every position is tried in turn. A sign counts only when a number follows it directly,
        // so "Q 2.5" reads 2.5 and "a-5" reads -5. The unit may follow after spaces. "khz" is
        // listed before "k" so that "2khz" is not read as "k".
        for (i = 0; i < s.size(); ++i)
        {
            size_t start = i;
            bool negative = false;
            size_t len = 0;
            if (isSign (s[i]) && (len = numberLength (s, i + 1)) > 0)
            {
                negative = isMinus (s[i]);
                start = i + 1;
            }
            else if ((len = numberLength (s, i)) == 0)
            {
                continue;
            }

            // The digits and the point are plain ASCII by now, so each narrows to char without
            // loss.
            juce::String digits;
            for (size_t k = start; k < start + len; ++k)
                digits += (char) s[k];
            const double n = digits.getDoubleValue();

            size_t u = start + len;
            while (u < s.size() && isSpace (s[u])) ++u;
            juce::String unit;
            for (auto* word : { "khz", "hz", "k", "ms", "s", "db", "%" })
                if (startsWithWord (s, u, word)) { unit = word; break; }

            return Found { negative ? -n : n, unit };
        }
        return std::nullopt;
    }

    // Drops the minus infinity that firstNumberWithUnit can return, for the callers that have no
    // use for it.
    std::optional<double> firstFiniteNumber (const juce::String& text)
    {
        const auto found = firstNumberWithUnit (text);
        if (found && std::isfinite (found->value))
            return found->value;
        return std::nullopt;
    }

    // A knob's text: a bare number is in the parameter's own unit; the unit a
    // readout shows (kHz, ms, dB) is converted back.
    std::optional<float> knobFromText (std::string_view id, const juce::String& text)
    {
        // "2.5k" on the range gives 2500, and "-12 dB" on the output gives 50 × 10^(-12/40), about
        // 25.1. Any minus infinity on the output gives its minimum, 0. On the speed, "250 ms"
        // gives 1 Hz; milliseconds are first held to 16.7..500, so "1000 ms" gives 0.5 Hz.
        const auto& spec = parameterTable[parameterIndex (id)];
        const auto found = firstNumberWithUnit (text);
        if (! found)
            return std::nullopt;

        double v = found->value;
        const auto& unit = found->unit;
        if (id == ParamIds::output && (unit == "db" || (std::isinf (v) && v < 0)))
            v = std::isinf (v) ? (double) spec.minimum : 50.0 * std::pow (10.0, v / 40.0);
        else if (id == ParamIds::range && (unit == "khz" || unit == "k"))
            v *= 1000.0;
        else if (id == ParamIds::speed && unit == "ms")
            v = 1000.0 / (4.0 * clampTo (v, 1000.0 / (4.0 * spec.maximum), 500.0));

        // Rejects a dB figure large enough to make pow overflow to infinity.
        if (! std::isfinite (v))
            return std::nullopt;
        return (float) clampTo (v, spec.minimum, spec.maximum);
    }

    // Whether the text starts with a number (or minus infinity), as the
    // panel's value entry insists; "about 5" is no entry.
    bool startsWithNumber (const juce::String& text)
    {
        std::u32string s;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            s.push_back ((char32_t) p.getAndAdvance());
        size_t i = 0;
        while (i < s.size() && isSpace (s[i])) ++i;
        if (i < s.size() && isSign (s[i]))
        {
            ++i;
            // Only a minus may lead into infinity; after "+" the text must go straight on with a
            // number.
            if (isMinus (s[i - 1]))
            {
                size_t j = i;
                while (j < s.size() && isSpace (s[j])) ++j;
                if (j < s.size() && (s[j] == 0x221E || startsWithWord (s, j, "inf")))
                    return true;
            }
        }
        return numberLength (s, i) > 0;
    }

    // A knob's value entry: the number is in the unit its readout shows now
    // (dB for the output, kHz for a range at 1 kHz and up, ms for the speed
    // in Envelope mode) unless the text names another.
    std::optional<float> knobFromEntry (std::string_view id, const juce::String& rawText, double current, int mode)
    {
        const auto& spec = parameterTable[parameterIndex (id)];
        // A host's field starts from the readout, whose "Q" comes before the number.
        auto text = rawText.trimStart();
        // Only one leading Q is removed. "Q 2.5" leaves " 2.5", whose spaces startsWithNumber
        // skips.
        if (id == ParamIds::resonance && text.startsWithIgnoreCase ("q"))
            text = text.substring (1);
        const auto found = firstNumberWithUnit (text);
        if (! found || ! startsWithNumber (text))
            return std::nullopt;

        const double n = found->value;
        const auto& unit = found->unit;
        double v = n;
        // On the output, "%" takes the number as the control position, so "50%" gives 50. Anything
        // else is dB, bare or not: "0" gives 50 (unity) and "-inf" gives 0.
        if (id == ParamIds::output)
            v = unit == "%" ? n : (std::isinf (n) && n < 0 ? 0.0 : 50.0 * std::pow (10.0, n / 40.0));
        else if (id == ParamIds::range)
            v = current >= 1000.0 ? ((unit == "hz" || (unit.isEmpty() && n >= 80.0)) ? n : n * 1000.0)
                                  : ((unit == "khz" || unit == "k") ? n * 1000.0 : n);
        else if (id == ParamIds::speed && mode == 2 && unit != "hz")
            v = 1000.0 / (4.0 * clampTo (n, 1000.0 / (4.0 * spec.maximum), 500.0));

        // Only NaN is refused here. An infinite value clamps to the nearest end, as an overflowing
        // dB figure on the output clamps to 100.
        if (std::isnan (v))
            return std::nullopt;
        return (float) clampTo (v, spec.minimum, spec.maximum);
    }

    // Words come first, in list order. After that, a number is rounded half up and held to the
    // index range: "2.5" gives 3, "-1" gives 0 and "9" gives the last choice.
    std::optional<float> choiceFromText (const ChoiceWords& words, const juce::String& text)
    {
        const auto t = text.trim().toLowerCase();
        for (const auto& list : words.lists)
            for (size_t i = 0; i < list.size(); ++i)
                if (*list[i] != 0 && juce::String::fromUTF8 (list[i]).toLowerCase() == t)
                    return (float) i;

        const auto n = firstFiniteNumber (t);
        if (! n)
            return std::nullopt;
        return (float) clampTo (roundHalfUp (*n), 0.0, (double) words.lists.front().size() - 1.0);
    }

    // Words first; otherwise any number above 0.5 is on, so "0.7" gives 1 and "0.5" gives 0.
    std::optional<float> switchFromText (const SwitchWords& words, const juce::String& text)
    {
        const auto t = text.trim().toLowerCase();
        for (auto* w : words.ones)  if (t == w) return 1.0f;
        for (auto* w : words.zeros) if (t == w) return 0.0f;
        const auto n = firstFiniteNumber (t);
        if (! n)
            return std::nullopt;
        return *n > 0.5 ? 1.0f : 0.0f;
    }
} // namespace

// Non-finite values are printed as juce::String prints them; only finite ones take the
// digit-by-digit path.
juce::String ParameterText::fixed (double value, int decimals)
{
    if (! std::isfinite (value))
        return juce::String (value);

    // The exact decimal expansion of the double, then rounded by hand: printf
    // would send exact ties to even, the page sends them away from zero.
    char buffer[512];
    std::snprintf (buffer, sizeof (buffer), "%.60f", std::abs (value));
    std::string digits (buffer);
    const auto point = digits.find ('.');
    std::string whole = digits.substr (0, point);
    std::string frac = digits.substr (point + 1);
    // Rounding is decided by the first dropped digit of the expansion. 0.25 at one decimal sees
    // '5' and gives 0.3. 0.15 is stored slightly below 0.15, so it sees '4' and gives 0.1.
    const bool up = frac[(size_t) decimals] >= '5';
    std::string kept = whole + frac.substr (0, (size_t) decimals);

    if (up)
    {
        // The carry runs from the last kept digit. 9.96 at one decimal keeps "99", which turns to
        // "00" with the carry left over, so a '1' is inserted and the result is "10.0".
        int k = (int) kept.size() - 1;
        for (; k >= 0; --k)
        {
            if (kept[(size_t) k] == '9') { kept[(size_t) k] = '0'; continue; }
            ++kept[(size_t) k];
            break;
        }
        if (k < 0)
            kept.insert (kept.begin(), '1');
    }

    // Measured after any inserted digit, so the point lands in the right place after a carry.
    const auto wholeLength = kept.size() - (size_t) decimals;
    std::string out = kept.substr (0, wholeLength);
    if (decimals > 0)
        out += "." + kept.substr (wholeLength);

    // A result that rounds to all zeros loses its sign, so -0.04 at one decimal prints "0.0", not
    // "-0.0".
    const bool zero = out.find_first_not_of ("0.") == std::string::npos;
    return juce::String ((value < 0.0 && ! zero) ? "-" : "") + juce::String (out);
}

// mode matters only for the speed, whose readout in Envelope mode (2) is the release time rather
// than a rate.
juce::String ParameterText::toText (std::string_view id, float plainValue, int mode)
{
    const double v = plainValue;

    if (const auto* s = switchFor (id))
        return v > 0.5 ? s->onText : s->offText;

    if (const auto* c = wordsFor (id))
    {
        const auto& shown = c->lists.front();
        const double i = roundHalfUp (v);
        // A value outside the choices shows the first word rather than none.
        return juce::String::fromUTF8 (shown[(i >= 0.0 && i < (double) shown.size()) ? (size_t) i : 0]);
    }

    // 1250 shows "1.25 kHz" and 440 shows "440 Hz".
    if (id == ParamIds::range)
        return v >= 1000.0 ? fixed (v / 1000.0, 2) + " kHz" : rounded (v) + " Hz";
    if (id == ParamIds::resonance)
        return "Q " + fixed (v, 1);
    if (id == ParamIds::depth)
        return fixed (v, 1) + " oct";
    if (id == ParamIds::speed)
    {
        if (mode == 2)
            return rounded (envelopeReleaseMs (v)) + " ms";
        // Below 1 Hz two decimals are shown: 0.5 gives "0.50 Hz" and 2 gives "2.0 Hz".
        return fixed (v, v >= 1.0 ? 1 : 2) + " Hz";
    }
    if (id == ParamIds::mix)
        return rounded (v) + "%";
    if (id == ParamIds::output)
    {
        // The bottom half step reads as minus infinity, matching knobFromEntry, which maps "-inf"
        // back to 0.
        if (v <= 0.5)
            return minusSign + infinity + " dB";
        const double d = outputDb (v);
        const auto t = fixed (d, 1);
        // The plus sign appears only when the shown figure is not zero. 100 gives "+12.0 dB",
        // while a gain just above unity that prints "0.0" gets no sign.
        return (d > 0.0 && t != "0.0" ? "+" : "") + t + " dB";
    }
    if (id == ParamIds::sensitivity)
        return fixed (v, 1) + "x";
    // Below 5 ms one decimal is shown ("1.5 ms"); above that, whole milliseconds ("12 ms").
    if (id == ParamIds::attack)
        return (v < 5.0 ? fixed (v, 1) : rounded (v)) + " ms";
    if (id == ParamIds::cabinetRate)
        return fixed (v, v >= 10.0 ? 1 : v >= 1.0 ? 2 : 3) + " Hz";
    if (id == ParamIds::cabinetMicSpacing || id == ParamIds::cabinetMicAngle)
        return fixed (v, 1) + degree;

    // The fallback for an ID with no readout rule.
    return juce::String (v);
}

// The rotor rate needs a leading number but is otherwise read as fromText reads it. Switches,
// choices, mic spacing and angle, and unknown IDs go to fromText, where an unknown ID ends in
// nullopt. Every other knob goes through knobFromEntry with the current value and mode.
std::optional<float> ParameterText::fromTypedText (std::string_view id, const juce::String& text, float currentPlain, int mode)
{
    if (id == ParamIds::cabinetRate)
    {
        if (! startsWithNumber (text))
            return std::nullopt;
        return fromText (id, text);
    }
    if (switchFor (id) != nullptr || wordsFor (id) != nullptr
        || id == ParamIds::cabinetMicSpacing || id == ParamIds::cabinetMicAngle || parameterIndex (id) < 0)
        return fromText (id, text);
    return knobFromEntry (id, text, currentPlain, mode);
}

std::optional<float> ParameterText::fromText (std::string_view id, const juce::String& text)
{
    if (const auto* s = switchFor (id))
        return switchFromText (*s, text);
    if (const auto* c = wordsFor (id))
        return choiceFromText (*c, text);

    // These have no unit conversion: the first finite number is clamped to the table's range.
    if (id == ParamIds::cabinetRate || id == ParamIds::cabinetMicSpacing)
    {
        const auto n = firstFiniteNumber (text);
        if (! n)
            return std::nullopt;
        const auto& spec = parameterTable[parameterIndex (id)];
        return (float) clampTo (*n, spec.minimum, spec.maximum);
    }
    if (id == ParamIds::cabinetMicAngle)
    {
        // The angle wraps instead of stopping at the ends.
        const auto n = firstFiniteNumber (text);
        if (! n)
            return std::nullopt;
        // -90 gives 270 and 720 gives 0.
        const double r = std::fmod (*n, 360.0);
        return (float) (r < 0.0 ? r + 360.0 : r);
    }
    // Any other known ID is a knob whose readout units are converted back.
    if (parameterIndex (id) >= 0)
        return knobFromText (id, text);
    return std::nullopt;
}
} // namespace ostrel
