#pragma once
// Base of the render brushes, which turn rows of intercepts or coverage into
// scanline writes on a surface.

class XGE_RenderBrush {
  public:
    XGE_RenderBrush() = default;
    virtual ~XGE_RenderBrush() = default;
    XGE_RenderBrush(const XGE_RenderBrush&) = delete;
    XGE_RenderBrush& operator=(const XGE_RenderBrush&) = delete;
};
