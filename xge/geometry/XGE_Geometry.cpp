/*
 * Inverts, combines and checks affine matrices; the first two copy their inputs before writing, so
 * results may overwrite them.
 */
#include "geometry/XGE_Geometry.h"

#include <cmath>

bool XGE_MatrixSingular(const _XGE_MATRIX_REAL& m) {
    const double det = double(m.m11) * m.m22 - double(m.m12) * m.m21;
    // The finite tests are needed because a NaN determinant would fail the comparison and pass as
    // regular.
    return !std::isfinite(m.m11) || !std::isfinite(m.m12) || !std::isfinite(m.m21) || !std::isfinite(m.m22) ||
           !std::isfinite(m.dx) || !std::isfinite(m.dy) || std::fabs(det) < 1e-12;
}

void InvertMatrix(_XGE_MATRIX_REAL* result, const _XGE_MATRIX_REAL* src) {
    const _XGE_MATRIX_REAL s = *src;
    const double det = static_cast<double>(s.m11) * s.m22 - static_cast<double>(s.m12) * s.m21;
    // Only an exact zero is caught; tiny determinants give huge values, so XGE_MatrixSingular is
    // the stricter test. For scale 2 in x and dx 6, the inverse has m11 0.5 and dx -3.
    if (det == 0.0) {
        *result = s;
        return;
    }
    const float nx = s.m21 * s.dy - s.m22 * s.dx;
    const float ny = s.m12 * s.dx - s.m11 * s.dy;
    result->m11 = static_cast<float>(s.m22 / det);
    result->m12 = static_cast<float>(-s.m12 / det);
    result->m21 = static_cast<float>(-s.m21 / det);
    result->m22 = static_cast<float>(s.m11 / det);
    result->dx = static_cast<float>(nx / det);
    result->dy = static_cast<float>(ny / det);
}

void ConcatMatrix(const _XGE_MATRIX_REAL* outer, const _XGE_MATRIX_REAL* inner, _XGE_MATRIX_REAL* result) {
    const _XGE_MATRIX_REAL a = *outer;
    const _XGE_MATRIX_REAL b = *inner;
    result->m11 = b.m11 * a.m11 + b.m12 * a.m21;
    result->m12 = b.m11 * a.m12 + b.m12 * a.m22;
    result->m21 = b.m21 * a.m11 + b.m22 * a.m21;
    result->m22 = b.m21 * a.m12 + b.m22 * a.m22;
    // The inner shift passes through the outer matrix: outer scale 2 turns an inner dx of 3 into
    // 6.
    result->dx = b.dx * a.m11 + b.dy * a.m21 + a.dx;
    result->dy = b.dx * a.m12 + b.dy * a.m22 + a.dy;
}
