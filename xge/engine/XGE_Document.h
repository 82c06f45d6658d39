#pragma once
// The document bracket of a conversion: forwards document and page calls to
// the output surface, counts pages, and can carry a list into which glyph
// runs are recorded instead of drawn. Also the object-extent hooks the page
// renderer calls around every page.
#include <cstdint>

#include "core/containers.h"
#include "geometry/XGE_Geometry.h"

class XGE_Surface;

// One recorded glyph run, an element of a document's text list. The list's
// owner frees positions, text and caretStops (XGE_FreeTextRecords).
struct XGE_TextRecord {
    float x, y;         // origin in device pixels
    int32_t box[4];     // x min, y min, x max, y max in pixels, y up, from the origin
    int32_t count;      // glyphs
    int32_t textBytes;  // length of text in bytes
    int32_t* positions; // count pen positions (x, y), 16.16 device space from the origin; malloc'd
    char* text;         // strdup'd
    int32_t caretStopCount;
    uint8_t* caretStops;  // malloc'd copy, null when the count is 0
};

class XGE_Document {
  public:
    XGE_Document() = default;
    ~XGE_Document() = default;
    XGE_Document(const XGE_Document&) = delete;
    XGE_Document& operator=(const XGE_Document&) = delete;

    // Stores the surface (not owned; null detaches it); 0.
    XGE_STATUS SetSurface(XGE_Surface* s);
    // The surface's StartDocument (a refusal answers 1), then stores firstPage.
    XGE_STATUS StartDocument(int firstPage);
    XGE_STATUS EndDocument();
    XGE_STATUS StartPage();
    // Drops the text list (its owner keeps it), ends the surface's page and
    // counts the page.
    XGE_STATUS EndPage();

    XGE_Surface* surface = nullptr;  // not owned
    XGE_List* textList = nullptr;    // of XGE_TextRecord, not owned; set per page
    int32_t pageNumber = 0;
};

// A list for XGE_Document::textList.
XGE_List* XGE_NewTextList();
// Frees every record's buffers and empties the list (the list itself stays).
void XGE_FreeTextRecords(XGE_List* list);

// Object-extent hooks of the page renderer: no extents are kept, and every
// point counts as inside (2).
void RegisterCurObjectExtent(float x, float y);
int IsCurObjectInExtent(float x, float y);
void ResetCurObjectExtentIndex();
void ReleaseAllObjectExtents();
