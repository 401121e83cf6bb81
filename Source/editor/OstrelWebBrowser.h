#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace ostrel
{

// The editor's web view. A failed page load is left to the web view's own
// error page: the page is served from memory, so there is nothing to retry.
class OstrelWebBrowser : public juce::WebBrowserComponent
{
public:
    explicit OstrelWebBrowser (const Options& options);

    bool pageLoadHadNetworkError (const juce::String& errorInfo) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelWebBrowser)
};

} // namespace ostrel
