#pragma once
// Watches page rendering: may replace each block of page markup and hears
// where pages begin and end.
#include <cstdint>

class IXpsListener {
  public:
    virtual ~IXpsListener() = default;
    // Hands back the block to parse through out and outLength (the input
    // itself, or a buffer of the listener's, released on a later call with
    // null data).
    virtual int receiveFixedPageXML(const char* data, uint32_t length, char** out, uint32_t* outLength) = 0;
    // 0 skips the page.
    virtual int beginFixedPage(int page) = 0;
    virtual void endFixedPage(bool last) = 0;
};
