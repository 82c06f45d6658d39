/*
 * Carries the state of a running page conversion and turns the package's page events into host
 * callbacks, finished images and output names. Begin resets the counters and flags. For each page
 * the markup goes through receiveFixedPageXML, beginFixedPage asks the host, and endFixedPage
 * closes the page, hands over its pixels and opens the next. A pattern has to pass
 * XpsPatternIsSafe before Begin, because XpsFormatName uses it as a printf format.
 */
#include "api/XpsApiState.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/XGE_UriSource.h"
#include "package/XpsPackage.h"
#include "surface/GenericRGB_Surface.h"

char* XpsApiState::m_xpsTempDir = nullptr;

namespace {

// Refilled for every finished page; the page-complete callback copies what it needs.
RasterImageInfo s_imageInfo;

constexpr int kMaxWidth = 16;

}  // namespace

bool XpsPatternIsSafe(const char* pattern) {
    if (!pattern) return true;
    int conversions = 0;
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '0') ++p;
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            width = width * 10 + (*p - '0');
            // "%016d" passes (0 is read as a flag, 16 as the width) and "%17d" is refused. Testing
            // inside the loop also stops a long digit run before width can overflow.
            if (width > kMaxWidth) return false;
            ++p;
        }
        // A pattern that ends in a lone "%" has p on the terminator here and is refused, so the
        // loop never steps past the end.
        if (*p != 'd' && *p != 'i' && *p != 'u') return false;
        if (++conversions > 1) return false;
    }
    return true;
}

std::string XpsFormatName(const char* pattern, int number) {
    if (!pattern || !*pattern) return std::string();
    const int n = std::snprintf(nullptr, 0, pattern, number);
    if (n < 0) return std::string();
    std::vector<char> buf(size_t(n) + 1);
    std::snprintf(buf.data(), buf.size(), pattern, number);
    return std::string(buf.data(), size_t(n));
}

XpsApiState::~XpsApiState() {
    delete memorySource;
    delete surface;
    delete package;
}

void XpsApiState::Begin(const char* p, int toDo) {
    pattern = p;
    outputPages = 0;
    pagesDone = 0;
    pagesToDo = toDo;
    cancel.store(false, std::memory_order_relaxed);
    pageAnnounced = false;
    outputFailed = false;
}

std::string XpsApiState::OutputName(int number) const { return XpsFormatName(pattern, number); }

int XpsApiState::receiveFixedPageXML(const char* data, uint32_t length, char** out, uint32_t* outLength) {
    if (!out || !outLength) return 0;
    if (Cancelled()) {
        *out = nullptr;
        *outLength = 0;
        return 0;
    }
    if (xpsCallback) {
        *out = const_cast<char*>(data);
        *outLength = 0;
        // out is preset to the original text but outLength to 0, so a callback that keeps the text
        // must still set the length.
        return xpsCallback(userData, data, length, out, outLength);
    }
    *out = const_cast<char*>(data);
    *outLength = length;
    return 1;
}

int XpsApiState::beginFixedPage(int page) {
    if (pageAnnounced) return 1;
    return pageBeginCallback ? pageBeginCallback(userData, page, this) : 1;
}

void XpsApiState::endFixedPage(bool last) {
    if (!surface) return;
    ++outputPages;
    // An encoder kind whose page image never opened wrote nothing.
    if (GenericRGB_Surface::GetEncoderInfo(surface->m_outputKind) && surface->m_outputKind != XGE_OUTPUT_BITMAP &&
        (!surface->m_encoder || !surface->m_imageStarted))
        outputFailed = true;
    if (surface->EndPage() != XGE_STATUS_SUCCESS) outputFailed = true;
    if (pageCompleteCallback && surface->m_pixels) {
        surface->GetRasterImageInfo(&s_imageInfo);
        pageCompleteCallback(userData, &s_imageInfo);
        surface->ReleaseSurfaceOwnership();
    }
    // pagesDone + 1 counts the page now ending: with pagesToDo 3 and pagesDone 2, the last page
    // opens no successor.
    if (!Cancelled() && (!last || pagesDone + 1 < pagesToDo)) {
        if (pattern && *pattern) surface->SetOutputName(OutputName(outputPages + 1).c_str());
        surface->StartPage();
    }
}

void XpsApiState::pageComplete() {
    ++pagesDone;
    if (progressCallback && pagesDone == pagesToDo) progressCallback(userData, 0, pagesDone, pagesDone);
}
