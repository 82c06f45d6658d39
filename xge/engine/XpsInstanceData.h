#pragma once
// Per-package rendering state read by the engine: a stand-in holding the
// fields the engine and the brushes use until the package layer owns the full
// record.
#include <cstdint>

#include "core/containers.h"
#include "engine/XGE_Document.h"

class XGE_FontEngine;

struct XpsInstanceData {
    XpsInstanceData() = default;
    // Deletes the decoders the cache still holds.
    ~XpsInstanceData();
    XpsInstanceData(const XpsInstanceData&) = delete;
    XpsInstanceData& operator=(const XpsInstanceData&) = delete;

    bool antiAlias = true;                  // anti-aliased fills and strokes
    XGE_FontEngine* fontEngine = nullptr;  // not owned
    XGE_Document document;                 // its text list, when set, records glyph runs
    // Image decoders kept across fills: entry data is an XGE_ImageDecoder*,
    // owned through the cache. Emptied by XGE_RenderImageBrush::DeleteDecoderCache.
    XGE_Cache decoderCache;
    int32_t decoderCount = 0;
};
