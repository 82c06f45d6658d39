#pragma once
// Scenes drawn onto the recording vector surface instead of a memory page.
#include <cmath>
#include <string>

#include "scene_driver.h"
#include "vector_recorder.h"

namespace vectortest {

// Draws the scene's lines onto rec (set up here for the scene's page at dpi);
// false for a line the driver does not know.
inline bool RecordScene(const std::string& text, float dpi, Recorder* rec, XGE_FontEngine* fonts = nullptr) {
    float pw, ph;
    scene::PageSize(text, &pw, &ph);
    rec->SetResolution(uint32_t(dpi), uint32_t(dpi));
    rec->SetDimensions(pw, ph);
    XGE_InstanceState data;
    data.antiAlias = true;
    data.fontEngine = fonts ? fonts : InitFontEngine();
    bool driven;
    {
        XGE engine(&data, pw, ph, nullptr, rec, 4, 8);
        rec->transform = engine.GetTransformMatrix();
        driven = scene::Drive(engine, text);
        rec->transform = nullptr;
    }
    if (!fonts) ReleaseFontEngine(data.fontEngine);
    return driven;
}

// The log of the scene, or an empty string when a line is not known.
inline std::string Log(const std::string& text, float dpi = 96) {
    Recorder rec;
    return RecordScene(text, dpi, &rec) ? rec.log.str() : std::string();
}

}  // namespace vectortest
