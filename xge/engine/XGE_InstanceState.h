#pragma once
// The part of a package's rendering state that the engine reads: font
// engine, image decoder cache, document and anti-aliasing switch. The package layer's
// instance record (XpsInstanceData) embeds it; scenes built as code use one
// on its own.
#include <cstdint>

#include "core/containers.h"
#include "engine/XGE_Document.h"

class XGE_FontEngine;

struct XGE_InstanceState {
    XGE_InstanceState() = default;
    // Deletes the decoders the cache still holds.
    ~XGE_InstanceState();
    XGE_InstanceState(const XGE_InstanceState&) = delete;
    XGE_InstanceState& operator=(const XGE_InstanceState&) = delete;

    XGE_FontEngine* fontEngine = nullptr;  // owned by the embedding record, if any
    // Image decoders kept across fills: entry data is an XGE_ImageDecoder*,
    // owned through the cache. Emptied by XGE_RenderImageBrush::DeleteDecoderCache.
    XGE_Cache decoderCache;
    int32_t decoderCount = 0;
    XGE_Document document;  // its text list, when set, records glyph runs
    bool antiAlias = true;   // anti-aliased fills and strokes
};
