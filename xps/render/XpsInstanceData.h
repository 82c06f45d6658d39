#pragma once
// Per-package rendering state shared by the package layer, the page markup
// parser and the engine, and the named options of a handle.
#include <cstddef>
#include <cstdint>

#include "core/containers.h"
#include "engine/XGE_InstanceState.h"
#include "render/OutputFormat.h"
#include "render/XpsStack.h"

class GenericRGB_Surface;
class IXpsListener;
class XpsPackage;
class XpsUnzipper;

// One named option: the name is owned by the option list.
struct XpsOption {
    char* name;
    int32_t value;
    uint8_t data[16];  // caller data
};

// Device settings block handed to the surface at each page; never filled.
struct _xpsDevMode {
    uint8_t reserved[64];
};

// Markup filter of one-shot conversions: may hand back a replacement block
// through out and outLength; called again with (userData, null, 0, null,
// null) to release it.
typedef int (*XpsMarkupCallback)(void* userData, const char* data, uint32_t length, char** out,
                                 uint32_t* outLength);

// Derives from the resource-dictionary scope stack: one XGE_List* per scope.
class XpsInstanceData : public PtrStack {
  public:
    XpsInstanceData();
    ~XpsInstanceData() override;
    XpsInstanceData(const XpsInstanceData&) = delete;
    XpsInstanceData& operator=(const XpsInstanceData&) = delete;

    // Releases decoders, resource dictionaries, options and the font engine;
    // only the first call acts.
    void FreeResources();
    // The option list, created when missing (null when that fails).
    XGE_List* GetOptionList();
    // First option named exactly name, or null.
    XpsOption* FindOption(const char* name) const;

    int recordingDepth = 0;  // nesting inside the resource being recorded
    int visibleScope = 0;    // highest scope a look-up may search
    int32_t resolutionY = -1;
    float scale = 1.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    GenericRGB_Surface* surface = nullptr;  // not owned
    const char* packageFolder = nullptr;    // not owned; set while a package page renders
    uint8_t fromPackage = 0;                // resource look-up uses the package
    // Font engine (owned, made at construction), decoder cache, document and
    // anti-aliasing switch: what the engine reads. Hand &engine to XGE.
    XGE_InstanceState engine;
    uint8_t flag = 0;                     // request word 9
    IXpsListener* listener = nullptr;     // not owned
    const void* colorProfile = nullptr;   // request word 10, not owned
    uint8_t resourcesFreed = 0;
    _xpsDevMode devMode{};
    XpsPackage* package = nullptr;        // not owned
    XpsUnzipper* unzipper = nullptr;      // not owned
    XGE_List* options = nullptr;          // of XpsOption, owned
    XpsMarkupCallback markupFilter = nullptr;
    void* markupFilterData = nullptr;
    const char* partName = nullptr;       // page being rendered, not owned
};

// Deletes the resource list of every scope on the stack.
void xpsReleaseAllResourceDictionaries(PtrStack* scopes);

#if defined(__arm__)
static_assert(sizeof(XpsOption) == 24, "option record: name, value, 16 bytes");
#endif
