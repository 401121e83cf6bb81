/*
 * Hands its options to the JUCE web view and answers true for every failed page load.
 */
#include "OstrelWebBrowser.h"

namespace ostrel
{

OstrelWebBrowser::OstrelWebBrowser (const Options& options)
    : juce::WebBrowserComponent (options)
{
}

bool OstrelWebBrowser::pageLoadHadNetworkError (const juce::String&)
{
    return true;
}

} // namespace ostrel
