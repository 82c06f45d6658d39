#pragma once
// The render brush of an image brush.
struct XpsInstanceData;

class XGE_RenderImageBrush {
  public:
    // Deletes every decoder the instance data's decoder cache holds, frees the
    // entries and resets the decoder count; safe on an empty cache or null.
    static void DeleteDecoderCache(XpsInstanceData* data);
};
