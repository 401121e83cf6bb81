/*
 * Keeps one ordered preset list and a current index behind listLock, and ties them to the
 * parameters and two files. Operations that pick a preset copy the record out under the lock and
 * write the parameters only after releasing it. Each change to the list is followed by a full
 * rewrite of the user preset file, which takes fileLock and then reads the list through
 * getPresets, so it must be called with listLock released. Favourites are never cached; each
 * change reads, edits and writes the favourites file under favouritesLock.
 */
#include "PresetManager.h"

#include "FactoryPresets.h"
#include "FavouritesFile.h"
#include "UserPresetFile.h"

#include <algorithm>
#include <type_traits>

namespace ostrel
{

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state)
    : valueTreeState (state)
{
}

void PresetManager::initializeFactoryPresets()
{
    // The bank is built before the lock is taken, so the list is locked only for the move. The
    // current index is left as it was.
    auto bank = FactoryPresets::createBank();
    const std::lock_guard<std::mutex> guard (listLock);
    presets = std::move (bank);
}

void PresetManager::loadUserPresetsFromFile()
{
    // The file is read without the lock. Its records are appended with no check against names
    // already in the list.
    auto contents = UserPresetFile::read (UserPresetFile::getDefaultFile());
    const std::lock_guard<std::mutex> guard (listLock);
    for (auto& p : contents.presets)
        presets.push_back (std::move (p));
}

void PresetManager::applyPreset (const KDV7Preset& preset)
{
    KDV7Preset::forEachParameter (preset, [this] (const char* id, auto field)
    {
        // A parameter id with no matching parameter is skipped. Ints and bools go through float
        // (true becomes 1.0), then are mapped to the parameter's 0..1 range.
        if (auto* param = valueTreeState.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 ((float) field));
    });
}

KDV7Preset PresetManager::captureParameters() const
{
    // The record starts from its defaults, so a field whose parameter is missing keeps the
    // default, for example mix at 100. Name, category and description stay empty.
    KDV7Preset p;
    KDV7Preset::forEachParameter (p, [this] (const char* id, auto& field)
    {
        auto* param = valueTreeState.getParameter (id);
        if (param == nullptr)
            return;

        // This reads the plain value back from the normalised one. Bools are true above 0.5, and
        // ints truncate toward zero, so 2.7 becomes 2.
        const float plain = param->convertFrom0to1 (param->getValue());
        using Field = std::decay_t<decltype (field)>;
        if constexpr (std::is_same_v<Field, bool>)
            field = plain > 0.5f;
        else if constexpr (std::is_same_v<Field, int>)
            field = (int) plain;
        else
            field = plain;
    });
    return p;
}

int PresetManager::findPreset (const juce::String& name, bool factory) const
{
    // This takes no lock; every caller already holds listLock. It is a linear scan that returns
    // the first match.
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].isFactory == factory && presets[i].name == name)
            return (int) i;
    return -1;
}

void PresetManager::saveUserPreset (const juce::String& name, const juce::String& category, const juce::String& description)
{
    auto record = captureParameters();
    record.name = name;
    record.category = category;
    record.description = description;
    record.isFactory = false;
    record.author = "User";

    {
        const std::lock_guard<std::mutex> guard (listLock);
        // Replacing a record leaves the current index where it was; only an appended record
        // becomes current.
        const int existing = findPreset (name, false);
        if (existing >= 0)
        {
            presets[(size_t) existing] = std::move (record);
        }
        else
        {
            presets.push_back (std::move (record));
            currentPresetIndex = (int) presets.size() - 1;
        }
    }

    // listLock must be released by now, because the save takes it again through getPresets and
    // std::mutex is not recursive.
    saveUserPresetsToFile();
}

void PresetManager::deleteUserPreset (const juce::String& name)
{
    {
        const std::lock_guard<std::mutex> guard (listLock);
        const int index = findPreset (name, false);
        if (index < 0)
            return;

        presets.erase (presets.begin() + index);
        // This keeps the index inside the list after removing the last entry. With five presets
        // and the current index 4, erasing one leaves the index at 3, and emptying the list leaves
        // -1.
        if (currentPresetIndex >= (int) presets.size())
            currentPresetIndex = (int) presets.size() - 1;
    }

    saveUserPresetsToFile();
}

bool PresetManager::clearAllUserPresets()
{
    {
        const std::lock_guard<std::mutex> guard (listLock);
        presets.erase (std::remove_if (presets.begin(), presets.end(), [] (const KDV7Preset& p) { return ! p.isFactory; }),
                       presets.end());
        // Zero names the first remaining preset. If no presets remain, zero lies outside the list,
        // and the getters then report no current preset.
        currentPresetIndex = 0;
    }

    return saveUserPresetsToFile();
}

bool PresetManager::saveUserPresetsToFile()
{
    // One writer at a time, each with the list as it is when its turn comes,
    // so the last write always holds the latest list.
    const std::lock_guard<std::mutex> fileGuard (fileLock);
    return UserPresetFile::write (UserPresetFile::getDefaultFile(), getPresets());
}

void PresetManager::stepPreset (bool forward)
{
    KDV7Preset chosen;
    {
        const std::lock_guard<std::mutex> guard (listLock);
        const int total = (int) presets.size();
        if (total == 0)
            return;

        // From no preset, forward is the first and back the last.
        const int from = currentPresetIndex < 0 ? (forward ? -1 : 0) : currentPresetIndex;
        // With 41 presets and no current one, forward gives (-1+1)%41 = 0 and back gives (0+40)%41
        // = 40. From 40, forward wraps to 0.
        const int next = forward ? (from + 1) % total : (from + total - 1) % total;
        // The index can be set from outside through setCurrentPresetIndex, so any result outside
        // the list is refused without a change.
        if (next < 0 || next >= total)
            return;

        currentPresetIndex = next;
        chosen = presets[(size_t) next];
    }

    applyPreset (chosen);
}

bool PresetManager::loadPresetByName (const juce::String& name, bool factory)
{
    KDV7Preset chosen;
    {
        const std::lock_guard<std::mutex> guard (listLock);
        const int index = findPreset (name, factory);
        if (index < 0)
            return false;

        currentPresetIndex = index;
        chosen = presets[(size_t) index];
    }

    applyPreset (chosen);
    return true;
}

bool PresetManager::isCurrentPresetModified() const
{
    const auto stored = getCurrentPresetIdentity();
    // An empty signature means no current preset, and nothing can count as changed from none.
    if (stored.signature.isEmpty())
        return false;

    // captureParameters takes no list lock, and the stored signature was computed under it by
    // getCurrentPresetIdentity.
    return KDV7Preset::computeParameterSignature (captureParameters()) != stored.signature;
}

bool PresetManager::revertToCurrentPreset()
{
    KDV7Preset chosen;
    {
        const std::lock_guard<std::mutex> guard (listLock);
        if (currentPresetIndex < 0 || currentPresetIndex >= (int) presets.size())
            return false;
        chosen = presets[(size_t) currentPresetIndex];
    }

    applyPreset (chosen);
    return true;
}

bool PresetManager::renameUserPreset (const juce::String& oldName, const juce::String& newName)
{
    if (oldName.isEmpty() || newName.isEmpty())
        return false;

    const auto trimmed = newName.trim();
    // Only the new name is trimmed. A new name that is only spaces is refused, and so is one equal
    // to the old name.
    if (trimmed.isEmpty() || trimmed == oldName)
        return false;

    {
        const std::lock_guard<std::mutex> guard (listLock);
        // Every record is checked, factory ones included, so a user preset can never take a
        // factory preset's name.
        const bool taken = std::any_of (presets.begin(), presets.end(), [&] (const KDV7Preset& p) { return p.name == trimmed; });
        const int index = findPreset (oldName, false);
        if (taken || index < 0)
            return false;

        presets[(size_t) index].name = trimmed;
    }

    saveUserPresetsToFile();

    // The star goes with the preset.
    changeFavourites ([&] (std::vector<juce::String>& names)
    {
        // Every star on the old name moves to the new one. The list file has already been written
        // at this point.
        std::replace (names.begin(), names.end(), oldName, trimmed);
    });
    return true;
}

std::vector<juce::String> PresetManager::getFavourites() const
{
    const std::lock_guard<std::mutex> guard (favouritesLock);
    return FavouritesFile::read (FavouritesFile::getDefaultFile());
}

bool PresetManager::changeFavourites (const std::function<void (std::vector<juce::String>&)>& change)
{
    // Read, change and write under one lock, starting from what is on disk, so
    // a star another instance set in the meantime is kept.
    const std::lock_guard<std::mutex> guard (favouritesLock);
    const auto file = FavouritesFile::getDefaultFile();
    const auto before = FavouritesFile::read (file);
    auto names = before;
    change (names);
    // The file is written only when the change did something; a change that does nothing returns
    // true.
    return names == before || FavouritesFile::write (file, names);
}

bool PresetManager::setFavourite (const juce::String& name, bool favourite)
{
    if (name.isEmpty())
        return false;

    return changeFavourites ([&] (std::vector<juce::String>& names)
    {
        // Starring a name already starred, or unstarring one that is not, leaves the list
        // unchanged, so nothing is written.
        const auto it = std::find (names.begin(), names.end(), name);
        if (favourite && it == names.end())
            names.push_back (name);
        else if (! favourite && it != names.end())
            names.erase (it);
    });
}

bool PresetManager::addFavourites (const std::vector<juce::String>& toAdd)
{
    return changeFavourites ([&] (std::vector<juce::String>& names)
    {
        for (const auto& name : toAdd)
            if (name.isNotEmpty() && std::find (names.begin(), names.end(), name) == names.end())
                names.push_back (name);
    });
}

juce::String PresetManager::getCurrentPresetName() const
{
    const std::lock_guard<std::mutex> guard (listLock);
    if (currentPresetIndex < 0 || currentPresetIndex >= (int) presets.size())
        return "Default";
    return presets[(size_t) currentPresetIndex].name;
}

int PresetManager::getCurrentPresetIndex() const
{
    const std::lock_guard<std::mutex> guard (listLock);
    return currentPresetIndex;
}

void PresetManager::setCurrentPresetIndex (int index)
{
    const std::lock_guard<std::mutex> guard (listLock);
    currentPresetIndex = index;
}

std::vector<KDV7Preset> PresetManager::getPresets() const
{
    const std::lock_guard<std::mutex> guard (listLock);
    return presets;
}

int PresetManager::getNumPresets() const
{
    const std::lock_guard<std::mutex> guard (listLock);
    return (int) presets.size();
}

PresetManager::Identity PresetManager::getCurrentPresetIdentity() const
{
    const std::lock_guard<std::mutex> guard (listLock);
    if (currentPresetIndex < 0 || currentPresetIndex >= (int) presets.size())
        return { "Default", {} };

    const auto& current = presets[(size_t) currentPresetIndex];
    // The signature is computed under the lock from the stored record, not from the live
    // parameters.
    return { current.name, KDV7Preset::computeParameterSignature (current) };
}

void PresetManager::restoreCurrentPreset (const juce::String& name, const juce::String& signature)
{
    const std::lock_guard<std::mutex> guard (listLock);

    if (name.isNotEmpty())
    {
        // The name match ignores the factory flag. Because the factory bank comes first, a factory
        // preset wins over a user preset with the same name.
        for (size_t i = 0; i < presets.size(); ++i)
        {
            if (presets[i].name == name)
            {
                currentPresetIndex = (int) i;
                return;
            }
        }
    }

    if (signature.isNotEmpty())
    {
        for (size_t i = 0; i < presets.size(); ++i)
        {
            // As a fallback, this picks the first record whose values sign the same. If neither
            // search matches, the index keeps its previous value.
            if (KDV7Preset::computeParameterSignature (presets[i]) == signature)
            {
                currentPresetIndex = (int) i;
                return;
            }
        }
    }
}

} // namespace ostrel
