#pragma once
// The document handle of the XPS toolkit: the package it owns, its page
// surface, the host's callbacks, and the listener through which the package
// reports the pages of a running conversion.
#include <atomic>
#include <cstdint>
#include <string>

#include "api/XpsApi.h"
#include "package/IXpsListener.h"

class GenericRGB_Surface;
class XpsPackage;

class XpsApiState : public IXpsListener {
  public:
    XpsApiState() = default;
    ~XpsApiState() override;
    XpsApiState(const XpsApiState&) = delete;
    XpsApiState& operator=(const XpsApiState&) = delete;

    int receiveFixedPageXML(const char* data, uint32_t length, char** out, uint32_t* outLength) override;
    // The page-begin callback's answer, or 1 without one. While the page loop
    // renders a page it has announced itself, the renderer's call answers 1.
    int beginFixedPage(int page) override;
    void endFixedPage(bool last) override;
    virtual void pageComplete();

    // Starts a conversion: pattern (already checked), counters and cancel flag.
    void Begin(const char* pattern, int pagesToDo);
    // The output name for a page number (empty without a pattern).
    std::string OutputName(int number) const;
    bool Cancelled() const { return cancel.load(std::memory_order_relaxed); }

    int pagesDone = 0;
    int pagesToDo = 0;
    int outputPages = 0;
    GenericRGB_Surface* surface = nullptr;  // owned
    const char* pattern = nullptr;          // not owned; the running conversion's
    std::atomic<bool> cancel{false};
    XpsPackage* package = nullptr;  // owned
    void* userData = nullptr;
    XPS_PROGRESS_CALLBACK progressCallback = nullptr;
    XPS_XPS_CALLBACK xpsCallback = nullptr;
    XPS_ERROR_CALLBACK errorCallback = nullptr;
    XPS_PAGEBEGIN_CALLBACK pageBeginCallback = nullptr;
    XPS_PAGECOMPLETE_CALLBACK pageCompleteCallback = nullptr;
    XPS_SIGNING_CALLBACK signingCallback = nullptr;
    XGE_UriSource* memorySource = nullptr;  // owned; XPS_OpenFromMemory's

    bool pageAnnounced = false;  // the page loop called beginFixedPage for the page being rendered
    bool outputFailed = false;   // a page of the running conversion was not written

    static char* m_xpsTempDir;  // process-wide, set once
};

// Checks an output name pattern: at most one integer conversion (%d, %i or
// %u with flags "-+ 0" and a width up to 16) and any number of "%%".
bool XpsPatternIsSafe(const char* pattern);
// The pattern formatted with number (the pattern must have passed the check).
std::string XpsFormatName(const char* pattern, int number);
