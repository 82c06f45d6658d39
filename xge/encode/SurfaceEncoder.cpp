/*
 * Supplies the base encoder's defaults, which take the page size and row range from the surface's
 * own fields.
 */
#include "encode/SurfaceEncoder.h"

#include "surface/XGE_Surface.h"

int SurfaceEncoder::StartImage() { return StartImage(m_surface->m_width, m_surface->m_rows, m_surface->m_dpiX); }

int SurfaceEncoder::Write() { return WriteScanlines(0, m_surface->m_rows, 0, -1); }

int SurfaceEncoder::IsColorSupported(int colorSpace, int channels, int bits) {
    return colorSpace == 0 && channels == 3 && bits == 8;
}
