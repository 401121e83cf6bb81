// wendle-render: renders audio offline through the built Ostrel Wendle VST3
// (or, with --plugin, an LV2 bundle), loaded exactly as a host loads it.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "HostedPlugin.h"
#include "HostedState.h"
#include "DemoSignal.h"
#include "ParameterSchedule.h"
#include "RenderPlayHead.h"
#include "SonogramImage.h"
#include "WavInput.h"

#include <iostream>

using namespace ostrel;

namespace
{
// The parsed command line. Defaults: a 512-sample block, a 48000 Hz demo rate, and the plug-in
// path given by the OSTREL_VST3_BUNDLE macro.
struct Options
{
    juce::String inPath, outPath, pluginPath { OSTREL_VST3_BUNDLE };
    juce::String keyPath;                 // the sidechain's signal; none: the sidechain is off (silent on an LV2)
    juce::StringPairArray sets;           // id -> value text, applied before the first block
    // The ids in the order they were first given. sets keeps only the last value for each id, so
    // "--set a=1 --set a=2" applies 2, once, at the position of the first mention.
    juce::StringArray setOrder;
    // parseOptions limits this to 1..65536; the render loop uses it both as the prepared size and
    // as the step between block starts.
    int blockSize = 512;
    double demoRate = 48000.0;
    bool listParams = false;
    juce::String pngPath;
    ParameterSchedule schedule;           // --at changes, applied between blocks
    std::optional<double> bpm;            // the play head's tempo; none without --bpm
    juce::String presetName, stateInPath, stateOutPath;
    bool listPresets = false;
};

// Thrown for any bad argument or failed step; main prints the message and exits with status 2.
struct UsageError
{
    juce::String message;
};

void printUsage()
{
    std::cout <<
        "usage: wendle-render [--in FILE.wav] [--out FILE.wav] [--set id=value ...] [--block N]\n"
        "                     [--rate HZ] [--plugin PATH.vst3|PATH.lv2] [--list-params]\n"
        "                     [--at SECONDS id=value ...] [--bpm BPM] [--png FILE.png]\n"
        "                     [--preset NAME] [--list-presets] [--state-in FILE] [--state-out FILE]\n"
        "                     [--key FILE.wav]\n"
        "  Without --in a built-in demo signal is rendered at --rate (default 48000).\n"
        "  --key feeds FILE (mono or stereo, the input's rate) to the sidechain; pick it with\n"
        "  --set envelopeKey=Sidechain. Without it the sidechain is off (an LV2's is silent).\n"
        "  Values are plain: Hz, octaves, Q, ms, percent, choice index or name, on/off.\n"
        "  --at applies a change before the first block that starts at or after SECONDS.\n"
        "  --bpm gives the plug-in a playing 4/4 transport at BPM; without it no tempo is reported.\n"
        "  --png draws the input's and the output's spectrograms one above the other.\n"
        "  --state-in loads a saved plug-in state chunk, --preset NAME a preset (factory first, then\n"
        "  the user's), both as a host restores a project; --set then changes single values.\n"
        "  --state-out saves the resulting state chunk; without --out nothing is rendered.\n";
}

// Moves i onto the value, so the caller's loop increment then lands on the next flag. A flag given
// as the last argument has no value and throws.
juce::String nextArg (const juce::StringArray& args, int& i, const juce::String& flag)
{
    if (i + 1 >= args.size())
        throw UsageError { flag + " needs a value" };
    return args[++i];
}

// Accepts only unsigned digits after trimming, so " 512 " passes and "+512", "-1" and "5.0" fail.
// The 9-digit cap keeps getIntValue inside int range, because 999999999 is below 2^31.
int parseInt (const juce::String& text, const juce::String& flag, int lo, int hi)
{
    const auto t = text.trim();
    if (! t.containsOnly ("0123456789") || t.isEmpty() || t.length() > 9)
        throw UsageError { flag + " takes a whole number, not '" + text + "'" };
    const int v = t.getIntValue();
    if (v < lo || v > hi)
        throw UsageError { flag + " must be between " + juce::String (lo) + " and " + juce::String (hi) };
    return v;
}

// Flags may come in any order. Each value-taking flag consumes the following argument, and a later
// repeat of a plain flag overwrites the earlier one.
Options parseOptions (const juce::StringArray& args)
{
    Options o;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "--in")                 o.inPath = nextArg (args, i, a);
        else if (a == "--out")           o.outPath = nextArg (args, i, a);
        else if (a == "--plugin")        o.pluginPath = nextArg (args, i, a);
        else if (a == "--block")         o.blockSize = parseInt (nextArg (args, i, a), a, 1, 65536);
        else if (a == "--rate")          o.demoRate = parseInt (nextArg (args, i, a), a, 8000, 384000);
        else if (a == "--list-params")   o.listParams = true;
        else if (a == "--png")           o.pngPath = nextArg (args, i, a);
        else if (a == "--preset")        o.presetName = nextArg (args, i, a);
        else if (a == "--list-presets")  o.listPresets = true;
        else if (a == "--state-in")      o.stateInPath = nextArg (args, i, a);
        else if (a == "--state-out")     o.stateOutPath = nextArg (args, i, a);
        else if (a == "--key")           o.keyPath = nextArg (args, i, a);
        else if (a == "--bpm")
        {
            const auto text = nextArg (args, i, a);
            double bpm = 0.0;
            // Rejects text that does not parse as a decimal as well as tempos outside 1..999, so
            // "0" and "abc" both fail.
            if (! ParameterSchedule::parseDecimal (text, bpm) || bpm < 1.0 || bpm > 999.0)
                throw UsageError { "--bpm takes a tempo from 1 to 999, not '" + text + "'" };
            o.bpm = bpm;
        }
        else if (a == "--at")
        {
            // --at needs two following arguments: a time and an assignment. For example, "--at 1.5
            // cutoff=800" consumes both before the next flag is read.
            if (i + 2 >= args.size())
                throw UsageError { "--at needs SECONDS and id=value" };
            const auto when = args[++i];
            ParameterSchedule::Change change;
            juce::String error;
            if (! ParameterSchedule::parseDecimal (when, change.seconds))
                throw UsageError { "--at takes a time in seconds, not '" + when + "'" };
            // The flag name is passed so that parse errors can name --at.
            if (! ParameterSchedule::parseAssignment (args[++i], a, change, error))
                throw UsageError { error };
            o.schedule.add (change);
        }
        else if (a == "--set")
        {
            ParameterSchedule::Change change;
            juce::String error;
            if (! ParameterSchedule::parseAssignment (nextArg (args, i, a), a, change, error))
                throw UsageError { error };
            if (! o.setOrder.contains (change.id))
                o.setOrder.add (change.id);
            // Stores only the text after the first '=', so "cutoff=1000" stores "1000" under the
            // id. That text is turned into a plain value later, in run.
            o.sets.set (change.id, change.text.fromFirstOccurrenceOf ("=", false, false));
        }
        else if (a == "--help" || a == "-h")
        {
            printUsage();
            // Exits at once, so arguments after --help are never checked.
            std::exit (0);
        }
        else
            throw UsageError { "unknown argument '" + a + "' (try --help)" };
    }
    // A run must produce something: a parameter list, a preset list, a WAV file or a state file.
    if (! o.listParams && ! o.listPresets && o.outPath.isEmpty() && o.stateOutPath.isEmpty())
        throw UsageError { "--out FILE is required" };
    return o;
}

// Builds one tab-separated line: the id, the quoted name, the range, and the default. A three-way
// choice shows as "0=a, 1=b, 2=c" with an integer default; a bool shows off/on.
juce::String describeParameter (const ParamSpec& p)
{
    juce::String line;
    line << p.id << "\t\"" << p.name << "\"\t";
    if (p.kind == ParamKind::Bool)
        line << "off/on\tdefault " << (p.defaultValue > 0.5f ? "on" : "off");
    else if (p.kind == ParamKind::Choice)
    {
        juce::StringArray names;
        for (int c = 0; c < p.numChoices; ++c)
            names.add (juce::String (c) + "=" + juce::String::fromUTF8 (p.choices[c]));
        line << names.joinIntoString (", ") << "\tdefault " << (int) p.defaultValue;
    }
    else
        line << juce::String (p.minimum, 3, false) << " .. " << juce::String (p.maximum, 3, false)
             << "\tdefault " << juce::String (p.defaultValue, 3, false);
    return line;
}

// Bools read "on" above 0.5. Choice names are looked up with a clamped index, so with 3 choices a
// value of 5 prints "5" followed by the name of choice 2. Other values get 4 decimals.
juce::String formatPlain (const ParamSpec& p, float v)
{
    if (p.kind == ParamKind::Bool)
        return v > 0.5f ? "on" : "off";
    if (p.kind == ParamKind::Choice)
        return juce::String ((int) v) + " (" + juce::String::fromUTF8 (p.choices[juce::jlimit (0, p.numChoices - 1, (int) v)]) + ")";
    return juce::String (v, 4, false);
}

// Writes a stereo 32-bit WAV to "NAME.part" beside the target and moves it into place only once it
// is complete. A failed write therefore never leaves a partial file under the requested name.
bool writeOutput (const juce::String& path, const juce::AudioBuffer<float>& audio, double rate, juce::String& error)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (! file.getParentDirectory().isDirectory())
    {
        error = "cannot write '" + path + "': its folder does not exist";
        return false;
    }
    const juce::File temp = file.getSiblingFile (file.getFileName() + ".part");
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp);
        // Rewinding and truncating empty any ".part" file left from an earlier, longer run.
        // Without this, its old tail would survive after the new data.
        if (! stream->openedOk() || ! stream->setPosition (0) || stream->truncate().failed())
        {
            error = "cannot write '" + path + "'";
            return false;
        }
        juce::WavAudioFormat wav;
        // On success the writer owns the stream, hence the release below. If creation fails, the
        // unique_ptr still owns the stream and closes it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot write '" + path + "'";
            return false;
        }
        // From here the writer deletes the stream; leaving the unique_ptr as owner would delete it
        // twice.
        stream.release();
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        {
            error = "cannot write '" + path + "': disk full?";
            temp.deleteFile();
            return false;
        }
    }
    // The inner scope has ended, so the writer is destroyed first and finishes the WAV header
    // before the file is moved.
    if (! temp.moveFileTo (file))
    {
        temp.deleteFile();
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

// Writes the chunk through a TemporaryFile next to the target. The size check catches a short
// write before the target is replaced.
bool writeStateFile (const juce::String& path, const juce::MemoryBlock& chunk, juce::String& error)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (! file.getParentDirectory().isDirectory())
    {
        error = "cannot write '" + path + "': its folder does not exist";
        return false;
    }
    const juce::TemporaryFile temp (file);
    if (! temp.getFile().replaceWithData (chunk.getData(), chunk.getSize())
        || temp.getFile().getSize() != (juce::int64) chunk.getSize()
        || ! temp.overwriteTargetFileWithTemporary())
    {
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

// Main input of inChannels, stereo out, and the sidechain (when the plug-in has
// one) carrying keyChannels, or off; an LV2's ports cannot be off, so there it
// stays stereo and silent. Returns the channels the key takes in the block.
int setRenderLayout (juce::AudioPluginInstance& plugin, int inChannels, int keyChannels)
{
    // Maps 0 channels to a disabled bus, 1 to mono and any other count to stereo.
    const auto setOf = [] (int channels)
    {
        return channels == 0 ? juce::AudioChannelSet::disabled()
                             : channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    };
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setOf (inChannels));
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // A second input bus is treated as the sidechain. Every bus must appear in the layout.
    const bool hasSidechain = plugin.getBusCount (true) > 1;
    if (hasSidechain)
        layout.inputBuses.add (setOf (keyChannels));
    if (plugin.setBusesLayout (layout))
        return hasSidechain ? keyChannels : 0;

    // This is the fallback for ports that cannot be disabled: a stereo sidechain. Returning 0
    // means no key data is copied, so those block channels stay cleared and the sidechain hears
    // silence.
    if (hasSidechain && keyChannels == 0)
    {
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        if (plugin.setBusesLayout (layout))
            return 0;
    }
    if (! hasSidechain && keyChannels > 0)
        throw UsageError { "the plug-in has no sidechain for --key" };
    throw UsageError { "the plug-in refused a " + juce::String (inChannels) + "-channel input"
                       + (keyChannels > 0 ? " with a " + juce::String (keyChannels) + "-channel key" : juce::String()) };
}

// The current preset a state chunk names.
juce::String currentPresetOf (const juce::MemoryBlock& chunk)
{
    // getXmlFromBinary gives null for a chunk that is not in its XML format, and then an empty
    // name is returned.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize()))
        return xml->getStringAttribute ("currentPresetName");
    return {};
}

// Does the cheap checks first: listings, preset lookup, state file, PNG folder, input and key
// files, schedule range. Only then does it load the plug-in and render. Every failure is thrown as
// a UsageError.
int run (const juce::StringArray& args)
{
    const Options o = parseOptions (args);

    if (o.listParams)
    {
        for (const auto& p : parameterTable)
            std::cout << describeParameter (p) << "\n";
        return 0;
    }

    if (o.listPresets)
    {
        for (const auto& p : HostedState::listPresets())
            std::cout << p.name << "\t" << p.category << "\n";
        return 0;
    }

    // Looked up before anything is rendered, so a mistyped name costs nothing.
    const auto presets = HostedState::listPresets();
    // findPreset searches the list returned by listPresets; a null result with a non-empty name is
    // the only way to get the error below.
    const auto* preset = o.presetName.isNotEmpty() ? HostedState::findPreset (presets, o.presetName) : nullptr;
    if (o.presetName.isNotEmpty() && preset == nullptr)
        throw UsageError { "no preset named '" + o.presetName + "' (see --list-presets)" };

    juce::MemoryBlock stateIn;
    if (o.stateInPath.isNotEmpty()
        && ! juce::File::getCurrentWorkingDirectory().getChildFile (o.stateInPath).loadFileAsData (stateIn))
        throw UsageError { "cannot read '" + o.stateInPath + "'" };

    // Refused before rendering, so a bad path does not cost a whole render.
    if (o.pngPath.isNotEmpty()
        && ! juce::File::getCurrentWorkingDirectory().getChildFile (o.pngPath).getParentDirectory().isDirectory())
        throw UsageError { "cannot write '" + o.pngPath + "': its folder does not exist" };

    juce::AudioBuffer<float> input;
    double rate = o.demoRate;
    juce::String error;
    if (o.inPath.isNotEmpty())
    {
        const auto read = WavInput::read (juce::File::getCurrentWorkingDirectory().getChildFile (o.inPath), input);
        if (! read.ok)
            throw UsageError { read.error };
        if (read.note.isNotEmpty())
            std::cerr << "wendle-render: note: " << read.note << "\n";
        rate = read.sampleRate;
    }
    else
        DemoSignal::render (input, rate);

    juce::AudioBuffer<float> key;
    if (o.keyPath.isNotEmpty())
    {
        const auto read = WavInput::read (juce::File::getCurrentWorkingDirectory().getChildFile (o.keyPath), key);
        if (! read.ok)
            throw UsageError { read.error };
        if (read.note.isNotEmpty())
            std::cerr << "wendle-render: note: " << read.note << "\n";
        // The key must match the input's sample rate exactly, since its samples are copied block
        // for block with no conversion.
        if (! juce::exactlyEqual (read.sampleRate, rate))
            throw UsageError { "the key '" + o.keyPath + "' is not at the input's rate" };
    }

    // A mutable copy, because o is const and applyDue is called on it during the render.
    // o.schedule's list still supplies the PNG markers and the summary.
    auto schedule = o.schedule;
    // The input length in seconds bounds the --at times; for example, 96000 samples at 48000 Hz
    // allow times up to 2 s.
    if (! schedule.checkWithin (input.getNumSamples() / rate, error))
        throw UsageError { error };
    // Outlives the hosted plug-in, which may ask for the position until it is deleted.
    RenderPlayHead playHead (rate, o.bpm);

    // Loaded with the render's rate and block size. A null result carries the reason in error.
    auto hosted = HostedPlugin::load (o.pluginPath, rate, o.blockSize, error);
    if (hosted == nullptr)
        throw UsageError { error };
    auto& plugin = hosted->instance();

    // Mono files go in as mono when the plug-in takes them; stereo out always.
    // The layout names every bus: the framework refuses one that leaves a bus out.
    const int inChannels = input.getNumChannels();
    // This is nonzero only when the sidechain accepted the key's channel count. A refused layout
    // throws instead of returning.
    const int keyChannels = setRenderLayout (plugin, inChannels, key.getNumChannels());

    // The order sets the precedence. A --state-in chunk loads first, then a --preset replaces it,
    // then the --set values change single parameters on top of both.
    if (o.stateInPath.isNotEmpty() && ! HostedState::load (*hosted, stateIn, error))
        throw UsageError { "cannot load '" + o.stateInPath + "': " + error };
    if (preset != nullptr && ! HostedState::load (*hosted, HostedState::chunkFor (*preset), error))
        throw UsageError { error };

    std::vector<std::pair<juce::String, float>> initial;
    for (const auto& id : o.setOrder)
    {
        float plain = 0.0f;
        // Turns the stored value text into a plain value for the parameter at the id's table
        // index. The pairs keep setOrder's order.
        HostedPlugin::parsePlainValue (HostedPlugin::tableIndexOf (id), o.sets[id], plain);
        initial.emplace_back (id, plain);
    }
    if (! HostedState::setBeforePlaying (*hosted, initial, error))
        throw UsageError { error };

    // The state the render starts from, as a host would save it.
    if (o.stateOutPath.isNotEmpty())
    {
        // Taken before any block is processed, so the saved state is the starting state, without
        // later --at changes.
        const auto chunk = HostedState::take (*hosted);
        if (! writeStateFile (o.stateOutPath, chunk, error))
            throw UsageError { error };
        std::cout << "state: " << (int) chunk.getSize() << " bytes -> "
                  << juce::File::getCurrentWorkingDirectory().getChildFile (o.stateOutPath).getFullPathName() << "\n";
    }
    // Reports the preset name that the loaded state itself records.
    if (preset != nullptr || o.stateInPath.isNotEmpty())
        std::cout << "preset: " << currentPresetOf (HostedState::take (*hosted)) << "\n";
    // A --state-out-only run ends here without preparing or rendering.
    if (o.outPath.isEmpty())
        return 0;

    // The play head, non-realtime mode and prepareToPlay all come before the latency is read,
    // since a plug-in may set its latency while preparing.
    plugin.setPlayHead (&playHead);
    plugin.setNonRealtime (true);
    plugin.prepareToPlay (rate, o.blockSize);
    int latency = plugin.getLatencySamples();

    // Render input plus the latency, then drop the latency so the output lines up with the input.
    // An LV2 plug-in reports its latency on a port that is only read after a block, so the
    // length is settled once the first block is done.
    const int length = input.getNumSamples();
    // The extra latency samples flush the delayed tail. For example, 48000 input samples with 64
    // samples of latency render 48064 and keep samples 64 through 48063.
    int total = length + latency;
    juce::AudioBuffer<float> rendered (2, total);
    // At least two channels, so a mono input still has room for the stereo output that
    // processBlock writes in place. The count also covers any sidechain channels.
    const int blockChannels = juce::jmax (2, plugin.getTotalNumInputChannels());
    juce::AudioBuffer<float> block (blockChannels, o.blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += o.blockSize)
    {
        const int n = std::min (o.blockSize, total - start);
        // Reuses the buffer's memory; only the last block can be shorter than blockSize.
        block.setSize (blockChannels, n, false, false, true);
        block.clear();
        // Clamped to zero past the input's end, so the tail blocks are silent. For example, with
        // length 1000, latency 100 and block 512, the block at 1024 has n=76 and fromInput=0.
        const int fromInput = juce::jlimit (0, n, length - start);
        for (int ch = 0; ch < inChannels; ++ch)
            if (fromInput > 0)
                block.copyFrom (ch, 0, input, ch, start, fromInput);
        // The key's channels follow the main input's in the block.
        const int fromKey = juce::jlimit (0, n, key.getNumSamples() - start);
        // A key shorter than the input leaves the rest of the sidechain silent; a longer key is
        // cut at the render's length.
        for (int ch = 0; ch < keyChannels && fromKey > 0; ++ch)
            block.copyFrom (inChannels + ch, 0, key, ch, start, fromKey);
        playHead.setBlockStart (start);
        // Changes due at or before this block's start are applied before it is processed.
        if (! schedule.applyDue (*hosted, start, rate, error))
            throw UsageError { error };
        plugin.processBlock (block, midi);
        // processBlock works in place, so the first two channels of the block now hold the output.
        for (int ch = 0; ch < 2; ++ch)
            rendered.copyFrom (ch, start, block, ch, 0, n);
        // Checked only after the first block. Resizing keeps the first block's output, and the
        // loop condition then uses the new total.
        if (start == 0 && plugin.getLatencySamples() != latency)
        {
            latency = plugin.getLatencySamples();
            total = length + latency;
            rendered.setSize (2, total, true, true);
        }
    }
    plugin.releaseResources();

    juce::AudioBuffer<float> output (2, length);
    for (int ch = 0; ch < 2; ++ch)
        output.copyFrom (ch, 0, rendered, ch, latency, length);

    if (! writeOutput (o.outPath, output, rate, error))
        throw UsageError { error };

    const auto pngFile = juce::File::getCurrentWorkingDirectory().getChildFile (o.pngPath);
    if (o.pngPath.isNotEmpty())
    {
        juce::StringArray settings;
        for (const auto& id : o.setOrder)
            settings.add (id + "=" + o.sets[id]);
        if (o.bpm.has_value())
            settings.add (juce::String (*o.bpm) + " bpm");
        const auto source = o.inPath.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (o.inPath).getFileName()
                                                  : juce::String ("demo signal");
        // The rate is shown with one decimal, so 44100 Hz reads "44.1 kHz". The --set pairs follow
        // in the order given.
        const auto title = "Ostrel Wendle: " + source + ", " + juce::String (rate / 1000.0, 1, false) + " kHz"
                         + (settings.isEmpty() ? juce::String() : "   " + settings.joinIntoString ("  "));
        std::vector<SonogramImage::Marker> markers;
        // Each marker is drawn at a --at time and labelled with the assignment text.
        for (const auto& c : o.schedule.changes())
            markers.push_back ({ c.seconds, c.text });
        if (! SonogramImage::writePng (SonogramImage::draw (input, output, rate, title, markers), pngFile, error))
            throw UsageError { error };
    }

    std::cout << "plug-in: " << hosted->description().name << " " << hosted->description().version << "\n";
    std::cout << "latency: " << latency << " samples (compensated in the output)\n";
    std::cout << "tempo: " << (o.bpm.has_value() ? juce::String (*o.bpm) + " bpm" : juce::String ("none reported")) << "\n";
    for (const auto& c : o.schedule.changes())
        std::cout << "at " << c.seconds << " s: " << c.text << "\n";
    if (o.pngPath.isNotEmpty())
        std::cout << "spectrograms -> " << pngFile.getFullPathName() << "\n";
    std::cout << "rendered " << length << " samples at " << rate << " Hz, block " << o.blockSize << " -> "
              << juce::File::getCurrentWorkingDirectory().getChildFile (o.outPath).getFullPathName() << "\n";
    std::cout << "parameters:\n";
    for (const auto& p : parameterTable)
        std::cout << "  " << p.id << " = " << formatPlain (p, hosted->getPlain (p.id)) << "\n";
    return 0;
}
} // namespace

// The JUCE initialiser sets up the framework that plug-in hosting relies on, for the whole run.
// Exit status: 0 on success, 2 for a UsageError, 1 for any other std::exception.
int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const UsageError& e)
    {
        std::cerr << "wendle-render: " << e.message << "\n";
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "wendle-render: " << e.what() << "\n";
        return 1;
    }
}
