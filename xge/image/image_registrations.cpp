// Image decoders and the colour back end registered when the library is
// loaded, in one place so that the decoders are asked JPEG, PNG, TIFF.
#include "color/lcms_ColorProfile.h"
#include "image/XGE_ImageRegistry.h"

namespace {

struct LoadTimeImageRegistrations {
    LoadTimeImageRegistrations() {
        RegisterDecoderJPEG();
        RegisterDecoderPNG();
        RegisterDecoderTIFF();
        RegisterLittleCMS();
    }
};

const LoadTimeImageRegistrations g_loadTimeImageRegistrations;

}  // namespace
