/*
 * Passes the document and page bracket on to an optional surface and counts the pages; without a
 * surface the calls still succeed, and a refused document start is the one failure reported.
 */
#include "engine/XGE_Document.h"

#include <cstdlib>
#include <new>

#include "surface/XGE_Surface.h"

XGE_STATUS XGE_Document::SetSurface(XGE_Surface* s) {
    surface = s;
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS XGE_Document::StartDocument(int firstPage) {
    // A refusal leaves pageNumber as it was.
    if (surface && surface->StartDocument() != XGE_STATUS_SUCCESS) return XGE_STATUS_REFUSED;
    pageNumber = firstPage;
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS XGE_Document::EndDocument() {
    if (surface) surface->EndDocument();
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS XGE_Document::StartPage() {
    if (surface) surface->StartPage();
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS XGE_Document::EndPage() {
    // The next page records no text unless a list is set again after this call.
    textList = nullptr;
    if (surface) surface->EndPage();
    ++pageNumber;
    return XGE_STATUS_SUCCESS;
}

XGE_List* XGE_NewTextList() { return new (std::nothrow) XGE_List(sizeof(XGE_TextRecord), 0, 16); }

void XGE_FreeTextRecords(XGE_List* list) {
    if (!list) return;
    // The buffers go first, while the records that point to them are still in the list.
    for (uint32_t i = 0; i < list->Count(); ++i) {
        auto* r = static_cast<XGE_TextRecord*>(list->Get(i));
        std::free(r->positions);
        std::free(r->text);
        std::free(r->caretStops);
    }
    while (list->Count()) list->Remove(list->Count() - 1);
}

void RegisterCurObjectExtent(float, float) {}
int IsCurObjectInExtent(float, float) { return 2; }
void ResetCurObjectExtentIndex() {}
void ReleaseAllObjectExtents() {}
