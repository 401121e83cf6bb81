/*
 * Turns a ValueTree into a KDV7Preset with lenient readers that accept strings, doubles, 64-bit
 * integers or plain ints for each property. Every parameter is then limited to its range, so a
 * malformed tree still gives a usable record. The file also derives a parameter signature. Each
 * parameter, in forEachParameter order, is written as text joined by dots, with floats in
 * six-digit general format, and that text is hashed into hexadecimal.
 */
#include "KDV7Preset.h"

#include "NumberText.h"

#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

namespace ostrel
{
namespace
{
    int readProperty (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
    {
        const auto* v = tree.getPropertyPointer (key);
        if (v == nullptr)
            return fallback;
        // Text goes through NumberText::leadingInt. A double is truncated toward zero and clamped
        // to int, so 3.9 gives 3 and 1e12 gives INT_MAX. NaN gives 0, not the fallback.
        if (v->isString())
            return NumberText::leadingInt (v->toString());
        if (v->isDouble())
        {
            const double d = (double) *v;
            if (std::isnan (d))
                return 0;
            return (int) juce::jlimit ((double) INT_MIN, (double) INT_MAX, std::trunc (d));
        }
        if (v->isInt64())
            return (int) juce::jlimit ((juce::int64) INT_MIN, (juce::int64) INT_MAX, (juce::int64) *v);
        return (int) *v;
    }

    // NaN has no place in a parameter: it reads as if the value were absent.
    float readProperty (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
    {
        const auto* v = tree.getPropertyPointer (key);
        if (v == nullptr)
            return fallback;

        double d = NumberText::toDouble (*v);
        if (std::isnan (d))
            return fallback;
        // A finite double too large for a float becomes a signed infinity, so the narrowing cast
        // stays defined.
        if (std::isfinite (d) && std::abs (d) > (double) FLT_MAX)
            d = std::copysign ((double) INFINITY, d);
        return (float) d;
    }

    bool readProperty (const juce::ValueTree& tree, const juce::Identifier& key, bool fallback)
    {
        const auto* v = tree.getPropertyPointer (key);
        if (v == nullptr)
            return fallback;
        if (v->isString())
        {
            const auto text = v->toString();
            const auto trimmed = text.trim();
            // The words are matched after trimming while leadingInt gets the raw text. A string
            // reads as true when its leading integer is nonzero, or when it is "true" or "yes" in
            // any case.
            return NumberText::leadingInt (text) != 0 || trimmed.equalsIgnoreCase ("true") || trimmed.equalsIgnoreCase ("yes");
        }
        if (v->isDouble())
            return ! juce::exactlyEqual ((double) *v, 0.0);
        return (bool) *v;
    }

    juce::String readString (const juce::ValueTree& tree, const juce::Identifier& key, const char* fallback)
    {
        const auto* v = tree.getPropertyPointer (key);
        return v != nullptr ? v->toString() : juce::String (fallback);
    }
} // namespace

KDV7Preset KDV7Preset::fromValueTree (const juce::ValueTree& tree)
{
    KDV7Preset p;

    p.name        = readString (tree, "name", "Untitled");
    p.category    = readString (tree, "category", "User");
    p.description = readString (tree, "description", "");

    // An absent parameter property keeps the record's construction default.
    forEachParameter (p, [&tree] (const char* id, auto& field) { field = readProperty (tree, id, field); });

    // A record read from a tree is a user preset unless the tree says otherwise.
    p.isFactory   = readProperty (tree, "isFactory", false);
    p.author      = readString (tree, "author", "");

    // Each listed field is clamped to its parameter spec. cabinetMicAngle is wrapped below instead
    // of clamped.
    auto limitField = [] (auto& field, const char* id) { field = limitToRange (field, parameterSpec (id)); };
    limitField (p.mode, ParamIds::mode);
    limitField (p.speed, ParamIds::speed);
    limitField (p.range, ParamIds::range);
    limitField (p.resonance, ParamIds::resonance);
    limitField (p.mix, ParamIds::mix);
    limitField (p.tempoSync, ParamIds::tempoSync);
    limitField (p.filterType, ParamIds::filterType);
    limitField (p.depth, ParamIds::depth);
    limitField (p.sensitivity, ParamIds::sensitivity);
    limitField (p.attack, ParamIds::attack);
    limitField (p.output, ParamIds::output);
    // Wider than the parameter's four choices: a record keeps 4 and 5 as read
    // (they sign differently), and the parameter limits them when applied.
    p.quality           = juce::jlimit (0, 5, p.quality);
    limitField (p.lfoWaveform, ParamIds::lfoWaveform);
    limitField (p.cabinet, ParamIds::cabinet);
    limitField (p.cabinetRate, ParamIds::cabinetRate);
    limitField (p.cabinetMicSpacing, ParamIds::cabinetMicSpacing);
    limitField (p.otaModel, ParamIds::otaModel);

    // fmod keeps the sign, hence the +360 for negatives: 370 becomes 10 and -90 becomes 270. NaN
    // or infinite input gives NaN, which resets to 0.
    const float r = std::fmod (p.cabinetMicAngle, 360.0f);
    p.cabinetMicAngle   = std::isnan (r) ? 0.0f : (r < 0.0f ? r + 360.0f : r);
    return p;
}

int KDV7Preset::readIntProperty (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    return readProperty (tree, key, fallback);
}

juce::String KDV7Preset::formatSignatureNumber (double value)
{
    // to_chars in general format is defined as printf("%g") in the C locale,
    // which is also what a classic-locale stream writes: no locale is read.
    char buffer[64];
    // Six significant digits, so 6.8f prints as "6.8" and 180 as "180". Float differences below
    // that precision give the same signature.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 6);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String KDV7Preset::buildSignatureText (const KDV7Preset& p)
{
    struct Writer
    {
        juce::String text;
        bool first = true;

        void separate()                        { if (! first) text << '.'; first = false; }
        // The dots join values in forEachParameter order, so adding, removing or reordering
        // parameters changes every signature.
        void operator() (const char*, int v)   { separate(); text << v; }
        void operator() (const char*, bool v)  { separate(); text << (v ? "1" : "0"); }
        void operator() (const char*, float v) { separate(); text << formatSignatureNumber ((double) v); }
    };

    Writer writer;
    writer.text.preallocateBytes (160);
    forEachParameter (p, writer);
    return writer.text;
}

juce::String KDV7Preset::hashToHex (const char* utf8, size_t numBytes)
{
    // Each byte is xor'd into the 64-bit state, which is then multiplied. The result prints as
    // lowercase hex without leading zeros, so it can be shorter than 16 characters.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t n = 0; n < numBytes; ++n)
    {
        hash ^= (std::uint8_t) utf8[n];
        hash *= 0x100000001b3ull;
    }

    char buffer[17];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), hash, 16);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String KDV7Preset::computeParameterSignature (const KDV7Preset& preset)
{
    const auto text = buildSignatureText (preset);
    // The hash runs over the text's UTF-8 bytes, so equal parameter values always give equal
    // signatures.
    return hashToHex (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

} // namespace ostrel
