#pragma once
// Value types, enumerations and status codes shared by the whole graphics engine.
#include <cstdint>

// Result of engine, parser and surface operations.
typedef int XGE_STATUS;
enum : XGE_STATUS {
    XGE_STATUS_SUCCESS = 0,
    XGE_STATUS_REFUSED = 1,  // refused or failed
    XGE_STATUS_OUT_OF_MEMORY = 2,
    XGE_STATUS_NOT_PROVIDED = 3,        // operation not provided by a base class
    XGE_STATUS_WRONG_STATE = 6,         // element ended without start, or started twice
    XGE_STATUS_UNMAPPED_CHARACTER = 7,  // text holds a character that cannot be decoded or mapped to a glyph
    XGE_STATUS_FORMAT_ERROR = 8,        // page markup format error
};

// Device-space point, 16.16 fixed point (0x10000 is one pixel).
struct _XGE_POINT_FIXED {
    int32_t x;
    int32_t y;
};

struct _XGE_POINT_REAL {
    float x;
    float y;
};

// Clip and extent rectangles read the four words as left, top, right, bottom;
// brush viewports and viewboxes read them as x, y, width, height.
struct _XGE_RECT_FIXED {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// (x, y) maps to (m11·x + m21·y + dx, m12·x + m22·y + dy).
struct _XGE_MATRIX_REAL {
    float m11;
    float m12;
    float m21;
    float m22;
    float dx;
    float dy;
};

inline constexpr _XGE_MATRIX_REAL XGE_IDENTITY_MATRIX = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

// Values of these enums come from the page parser as 32-bit integers.
enum XGE_FILL_RULE : int32_t {
    XGE_FILL_NONZERO = 0,
    XGE_FILL_EVENODD = 1,  // every value other than 0 is treated as even-odd
};

enum XGE_LINE_CAP : int32_t {
    XGE_CAP_FLAT = 0,
    XGE_CAP_SQUARE = 1,
    XGE_CAP_TRIANGLE = 2,
    XGE_CAP_ROUND = 3,
};

enum XGE_LINE_JOIN : int32_t {
    XGE_JOIN_MITER = 0,
    XGE_JOIN_BEVEL = 1,
    XGE_JOIN_ROUND = 2,
};

enum XGE_ARC_SIZE : int32_t {
    XGE_ARC_SMALL = 0,
    XGE_ARC_LARGE = 1,
};

enum XGE_ARC_DIRECTION : int32_t {
    XGE_ARC_CLOCKWISE = 0,
    XGE_ARC_COUNTERCLOCKWISE = 1,
};

enum XGE_BRUSH_TYPE : int32_t {
    XGE_BRUSH_SOLID = 0,
    XGE_BRUSH_LINEAR_GRADIENT = 1,
    XGE_BRUSH_RADIAL_GRADIENT = 2,
    XGE_BRUSH_IMAGE = 3,
    XGE_BRUSH_SURFACE = 4,  // pre-rendered visual
};

enum XGE_FONTSTYLE : int32_t {
    XGE_FONTSTYLE_NONE = 0,
    XGE_FONTSTYLE_BOLD = 1,
    XGE_FONTSTYLE_ITALIC = 2,
    XGE_FONTSTYLE_BOLD_ITALIC = 3,
};

enum XGE_PATH_OP : int32_t {
    XGE_OP_MOVE = 0,             // 1 point, starts a sub-path
    XGE_OP_LINE = 1,             // 1 point
    XGE_OP_CUBIC = 2,            // 3 points: two controls, end
    XGE_OP_CUBIC_CONVERTED = 3,  // 3 points; a cubic made from a quadratic or an arc piece
    XGE_OP_CLOSE = 4,
    XGE_OP_NOFILL_BEGIN = 5,  // start of a part that is not filled
    XGE_OP_NOFILL_END = 6,
    XGE_OP_NOSTROKE_BEGIN = 7,  // start of a part that is not stroked
    XGE_OP_NOSTROKE_END = 8,
};

// Points carried by an op code; -1 for a code outside the table.
inline constexpr int XGE_PathOpPointCount(int op) {
    switch (op) {
        case XGE_OP_MOVE:
        case XGE_OP_LINE:
            return 1;
        case XGE_OP_CUBIC:
        case XGE_OP_CUBIC_CONVERTED:
            return 3;
        case XGE_OP_CLOSE:
        case XGE_OP_NOFILL_BEGIN:
        case XGE_OP_NOFILL_END:
        case XGE_OP_NOSTROKE_BEGIN:
        case XGE_OP_NOSTROKE_END:
            return 0;
        default:
            return -1;
    }
}

inline _XGE_POINT_REAL XGE_TransformPoint(const _XGE_MATRIX_REAL& m, _XGE_POINT_REAL p) {
    return {m.m11 * p.x + m.m21 * p.y + m.dx, m.m12 * p.x + m.m22 * p.y + m.dy};
}

// Writes the inverse of src into result; a singular src is copied unchanged.
void InvertMatrix(_XGE_MATRIX_REAL* result, const _XGE_MATRIX_REAL* src);
// A value that is not finite, or a determinant below 1e-12 in magnitude.
bool XGE_MatrixSingular(const _XGE_MATRIX_REAL& m);

// result = the map through inner, then outer. result may alias either input.
void ConcatMatrix(const _XGE_MATRIX_REAL* outer, const _XGE_MATRIX_REAL* inner, _XGE_MATRIX_REAL* result);
