#pragma once
// Per-package rendering state read by the engine: a stand-in holding the
// fields the engine uses until the package layer owns the full record.
#include "engine/XGE_Document.h"

class XGE_FontEngine;

struct XpsInstanceData {
    bool antiAlias = true;                  // anti-aliased fills and strokes
    XGE_FontEngine* fontEngine = nullptr;  // not owned
    XGE_Document document;                 // its text list, when set, records glyph runs
};
