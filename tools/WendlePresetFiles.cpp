// Build step: the factory bank as VST3 preset files and LV2 presets.
//
// usage: wendle-preset-files --vst3 FOLDER
//        wendle-preset-files --lv2 BUNDLE.lv2

#include "FactoryPresetFiles.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: wendle-preset-files --vst3 FOLDER | --lv2 BUNDLE.lv2\n";
        return 2;
    }
    const juce::String option (argv[1]);
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));

    juce::String error;
    bool ok = false;
    if (option == "--vst3")
        ok = FactoryPresetFiles::writeVst3Folder (target, error);
    else if (option == "--lv2")
        ok = FactoryPresetFiles::addToLv2Bundle (target, error);
    else
        error = "unknown option " + option;

    if (! ok)
    {
        std::cerr << "wendle-preset-files: " << error << "\n";
        return 1;
    }
    return 0;
}
