// The JPEG decoder on arbitrary input, including damaged headers and huge declared sizes.
#include "image/JPG_Image.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunDecoder(data, size, "fuzz.jpg", JPG_Image::Create);
}
