// The TIFF decoder on arbitrary input, including damaged headers and huge declared sizes.
#include "image/TIF_Image.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunDecoder(data, size, "fuzz.tif", TIF_Image::Create);
}
