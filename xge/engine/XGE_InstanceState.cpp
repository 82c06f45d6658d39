#include "engine/XGE_InstanceState.h"

#include "image/XGE_ImageDecoder.h"
#include "render/XGE_RenderImageBrush.h"

XGE_InstanceState::~XGE_InstanceState() { XGE_RenderImageBrush::DeleteDecoderCache(this); }

// Defined beside the record it empties, so that the brushes stay below the engine.
void XGE_RenderImageBrush::DeleteDecoderCache(XGE_InstanceState* data) {
    if (!data) return;
    for (XGE_CacheEntry* e = data->decoderCache.Head(); e; e = e->older) {
        delete static_cast<XGE_ImageDecoder*>(e->data);
        e->data = nullptr;
    }
    data->decoderCache.FreeAll();
    data->decoderCount = 0;
}
