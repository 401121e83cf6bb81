#pragma once

// Helpers for the preset and state tests: a private configuration folder so no
// test ever reads or writes a real user's presets, and record comparisons.

#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "presets/KDV7Preset.h"
#include "presets/UserPresetFile.h"

#include <cstdlib>
#include <unistd.h>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace ostrel::test
{

// Points XDG_CONFIG_HOME at a new, empty folder for the object's lifetime and
// removes that folder afterwards. It lives inside the folder the test run was
// given (build/test-home/config under CTest), else in the temporary folder.
class ScopedConfigHome
{
public:
    ScopedConfigHome()
    {
        if (const char* v = std::getenv ("XDG_CONFIG_HOME"))
            previous = std::string (v);

        const auto parent = previous.has_value() && juce::File::isAbsolutePath (juce::String (previous->c_str()))
                              ? juce::File (juce::String (previous->c_str()))
                              : juce::File::getSpecialLocation (juce::File::tempDirectory);

        // ctest runs test processes side by side: a name free when one looks may
        // be taken by another before it creates it, so each process has its own.
        home = parent.getChildFile ("ostrel-preset-tests")
                   .getNonexistentChildFile ("home-" + juce::String ((int) ::getpid()), {}, false);
        home.createDirectory();
        ::setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedConfigHome()
    {
        if (previous.has_value())
            ::setenv ("XDG_CONFIG_HOME", previous->c_str(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");

        home.setReadOnly (false, true);
        home.deleteRecursively();
        const auto parent = home.getParentDirectory();
        if (parent.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            parent.deleteFile();
    }

    juce::File presetFile() const { return UserPresetFile::getDefaultFile(); }
    juce::File presetFolder() const { return presetFile().getParentDirectory(); }

    // Writes text as the user preset file, creating its folder.
    void writePresetFile (const juce::String& text) const
    {
        presetFolder().createDirectory();
        ASSERT_TRUE (presetFile().replaceWithText (text, false, false, "\n"));
    }

    juce::File home;

private:
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedConfigHome)
};

inline juce::RangedAudioParameter& parameter (OstrelKDV7Processor& p, const char* id)
{
    auto* param = p.getValueTreeState().getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    return *param;
}

inline float plainValue (OstrelKDV7Processor& p, const char* id)
{
    auto& param = parameter (p, id);
    return param.convertFrom0to1 (param.getValue());
}

inline void setPlain (OstrelKDV7Processor& p, const char* id, float value)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (value));
}

// Every parameter of the processor holds the record's value (choices and
// switches exactly, continuous values to well within a display step).
inline void expectParametersMatch (OstrelKDV7Processor& p, const KDV7Preset& record, const std::string& context)
{
    KDV7Preset::forEachParameter (record, [&] (const char* id, auto field)
    {
        const float actual = plainValue (p, id);
        if constexpr (std::is_same_v<decltype (field), float>)
            EXPECT_NEAR (actual, field, 1.0e-3f * std::max (1.0f, std::abs (field))) << context << ": " << id;
        else
            EXPECT_EQ ((int) actual, (int) field) << context << ": " << id;
    });
}

// A well-formed document nested far deeper than any of ours, yet within the
// element cap, so that only the depth limit stands between it and the
// framework's recursive parser.
inline juce::String deeplyNestedDocument (const char* rootTag, const char* childTag, int depth = 90000)
{
    const std::string open = std::string ("<") + childTag + ">", close = std::string ("</") + childTag + ">";
    std::string text = std::string ("<") + rootTag + ">";
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    text += std::string ("</") + rootTag + ">";
    return juce::String (text);
}

// The twenty parameter fields of a record, in order, exactly.
inline std::vector<double> parameterFields (const KDV7Preset& record)
{
    std::vector<double> values;
    KDV7Preset::forEachParameter (record, [&] (const char*, auto field) { values.push_back ((double) field); });
    return values;
}

} // namespace ostrel::test
