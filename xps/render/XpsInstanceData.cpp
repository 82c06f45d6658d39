/*
 * Builds and tears down the state that the rendering of one package shares: a font engine made at
 * construction, a stack of resource scopes inherited from PtrStack, and a list of named options
 * made on first request. Teardown runs through FreeResources, called early or from the destructor,
 * and resourcesFreed keeps a second pass from freeing anything again.
 */
#include "render/XpsInstanceData.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "font/XGE_FontEngine.h"
#include "render/XGE_RenderImageBrush.h"

namespace {
constexpr uint32_t kOptionCapacity = 5;
constexpr uint32_t kOptionGrowStep = 5;
}  // namespace

XpsInstanceData::XpsInstanceData() {
    engine.fontEngine = InitFontEngine();
    engine.antiAlias = false;  // a package switches it on
}

XpsInstanceData::~XpsInstanceData() {
    if (!resourcesFreed) FreeResources();
}

void XpsInstanceData::FreeResources() {
    if (resourcesFreed) return;
    XGE_RenderImageBrush::DeleteDecoderCache(&engine);
    // The inherited destructor frees just the array of pointers, so the lists they point to have
    // to be deleted here.
    xpsReleaseAllResourceDictionaries(this);
    if (options) {
        for (uint32_t i = 0; i < options->Count(); ++i) std::free(static_cast<XpsOption*>(options->Get(i))->name);
        delete options;
        options = nullptr;
    }
    if (engine.fontEngine) {
        ReleaseFontEngine(engine.fontEngine);
        engine.fontEngine = nullptr;
    }
    resourcesFreed = 1;
}

XGE_List* XpsInstanceData::GetOptionList() {
    if (!options) options = new (std::nothrow) XGE_List(sizeof(XpsOption), kOptionCapacity, kOptionGrowStep);
    return options;
}

// A look-up leaves a missing list missing; GetOptionList is what creates it.
XpsOption* XpsInstanceData::FindOption(const char* name) const {
    if (!options || !name) return nullptr;
    for (uint32_t i = 0; i < options->Count(); ++i) {
        auto* o = static_cast<XpsOption*>(options->Get(i));
        if (o->name && std::strcmp(o->name, name) == 0) return o;
    }
    return nullptr;
}

// Scopes hold lists of recorded resources; a scope without resources is null.
void xpsReleaseAllResourceDictionaries(PtrStack* scopes) {
    if (!scopes) return;
    while (!scopes->IsEmpty()) delete static_cast<XGE_List*>(scopes->Pop());
}
