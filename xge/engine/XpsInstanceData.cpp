#include "engine/XpsInstanceData.h"

#include "image/XGE_ImageDecoder.h"
#include "render/XGE_RenderImageBrush.h"

XpsInstanceData::~XpsInstanceData() { XGE_RenderImageBrush::DeleteDecoderCache(this); }

// Defined beside the record it empties, so that the brushes stay below the engine.
void XGE_RenderImageBrush::DeleteDecoderCache(XpsInstanceData* data) {
    if (!data) return;
    for (XGE_CacheEntry* e = data->decoderCache.Head(); e; e = e->older) {
        delete static_cast<XGE_ImageDecoder*>(e->data);
        e->data = nullptr;
    }
    data->decoderCache.FreeAll();
    data->decoderCount = 0;
}
