// The editor serves the page folder as it lies on disk, and the fonts from the
// npm packages under the paths package.json gives them: every file at its own
// path with its own bytes, and nothing under any other path.

#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
const juce::File sourceRoot { OSTREL_SOURCE_DIR };

std::vector<std::byte> bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
    const auto* begin = static_cast<const std::byte*> (block.getData());
    return { begin, begin + block.getSize() };
}

// Served path -> file on disk, from the folder and the font list.
std::map<juce::String, juce::File> expectedPage()
{
    std::map<juce::String, juce::File> files;
    const auto folder = sourceRoot.getChildFile ("Resources");
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        const auto relative = entry.getFile().getRelativePathFrom (folder).replaceCharacter ('\\', '/');
        if (! relative.startsWithChar ('.') && ! relative.contains ("/.") && ! relative.endsWithChar ('~'))
            files["/" + relative] = entry.getFile();
    }

    const auto package = juce::JSON::parse (sourceRoot.getChildFile ("package.json"));
    if (const auto* fonts = package["pageFonts"].getDynamicObject())
        for (const auto& font : fonts->getProperties())
            files["/" + font.name.toString()] = sourceRoot.getChildFile ("node_modules").getChildFile (font.value.toString());

    return files;
}
} // namespace

TEST (PageResources, EveryFileOfTheFolderAndEveryFontIsServedAtItsPathWithItsBytes)
{
    const auto files = expectedPage();

    // The paths the page and its scripts ask for by name are among them.
    for (const auto* named : { "/index.html", "/js/almanex.js", "/js/sweep-scope.js", "/almanex/content.json",
                               "/fonts/Oswald-Variable.woff2", "/fonts/BarlowCondensed-Light.woff2",
                               "/fonts/BarlowCondensed-Regular.woff2", "/fonts/BarlowCondensed-Medium.woff2",
                               "/fonts/BarlowCondensed-SemiBold.woff2" })
        EXPECT_EQ (files.count (named), 1u) << named;

    for (const auto& [path, file] : files)
    {
        SCOPED_TRACE (path);
        const auto served = OstrelKDV7Editor::provideResource (path);
        ASSERT_TRUE (served.has_value()) << "not compiled into the plug-in";
        EXPECT_TRUE (served->data == bytesOf (file));
        // A file type the editor does not know would reach the page as plain bytes.
        EXPECT_NE (served->mimeType, "application/octet-stream");
    }
}

TEST (PageResources, TheRootIsThePageAndTheTypeFollowsTheExtension)
{
    const struct
    {
        const char* path;
        const char* mimeType;
        const char* sameAs;
    } rows[] = {
        { "",                              "text/html",              "/index.html" },
        { "/",                             "text/html",              "/index.html" },
        { "/index.html",                   "text/html",              "/index.html" },
        { "/js/knob.js",                   "application/javascript", "/js/knob.js" },
        { "/css/panel.css",                "text/css",               "/css/panel.css" },
        { "/almanex/content.json",         "application/json",       "/almanex/content.json" },
        { "/fonts/Oswald-Variable.woff2",  "font/woff2",             "/fonts/Oswald-Variable.woff2" },
    };

    const auto files = expectedPage();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.path);
        const auto served = OstrelKDV7Editor::provideResource (row.path);
        ASSERT_TRUE (served.has_value());
        EXPECT_EQ (served->mimeType, row.mimeType);
        EXPECT_TRUE (served->data == bytesOf (files.at (row.sameAs)));
    }
}

TEST (PageResources, OnlyExactPathsAreServed)
{
    // Case, a missing slash, folders, dot segments, and where files used to be.
    for (const auto* path : { "/Index.html", "index.html", "/js/almanex.j", "/js/", "/js", "/fonts/", "//index.html",
                              "/js/../index.html", "/./index.html", "/almanex.js", "/content.json", "/plugin-ui.html" })
    {
        SCOPED_TRACE (path);
        EXPECT_FALSE (OstrelKDV7Editor::provideResource (path).has_value());
    }
}
