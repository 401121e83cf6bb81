/*
 * Hosts a web page unpacked from an archive compiled into the binary and bridges it to the
 * processor. The page raises named events for parameter sets, gestures, presets, compare slots,
 * undo, favourites and size; each handler checks the payload before forwarding it. Answers go back
 * as JavaScript calls on OstrelParams, each guarded in case the page has not defined it yet. A
 * timer polls the processor for size, parameter values, preset name and modified flag, and sends
 * only what changed. The web view is built once the editor has a native peer, and pushes wait for
 * pageReady, which the deferred navigation sets.
 */
#include "PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "presets/EditorSizeFile.h"

#include <OstrelBinaryData.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace
{
    // One unpacked archive entry: its bytes copied out of the archive, and the MIME type chosen
    // from its path.
    struct ResourceRow
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    // The first ending that matches wins, compared case-sensitively, so "/a.ttf" or "/INDEX.HTML"
    // is served as application/octet-stream.
    juce::String mimeTypeFor (const juce::String& path)
    {
        static const std::pair<const char*, const char*> types[] {
            { ".html", "text/html" }, { ".js", "application/javascript" }, { ".json", "application/json" },
            { ".css", "text/css" }, { ".woff2", "font/woff2" }, { ".svg", "image/svg+xml" }, { ".png", "image/png" },
        };
        for (const auto& [extension, type] : types)
            if (path.endsWith (extension))
                return type;
        return "application/octet-stream";
    }

    // The page is compiled in as one archive laid out as it is served; its
    // entries are unpacked once, so a request only copies bytes.
    const std::map<juce::String, ResourceRow>& resourceTable()
    {
        // A function-local static: built on the first request, and its initialisation is
        // thread-safe under C++11.
        static const std::map<juce::String, ResourceRow> table = []
        {
            std::map<juce::String, ResourceRow> rows;
            // False: the stream reads the compiled-in bytes in place rather than copying them.
            juce::MemoryInputStream archiveBytes (OstrelBinaryData::ostrelpage_zip, (size_t) OstrelBinaryData::ostrelpage_zipSize, false);
            juce::ZipFile archive (archiveBytes);

            for (int i = 0; i < archive.getNumEntries(); ++i)
            {
                const auto* entry = archive.getEntry (i);
                // The stream is owned per iteration and freed at the end of it, including for
                // entries that are then skipped.
                const std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (i));
                // Directory entries and entries that give no stream are left out, so no request
                // can find them.
                if (entry == nullptr || entry->filename.endsWithChar ('/') || in == nullptr)
                    continue;

                juce::MemoryBlock bytes;
                in->readIntoMemoryBlock (bytes);
                const auto* begin = static_cast<const std::byte*> (bytes.getData());
                // Keys carry a leading slash to match request paths: the entry "js/app.js" answers
                // "/js/app.js". A repeated name keeps the later entry.
                const auto path = "/" + entry->filename;
                rows[path] = { { begin, begin + bytes.getSize() }, mimeTypeFor (path) };
            }

            return rows;
        }();

        return table;
    }

    // Handlers read fields only from an object payload; arrays, strings, numbers and void are
    // refused.
    bool isObjectPayload (const juce::var& payload)
    {
        return payload.isObject() && payload.getDynamicObject() != nullptr;
    }

    // A missing field reads as an empty string, not as the text of a void var.
    juce::String stringField (const juce::var& payload, const char* name)
    {
        const auto& v = payload[name];
        return v.isVoid() || v.isUndefined() ? juce::String() : v.toString();
    }

    // A missing field reads as 0; anything else goes through juce::var's conversion to double,
    // then to float.
    float numberField (const juce::var& payload, const char* name)
    {
        const auto& v = payload[name];
        return v.isVoid() || v.isUndefined() ? 0.0f : (float) (double) v;
    }

    // Compact JSON, embedded directly in the scripts sent to the page.
    juce::String toJson (const juce::var& v)
    {
        return juce::JSON::toString (v, juce::JSON::FormatOptions{}.withSpacing (juce::JSON::Spacing::none));
    }
} // namespace

OstrelKDV7Editor::OstrelKDV7Editor (OstrelKDV7Processor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    // The host's own handle resizes the window; the page scales the panel to
    // it, so only the aspect ratio is held here.
    setResizable (true, false);
    // The resize limits come from the smallest and largest allowed percentages.
    const auto smallest = boundsForSize (ostrel::EditorSizeFile::minPercent);
    const auto largest = boundsForSize (ostrel::EditorSizeFile::maxPercent);
    setResizeLimits (smallest.getWidth(), smallest.getHeight(), largest.getWidth(), largest.getHeight());
    // With the ratio fixed, width alone determines the size, which resized() relies on.
    getConstrainer()->setFixedAspectRatio ((double) editorWidth / (double) editorHeight);

    appliedSizePercent = processorRef.getEditorSizePercent();
    // Opens at the percentage the processor holds.
    setSize (boundsForSize (appliedSizePercent).getWidth(), boundsForSize (appliedSizePercent).getHeight());
    // Set only after the first setSize, so the resized() it triggers does not count the opening
    // size as a user resize.
    sizeSettled = true;
    // The timer drives all syncing to the page.
    startTimer (timerIntervalMs);
}

// Scales the base size and rounds each side: a 900-pixel base width at 110 percent gives 990.
juce::Rectangle<int> OstrelKDV7Editor::boundsForSize (int percent)
{
    return { juce::roundToInt (editorWidth * percent / 100.0), juce::roundToInt (editorHeight * percent / 100.0) };
}

void OstrelKDV7Editor::applySize (int percent)
{
    // Stored before setSize, so the resized() it triggers, which compares against it, sees this
    // size as already applied.
    appliedSizePercent = percent;
    const auto b = boundsForSize (percent);
    setSize (b.getWidth(), b.getHeight());
}

void OstrelKDV7Editor::handleSetUiSize (const juce::var& payload)
{
    // Only a numeric percent is accepted; a string or a missing field drops the request.
    if (! isObjectPayload (payload) || ! (payload["percent"].isDouble() || payload["percent"].isInt()))
        return;

    // EditorSizeFile::limit decides what is acceptable; an empty result drops the request.
    const auto percent = ostrel::EditorSizeFile::limit ((double) payload["percent"]);
    if (! percent.has_value())
        return;

    // The processor is updated first, so the timer's comparison with appliedSizePercent finds
    // nothing to redo.
    processorRef.setEditorSizePercent (*percent);
    applySize (*percent);
    // The user's choice is also the size new instances open at.
    ostrel::EditorSizeFile::write (ostrel::EditorSizeFile::getDefaultFile(), *percent);
    // The file has just been written, so the destructor need not write it again.
    userResized = false;
}

OstrelKDV7Editor::~OstrelKDV7Editor()
{
    // Stopped first, so no timer callback runs while the editor is torn down.
    stopTimer();

    // A drag still under way when the window closes would otherwise leave the
    // host's gesture open for good.
    for (const auto& id : activeGestures)
        if (auto* param = processorRef.getValueTreeState().getParameter (id))
            param->endChangeGesture();

    activeGestures.clear();

    // A size set with the host's handle becomes the default when the window closes, not on every step of the drag.
    if (userResized)
        ostrel::EditorSizeFile::write (ostrel::EditorSizeFile::getDefaultFile(), processorRef.getEditorSizePercent());
}

void OstrelKDV7Editor::paint (juce::Graphics& g)
{
    // Shows behind and before the web view.
    g.fillAll (juce::Colour (0xff111111));
}

void OstrelKDV7Editor::resized()
{
    // The web view always fills the editor.
    if (webBrowser != nullptr)
        webBrowser->setBounds (0, 0, getWidth(), getHeight());

    // A size reached through the host's handle (the constrainer kept the aspect).
    const auto percent = ostrel::EditorSizeFile::limit (getWidth() * 100.0 / editorWidth);
    // Before sizeSettled this is the constructor's own setSize, not the user's; a percent equal to
    // the applied one is no change.
    if (sizeSettled && percent.has_value() && *percent != appliedSizePercent)
    {
        appliedSizePercent = *percent;
        processorRef.setEditorSizePercent (*percent);
        userResized = true;
    }
}

// Either hook may be the one that arrives once the peer exists, so both try.
void OstrelKDV7Editor::visibilityChanged()        { triggerWebViewIfAttached(); }
void OstrelKDV7Editor::parentHierarchyChanged()   { triggerWebViewIfAttached(); }

void OstrelKDV7Editor::triggerWebViewIfAttached()
{
    // The web view needs a native window to embed into; hosts attach the
    // editor to one some time after constructing it.
    if (webViewInitialised || getPeer() == nullptr)
        return;

    // The flag is set before setup, so a hierarchy change during setup cannot build a second web
    // view.
    webViewInitialised = true;
    setupWebView();
}

juce::WebBrowserComponent::Options OstrelKDV7Editor::createWebViewOptions()
{
    // Binds a member handler to this editor, giving the callable an event listener takes.
    auto listener = [this] (void (OstrelKDV7Editor::*handler) (const juce::var&))
    {
        return [this, handler] (const juce::var& payload) { (this->*handler) (payload); };
    };

    return juce::WebBrowserComponent::Options{}
        .withNativeIntegrationEnabled()
        .withResourceProvider ([] (const juce::String& path) { return provideResource (path); })
        .withEventListener ("setParameter",     listener (&OstrelKDV7Editor::handleSetParameter))
        .withEventListener ("beginGesture",     listener (&OstrelKDV7Editor::handleBeginGesture))
        .withEventListener ("endGesture",       listener (&OstrelKDV7Editor::handleEndGesture))
        .withEventListener ("loadPreset",       listener (&OstrelKDV7Editor::handleLoadPreset))
        .withEventListener ("renameUserPreset", listener (&OstrelKDV7Editor::handleRenameUserPreset))
        .withEventListener ("uiReady",          listener (&OstrelKDV7Editor::handleUiReady))
        .withEventListener ("compare",          [this] (const juce::var& payload)
        {
            // Slot numbers are truncated from the page's numbers; a missing one reads as slot 0.
            // Any other action is ignored.
            if (! isObjectPayload (payload))
                return;
            auto& slots = processorRef.getSettingsSlots();
            const auto action = stringField (payload, "action");
            if (action == "switch")
                slots.switchTo ((int) numberField (payload, "slot"));
            else if (action == "copy")
                slots.copy ((int) numberField (payload, "from"), (int) numberField (payload, "to"));
        })
        .withEventListener ("undo",             [this] (const juce::var&) { processorRef.getSettingsHistory().undo(); })
        .withEventListener ("redo",             [this] (const juce::var&) { processorRef.getSettingsHistory().redo(); })
        .withEventListener ("setUiSize",        listener (&OstrelKDV7Editor::handleSetUiSize))
        .withEventListener ("setFavorite",      listener (&OstrelKDV7Editor::handleSetFavorite))
        .withEventListener ("importFavorites",  listener (&OstrelKDV7Editor::handleImportFavorites))
        .withEventListener ("appAction",        [this] (const juce::var& payload)
        {
            // Forwarded only with a non-empty action and only when someone has set onAppAction.
            const auto action = isObjectPayload (payload) ? stringField (payload, "action") : juce::String();
            if (action.isNotEmpty() && onAppAction != nullptr)
                onAppAction (action);
        });
}

void OstrelKDV7Editor::setAppMenu (const juce::var& items)
{
    // Stored, so handleUiReady can send it again after the page loads.
    appMenu = items;
    sendAppStateToUI();
}

void OstrelKDV7Editor::setAppNotice (const juce::var& notice)
{
    appNotice = notice;
    sendAppStateToUI();
}

void OstrelKDV7Editor::sendAppStateToUI()
{
    // Before the page is ready nothing is sent; the stored menu and notice go out from
    // handleUiReady.
    if (webBrowser == nullptr || ! pageReady)
        return;

    // Only a window of our own sets these, so a host's window never shows them.
    evaluateJavaScript ("if(typeof OstrelParams !== 'undefined' && OstrelParams.setAppMenu){"
                        "OstrelParams.setAppMenu(" + toJson (appMenu.isArray() ? appMenu : juce::var (juce::Array<juce::var>())) + ");"
                        "OstrelParams.setAppNotice(" + toJson (appNotice.isObject() ? appNotice : juce::var()) + ");}");
}

void OstrelKDV7Editor::setupWebView()
{
    // Created only here, once, from triggerWebViewIfAttached.
    webBrowser = std::make_unique<ostrel::OstrelWebBrowser> (createWebViewOptions());
    addAndMakeVisible (*webBrowser);
    webBrowser->setBounds (0, 0, getWidth(), getHeight());

    // The root the resource provider answers; provideResource maps it to /index.html.
    const auto startUrl = juce::WebBrowserComponent::getResourceProviderRoot();

    // Navigation is deferred so the embedded view has settled into its
    // window first; either side may be gone by the time this runs.
    juce::MessageManager::callAsync ([browser = juce::Component::SafePointer<ostrel::OstrelWebBrowser> (webBrowser.get()),
                                      editor = juce::Component::SafePointer<OstrelKDV7Editor> (this),
                                      startUrl]
    {
        // Navigation happens only while the web view still exists.
        if (browser != nullptr)
            browser->goToURL (startUrl);

        if (editor != nullptr)
        {
            // Pushes are allowed from here on, and the first one sends every parameter.
            editor->pageReady = true;
            editor->syncParametersToUI();
        }
    });
}

std::optional<juce::WebBrowserComponent::Resource> OstrelKDV7Editor::provideResource (const juce::String& requested)
{
    // Empty and "/" both mean the index page.
    const auto path = (requested.isEmpty() || requested == "/") ? juce::String ("/index.html") : requested;

    const auto& table = resourceTable();
    const auto row = table.find (path);
    // An unknown path gets no resource, so the web view answers it as not found.
    if (row == table.end())
        return std::nullopt;

    // Each request copies the stored bytes into the returned resource.
    return juce::WebBrowserComponent::Resource { row->second.data, row->second.mimeType };
}

void OstrelKDV7Editor::evaluateJavaScript (const juce::String& script)
{
    // The script's result is not used.
    if (webBrowser != nullptr)
        webBrowser->evaluateJavascript (script, [] (juce::WebBrowserComponent::EvaluationResult) {});
}

void OstrelKDV7Editor::timerCallback()
{
    // A state restored while the window is open brings its own size.
    if (const int wanted = processorRef.getEditorSizePercent(); wanted != appliedSizePercent)
        applySize (wanted);

    if (webBrowser == nullptr || ! pageReady)
        return;

    syncParametersToUI();

    // A new preset name resends the whole preset list, which also forces the modified flag;
    // otherwise only the flag is checked.
    const auto name = currentPresetName();

    if (name != lastSentPresetName)
    {
        lastSentPresetName = name;
        sendUserPresetsToUI();
    }
    else
    {
        syncPresetModifiedToUI (false);
    }
}

void OstrelKDV7Editor::syncPresetModifiedToUI (bool force)
{
    // One snapshot slot per preset parameter, taken in parameterTable order, so the table's first
    // numPresetParameters entries are the ones checked.
    static_assert (std::tuple_size_v<decltype (markCheckedValues)> == ostrel::numPresetParameters);

    auto& state = processorRef.getValueTreeState();
    // The first call (lastSentModified still negative) always asks the processor.
    bool moved = force || lastSentModified < 0;
    for (size_t i = 0; i < markCheckedValues.size(); ++i)
    {
        const auto* param = state.getParameter (ostrel::parameterTable[i].id);
        // A parameter that is not found reads as 0.
        const float v = param != nullptr ? param->getValue() : 0.0f;
        if (! juce::exactlyEqual (v, markCheckedValues[i]))
        {
            markCheckedValues[i] = v;
            moved = true;
        }
    }

    // The processor's isPresetModified is asked only when a value moved, the call is forced, or
    // this is the first call.
    if (! moved)
        return;

    const int modified = processorRef.isPresetModified() ? 1 : 0;
    // Unless forced, the page hears only when the answer changes.
    if (modified == lastSentModified && ! force)
        return;

    lastSentModified = modified;
    evaluateJavaScript ("if(typeof OstrelParams !== 'undefined' && OstrelParams.setPresetModified) OstrelParams.setPresetModified("
                        + juce::String (modified == 1 ? "true" : "false") + ");");
}

//==============================================================================
void OstrelKDV7Editor::handleSetParameter (const juce::var& payload)
{
    // The value arrives in the parameter's own range and is normalised before it is set. An
    // unknown id is ignored; a missing value sets the parameter's 0.
    if (! isObjectPayload (payload))
        return;

    const auto id = stringField (payload, "paramId");
    const auto value = numberField (payload, "value");

    if (auto* param = processorRef.getValueTreeState().getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void OstrelKDV7Editor::handleBeginGesture (const juce::var& payload)
{
    if (! isObjectPayload (payload))
        return;

    const auto id = stringField (payload, "paramId");

    auto* param = processorRef.getValueTreeState().getParameter (id);

    // One gesture per parameter: a repeated begin must not nest a second one
    // that no end would close.
    if (param == nullptr || ! activeGestures.insert (id).second)
        return;

    // Reached only for a parameter with no open gesture, now recorded in activeGestures.
    param->beginChangeGesture();
}

void OstrelKDV7Editor::handleEndGesture (const juce::var& payload)
{
    if (! isObjectPayload (payload))
        return;

    const auto id = stringField (payload, "paramId");

    auto* param = processorRef.getValueTreeState().getParameter (id);

    // Only a gesture that was begun here is ended; a stray or repeated end does nothing.
    if (param == nullptr || activeGestures.erase (id) == 0)
        return;

    param->endChangeGesture();
}

void OstrelKDV7Editor::handleLoadPreset (const juce::var& payload)
{
    if (! isObjectPayload (payload))
        return;

    const auto action = stringField (payload, "action");
    const auto name = stringField (payload, "name");
    auto& manager = processorRef.getPresetManager();

    // A preset load is one undo step, however many values it changes.
    if (action == "prev" || action == "next")
    {
        // The change is wrapped by asOneStep on the settings history.
        processorRef.getSettingsHistory().asOneStep ([&] { stepPreset (action == "next"); });
    }
    else if (action == "loadFactory" || action == "loadUser")
    {
        processorRef.getSettingsHistory().asOneStep ([&] { loadPresetByName (name, action == "loadFactory"); });
    }
    else if (action == "revert")
    {
        // Reverting may leave the preset's name as it was, so the flag is forced out.
        processorRef.revertToPreset();
        syncPresetModifiedToUI (true);
    }
    else if (action == "saveUser")
    {
        // User presets are saved under the category "User".
        manager.saveUserPreset (name, "User", {});
        sendUserPresetsToUI();
    }
    else if (action == "deleteUser")
    {
        manager.deleteUserPreset (name);
        sendUserPresetsToUI();
    }
    else if (action == "resetUser")
    {
        // All user presets are cleared; the list is sent again.
        manager.clearAllUserPresets();
        sendUserPresetsToUI();
    }
}

void OstrelKDV7Editor::stepPreset (bool forward)
{
    // The list is sent at once rather than waiting for the timer to see the new name.
    processorRef.getPresetManager().stepPreset (forward);
    sendUserPresetsToUI();
}

void OstrelKDV7Editor::loadPresetByName (const juce::String& name, bool factory)
{
    // Nothing is sent from here; the timer's name check updates the page.
    processorRef.getPresetManager().loadPresetByName (name, factory);
}

void OstrelKDV7Editor::handleRenameUserPreset (const juce::var& payload)
{
    if (! isObjectPayload (payload))
        return;

    processorRef.getPresetManager().renameUserPreset (stringField (payload, "oldName"),
                                                      stringField (payload, "newName"));

    // A refused rename still answers, so the page drops its optimistic edit.
    sendUserPresetsToUI();
}

void OstrelKDV7Editor::handleSetFavorite (const juce::var& payload)
{
    if (! isObjectPayload (payload))
        return;

    // The flag goes through juce::var's bool conversion, so a missing field reads as false.
    processorRef.getPresetManager().setFavourite (stringField (payload, "name"), (bool) payload["favorite"]);
    sendFavoritesToUI();
}

void OstrelKDV7Editor::handleImportFavorites (const juce::var& payload)
{
    if (! isObjectPayload (payload) || ! payload["names"].isArray())
        return;

    std::vector<juce::String> names;
    // Entries that are not strings are dropped.
    for (const auto& name : *payload["names"].getArray())
        if (name.isString())
            names.push_back (name.toString());

    processorRef.getPresetManager().addFavourites (names);
    sendFavoritesToUI();
}

void OstrelKDV7Editor::handleUiReady (const juce::var& payload)
{
    if (! isObjectPayload (payload))
        return;

    // The page has reloaded, so the next sync must resend every value.
    lastSentValues.clear();
    sendUserPresetsToUI();
    // Menu and notice go only if either was ever set.
    if (! appMenu.isVoid() || ! appNotice.isVoid())
        sendAppStateToUI();
}

//==============================================================================
void OstrelKDV7Editor::syncParametersToUI()
{
    // The var holds the object by reference count, so it is freed with updateVar.
    auto* update = new juce::DynamicObject();
    const juce::var updateVar (update);
    std::vector<std::pair<juce::String, float>> moved;
    bool onlyKnobs = true;

    // A key never sent always counts as moved; a change of exactly the threshold does not.
    // onlyKnobs stays true only while every moved key is a knob.
    auto consider = [&] (const juce::String& key, float value, float threshold, bool knob = false)
    {
        const auto it = lastSentValues.find (key);

        if (it != lastSentValues.end() && std::abs (it->second - value) <= threshold)
            return;

        moved.emplace_back (key, value);
        onlyKnobs = onlyKnobs && knob;
    };

    auto& state = processorRef.getValueTreeState();

    for (const auto& entry : ostrel::parameterTable)
    {
        auto* param = state.getParameter (entry.id);

        // A parameter under a gesture is skipped, so the page's own drag is not overwritten
        // mid-gesture.
        if (param == nullptr || activeGestures.count (entry.id) != 0)
            continue;

        // Float parameters count as knobs; choices and toggles go at once.
        consider (entry.id, param->convertFrom0to1 (param->getValue()), 0.0001f,
                  dynamic_cast<juce::AudioParameterFloat*> (param) != nullptr);
    }

    consider ("_effectiveLfoHz", processorRef.getEffectiveLfoHz(), 0.001f);
    // The page looks at the envelope's level only to flash the LED on a hit.
    consider ("_envelopeLevel", processorRef.getEnvelopeLevel(), 0.01f, true);
    // A threshold of 0.5 makes any change of slot number count.
    consider ("_abSlot", (float) processorRef.getSettingsSlots().active(), 0.5f);
    // Whether a key reaches the sidechain bus: with none, "Sidechain" keys from the input.
    consider ("_keyRouted", processorRef.getKeyChannels() > 0 ? 1.0f : 0.0f, 0.5f);

    // A quiet tick lets the next knob-only push go at once.
    if (moved.empty())
    {
        pushedLastTick = false;
        return;
    }

    // Each push is a script the web engine compiles and runs. A host streaming
    // knob values would send one every tick, yet the page shows a turning knob
    // at most 15 times a second: a push that moves nothing but knobs waits for
    // the tick after one that was sent. Anything else goes at once.
    if (onlyKnobs && pushedLastTick)
    {
        // The held values stay out of lastSentValues, so the next tick finds them moved and sends
        // them.
        pushedLastTick = false;
        return;
    }

    for (const auto& [key, value] : moved)
    {
        update->setProperty (key, value);
        // Recorded as sent; the next compare measures from these values.
        lastSentValues[key] = value;
    }

    pushedLastTick = true;
    evaluateJavaScript ("if(typeof OstrelParams !== 'undefined') OstrelParams.updateFromNative("
                        + toJson (updateVar) + ");");
}

juce::String OstrelKDV7Editor::currentPresetName() const
{
    // The name the timer compares with lastSentPresetName.
    return processorRef.getPresetManager().getCurrentPresetName();
}

void OstrelKDV7Editor::sendUserPresetsToUI()
{
    // Factory presets go as objects with name and category, user presets as plain names.
    juce::Array<juce::var> factory, user;

    for (const auto& preset : processorRef.getPresetManager().getPresets())
    {
        if (preset.isFactory)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("name", preset.name);
            entry->setProperty ("category", preset.category);
            factory.add (juce::var (entry));
        }
        else
        {
            user.add (preset.name);
        }
    }

    evaluateJavaScript ("if(typeof OstrelParams !== 'undefined') { OstrelParams.setFactoryPresets("
                        + toJson (factory) + "); OstrelParams.setUserPresets("
                        + toJson (user) + "); OstrelParams.setCurrentPreset("
                        + toJson (currentPresetName()) + "); }");
    // Favourites and the modified flag are refreshed with every list.
    sendFavoritesToUI();
    // A saved, renamed or deleted record can change the answer without any value moving.
    syncPresetModifiedToUI (true);
}

void OstrelKDV7Editor::sendFavoritesToUI()
{
    juce::Array<juce::var> names;
    // Sent whole each time; the page replaces its list.
    for (const auto& name : processorRef.getPresetManager().getFavourites())
        names.add (name);

    evaluateJavaScript ("if(typeof OstrelParams !== 'undefined' && OstrelParams.setFavorites) OstrelParams.setFavorites("
                        + toJson (names) + ");");
}
