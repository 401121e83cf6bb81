#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "KDV7Preset.h"

#include <functional>
#include <mutex>
#include <vector>

namespace ostrel
{

// The one ordered preset list (factory bank, then user presets) and the index
// of the current preset. The host may save or restore state off the message
// thread while the editor changes the list, so the list and the index are
// reached only through these operations, under a lock the audio thread never
// takes. Parameters are written outside the lock: a host that reacts to a
// parameter change by asking for the state must not find the list locked.
class PresetManager
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);

    // Empties the list and appends the forty-one factory presets.
    void initializeFactoryPresets();

    // Appends the presets of the user preset file, if it can be read.
    void loadUserPresetsFromFile();

    // Writes the record's twenty values into the parameters, notifying the host.
    void applyPreset (const KDV7Preset& preset);

    // Stores the current parameter values as a user preset (replacing the first
    // user preset of that name, else appended and made current).
    void saveUserPreset (const juce::String& name, const juce::String& category, const juce::String& description);
    void deleteUserPreset (const juce::String& name);
    bool clearAllUserPresets();
    bool saveUserPresetsToFile();

    // The page's preset actions.
    void stepPreset (bool forward);
    bool loadPresetByName (const juce::String& name, bool factory);
    bool renameUserPreset (const juce::String& oldName, const juce::String& newName);

    // Whether the parameters no longer sign the same as the current preset;
    // false when there is no current preset to go back to.
    bool isCurrentPresetModified() const;
    // Writes the current preset's values back into the parameters.
    bool revertToCurrentPreset();

    // The starred preset names. They live in the favourites file, read afresh
    // each time, so every instance sees the stars any other one set.
    std::vector<juce::String> getFavourites() const;
    bool setFavourite (const juce::String& name, bool favourite);
    // Adds names not yet starred (what an older page kept to itself).
    bool addFavourites (const std::vector<juce::String>& names);

    // "Default" when the current index lies outside the list.
    juce::String getCurrentPresetName() const;
    int getCurrentPresetIndex() const;
    void setCurrentPresetIndex (int index);

    std::vector<KDV7Preset> getPresets() const;
    int getNumPresets() const;

    // What the state chunk stores: the current record's name and signature,
    // or "Default" and "" when there is none.
    struct Identity
    {
        juce::String name, signature;
    };
    Identity getCurrentPresetIdentity() const;

    // Finds the preset of a restored state again, by name, else by signature;
    // otherwise the current index stays. Nothing is applied.
    void restoreCurrentPreset (const juce::String& name, const juce::String& signature);

private:
    juce::AudioProcessorValueTreeState& valueTreeState;

    mutable std::mutex listLock;
    std::mutex fileLock;
    mutable std::mutex favouritesLock;
    std::vector<KDV7Preset> presets;
    // None at first: a new instance sits at the parameters' defaults, which are
    // no preset's values, so it names none and shows no change from one.
    int currentPresetIndex = -1;

    // Index of the first record with this name and factory flag, or -1.
    int findPreset (const juce::String& name, bool factory) const;
    KDV7Preset captureParameters() const;
    bool changeFavourites (const std::function<void (std::vector<juce::String>&)>& change);

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};

} // namespace ostrel
