#include "xge_init.h"

#include "color/lcms_ColorProfile.h"
#include "image/XGE_ImageRegistry.h"
#include "io/XGE_DataOutput.h"
#include "io/plugin_urisource.h"
#include "zip/ZipFile_UriSource.h"

XGE_STATUS xgeInit() {
    RegisterDecoderJPEG();
    RegisterDecoderPNG();
    RegisterDecoderTIFF();
    RegisterFileOutput();
    RegisterDataOutPlugin();
    RegisterUriPlugin();
    RegisterLittleCMS();
    return RegisterUriZip();
}
