#pragma once
// Render request and page-size records handed across the XPS interface.
#include <cstddef>
#include <cstdint>

#include "encode/SurfaceEncoder.h"
#include "geometry/XGE_Geometry.h"

enum OutputFormatType : int32_t {
    XPS_OUTPUT_BMP = 0,
    XPS_OUTPUT_TIFF = 1,
    XPS_OUTPUT_JPEG = 2,
    XPS_OUTPUT_PNG = 3,
    XPS_OUTPUT_NONE = 5,  // drawn without giving the document a surface
    XPS_OUTPUT_RAW = 6,   // raster in memory, handed to the page-complete callback
};

// The encoder option record that follows the request's eleven words.
union OutputEncoderOptions {
    JPEG_EncoderOptions jpeg;
    PNG_EncoderOptions png;
    TIFF_EncoderOptions tiff;
};

struct OutputFormat {
    OutputFormatType kind;
    int32_t resolutionX;  // dots per inch; resolution / 96 pixels per markup unit
    int32_t resolutionY;
    int32_t colorDepth;   // bits per channel, 8 or 16
    int32_t pixelFormat;  // request code, mapped to the surface's format
    float scale;          // applied to width and height when not 1.0
    float scaleX;         // applied to the width first when not 1.0
    float scaleY;         // applied to the height first when not 1.0
    const _XGE_MATRIX_REAL* matrix;  // or null
    int32_t flag;                    // kept in the instance data, not used by rendering
    const void* colorProfile;        // ICC file path, or a profile in memory (first byte < 0x20), or null
    OutputEncoderOptions options;    // for kinds 1, 2, 3 and 5
};

// A page's size and content box in markup units of 1/96 inch.
struct FixedPageProperties {
    float width;
    float height;
    float contentX;
    float contentY;
    float contentWidth;
    float contentHeight;
};

#if defined(__arm__)
static_assert(offsetof(OutputFormat, options) == 44, "encoder options follow eleven 32-bit words");
static_assert(sizeof(OutputFormat) == 60, "OutputFormat is eleven words and a four-word option record");
static_assert(sizeof(FixedPageProperties) == 24, "FixedPageProperties is six floats");
#endif
