#pragma once
// Records the engine hands to a vector surface for gradient, image and visual
// paints.
#include <cstdint>

#include "geometry/XGE_Geometry.h"

class XGE_ImageDecoder;

struct XGE_VectorGradientStop {
    float alpha, c1, c2, c3;
    int32_t reserved[4];
    float offset;
};

// Gradient paint. spread: 0 pad, 1 repeat, 2 reflect. geometry: linear start
// x, y, end x, y; radial centre x, y, gradient origin x, y, radius x, y (brush
// space, mapped by matrix to device space). alphas: 1 when the stops carry
// the gradient's alphas (a mask pass), 0 when the alpha of every stop is the
// paint's opacity.
struct XGE_VectorGradient {
    int32_t spread;
    int32_t stopCount;
    XGE_VectorGradientStop* stops;
    _XGE_MATRIX_REAL matrix;
    float geometry[6];
    int32_t alphas;
};

struct ImageRaw;
using XGE_ImageDataCallback = int (*)(ImageRaw* record, unsigned char* out, int count);

struct XGE_VectorImageReader {
    XGE_ImageDecoder* decoder;
    int32_t row;
    uint32_t scanlineSize;
    int32_t alphaIndex;  // -1: none
    int32_t channels;
    uint8_t* rowBuffer;  // one decoded row; present whenever the image has alpha
};

// Image paint. The surface reads rows through callback: source 0 asks for
// the colour channels of each pixel, otherwise for the alpha byte alone; a
// null out rewinds to row 0.
struct ImageRaw {
    int32_t kind;  // 0
    int32_t tileMode;
    int32_t resolutionX, resolutionY;
    float viewbox[4];   // x, y, width, height in image pixels
    float viewport[4];  // x, y, width, height in brush space
    _XGE_MATRIX_REAL matrix;  // brush transform followed by the current transform
    int32_t width, height;
    int32_t bitsPerChannel;  // 8
    XGE_VectorImageReader* reader;
    int32_t hasAlpha;
    int32_t source;
    float opacity;
    const char* uri;
    XGE_ImageDataCallback callback;
    XGE_VectorImageReader readerData;
};

// Visual paint: content is the form the visual was drawn into.
struct XGE_VectorVisual {
    int32_t tileMode;
    int32_t content;
    int32_t zero[2];
    float viewbox[4];
    float viewport[4];
    _XGE_MATRIX_REAL matrix;
    float opacity;
};
