#pragma once
// The engine's interface to a font rasteriser: a ten-entry face cache keyed
// by font name, size, style, flags, face index and transform, a glyph-bitmap
// cache per face, the current glyph transform, the metrics of the last loaded
// glyph, and UTF-8 decoding. FT_FontEngine (FT_FontEngine.h) implements it.
#include <cstdint>

#include "core/containers.h"
#include "geometry/XGE_Geometry.h"

class XGE_PathGeometry;
class XGE_Surface;

enum XGE_GLYPH_TYPE : int32_t {
    XGE_GLYPH_MONOCHROME = 0,
    XGE_GLYPH_ANTIALIASED = 1,
};

// One glyph of a Glyphs element's Indices; an array ends with a record whose
// flags have XGE_GLYPH_END set.
struct tag_GlyphIndices {
    uint16_t flags;
    uint16_t index;
    int16_t clusterCodeUnits;
    int16_t clusterGlyphs;  // 1 when the cluster map gives none
    float advance;          // advance and offsets in hundredths of the em size
    float uOffset;
    float vOffset;
};

enum : uint16_t {
    XGE_GLYPH_HAS_INDEX = 0x01,
    XGE_GLYPH_HAS_CLUSTER = 0x02,
    XGE_GLYPH_HAS_ADVANCE = 0x04,
    XGE_GLYPH_HAS_UOFFSET = 0x08,
    XGE_GLYPH_HAS_VOFFSET = 0x10,
    XGE_GLYPH_END = 0x80,
};

// Text rendering switches of the engine's owner; both off means the engine
// chooses (monochrome for black text on high-resolution output).
struct XGE_FontRenderOptions {
    uint8_t antiAliasText;   // never monochrome unless forced
    uint8_t monochromeText;  // always monochrome
};

// Face flags passed to LoadFace.
enum : uint32_t {
    XGE_FACE_RIGHT_TO_LEFT = 0x1,
    XGE_FACE_SIDEWAYS = 0x2,
};

// Placement and metrics of one loaded glyph. Advance, bearings and offsets
// are 16.16; the bounding box is in whole pixels, y up, relative to the origin.
struct XGE_GlyphInfo {
    int32_t width;  // bitmap width and rows in pixels
    int32_t rows;
    int32_t bytesPerRow;
    int32_t left;  // bitmap offsets from the pen, y up
    int32_t top;
    uint8_t monochrome;  // 1 bit per pixel, most significant first
    int32_t advanceX;    // transformed advance, y up
    int32_t advanceY;
    int32_t horiBearingX;  // untransformed slot metrics
    int32_t horiBearingY;
    int32_t vertBearingX;
    int32_t vertBearingY;
    int32_t metricWidth;
    int32_t vertAdvance;
    int32_t bbox[4];                  // x min, y min, x max, y max
    _XGE_POINT_FIXED vertOriginRun;   // sideways faces: applied once per run
    _XGE_POINT_FIXED vertOriginGlyph; // sideways faces: applied per glyph
    _XGE_POINT_FIXED rtlOffset;       // right-to-left faces: subtracted from the pen
    const uint8_t* bitmap;            // rasteriser's or glyph cache's; null for none
};

struct XGE_GlyphRecord {
    uint32_t glyph;
    XGE_GLYPH_TYPE type;
    XGE_GlyphInfo info;  // info.bitmap is the private copy, or null
    uint8_t withBitmap;  // cached with its bitmap (which may be empty)
};

// Glyph records of one face, most recently used first. Records leave only
// through RemoveGlyphsInList.
class FCacheList {
  public:
    FCacheList() = default;
    ~FCacheList() { RemoveGlyphsInList(); }
    FCacheList(const FCacheList&) = delete;
    FCacheList& operator=(const FCacheList&) = delete;

    XGE_GlyphRecord* Find(uint32_t glyph, XGE_GLYPH_TYPE type) const;
    // Moves the record's entry to the head.
    void Touch(uint32_t glyph, XGE_GLYPH_TYPE type);
    // Stores a record at the head, replacing one of the same glyph and type;
    // takes ownership of record (and of its bitmap) only on success.
    bool Insert(XGE_GlyphRecord* record, uint64_t bytes);
    void RemoveGlyphsInList();

    int32_t Count() const { return list_.Count(); }
    uint64_t TotalBytes() const { return totalBytes_; }

  private:
    static constexpr uint32_t kIndexSize = 509;
    // The entry of a key: through a direct-mapped index of recent finds, then
    // the list. Entries leave only with the whole list, so the index stays valid.
    XGE_CacheEntry* Lookup(uint32_t key) const;

    XGE_Cache list_;
    mutable XGE_CacheEntry* index_[kIndexSize] = {};
    uint64_t totalBytes_ = 0;
};

struct XGE_FaceCacheEntry {
    uint32_t nameHash;
    float size;
    XGE_FONTSTYLE style;
    uint32_t flags;
    _XGE_MATRIX_REAL transform;  // at load time
    FCacheList glyphs;
    void* face;      // rasteriser's face object
    uint32_t stamp;  // last use; 0: entry free
    void* handle;    // rasteriser's stream
    int32_t faceIndex;
    char* name;  // owned copy; compared on lookup so equal hashes never share a face
};

class XGE_FontEngine {
  public:
    static constexpr int kFaceCacheSize = 10;
    // Bitmap bytes one face may keep in its glyph cache; glyphs beyond are not cached.
    static constexpr uint64_t kGlyphCacheLimit = 16u << 20;

    XGE_FontEngine();
    virtual ~XGE_FontEngine();
    XGE_FontEngine(const XGE_FontEngine&) = delete;
    XGE_FontEngine& operator=(const XGE_FontEngine&) = delete;

    // The rasteriser's current face; null when none is current.
    virtual void* GetFaceObject() = 0;
    // Closes a face and its stream.
    virtual XGE_STATUS RemoveFaceObject(void* face, void* handle);
    virtual void SetTransform(const _XGE_MATRIX_REAL* m);
    // current = m, then current.
    virtual void ConcatTransform(const _XGE_MATRIX_REAL* m);
    // Opens a face and makes it current; answers its stream, or null.
    virtual void* SetFace(const char* name, float size, XGE_FONTSTYLE style, int faceIndex, uint32_t flags) = 0;
    // Makes an open face current (null: none).
    virtual XGE_STATUS SetFace(void* face, const char* name);
    // Closes every cached face; no face is current afterwards.
    virtual void DeleteFontCache();
    // Loads the glyph's bitmap into the last-glyph fields; 0, or 1 on failure.
    virtual XGE_STATUS LoadGlyphBitmap(uint32_t glyph, int monochromeHint);
    // Measures a run: box (x min, y min, x max, y max) in pixels, y up,
    // relative to the origin; the glyph count; and, when positions is given,
    // the pen positions (pairs, 16.16, y down, from the origin) of up to
    // capacity glyphs, where the walk ends.
    // 0, XGE_STATUS_REFUSED on failure, XGE_STATUS_UNMAPPED_CHARACTER when a character cannot be
    // decoded or mapped.
    virtual XGE_STATUS GetTextBBox(const char* text, const tag_GlyphIndices* indices, int32_t box[4],
                                   int32_t* count, int32_t* positions, int32_t capacity, int renderFlag);
    virtual XGE_STATUS OutputGlyphBitmap(int x, int y, XGE_Surface* surface);
    // Glyph index of a code point in the face's character maps; index 0 when none.
    virtual XGE_STATUS MapUTF8ToIndex(uint32_t codePoint, uint32_t* index) = 0;
    // Appends the glyph's outline, placed at origin (16.16 device space), to path.
    virtual XGE_STATUS LoadGlyphOutline(uint32_t glyph, _XGE_POINT_FIXED origin, XGE_PathGeometry* path,
                                        int first);
    virtual float GetFontDesender();

    // Makes a face current through the face cache; always 0. Whether a face
    // is current afterwards is told by GetFaceObject.
    XGE_STATUS LoadFace(const char* name, float size, XGE_FONTSTYLE style, int faceIndex, uint32_t flags);
    // Decodes one UTF-8 sequence: answers its length and stores the code
    // point, or answers 0 (value 0) for an invalid or truncated sequence and
    // at the terminating zero.
    static int GetUtf8Value(const char* text, uint32_t* value);
    // Stores the last glyph's metrics (and with withBitmap a copy of its
    // bitmap) in the current face's glyph cache; 0, or 1 when no face entry is
    // current, the copy cannot be made or the face's cache is full.
    int CacheBitmap(uint32_t glyph, XGE_GLYPH_TYPE type, int withBitmap);
    // Copies a cached record into the last-glyph fields; null when there is
    // none, or when a bitmap is needed and the record has none.
    const XGE_GlyphRecord* LoadCachedBitmap(uint32_t glyph, XGE_GLYPH_TYPE type, int needBitmap);

    static uint32_t HashName(const char* name);

    // Owner's switches (not owned; null: defaults).
    void SetRenderOptions(const XGE_FontRenderOptions* options) { options_ = options; }

    const XGE_FaceCacheEntry& FaceEntry(int i) const { return faces_[i]; }
    const XGE_FaceCacheEntry* CurrentEntry() const { return current_; }
    uint32_t Counter() const { return counter_; }

    // State read by the text renderer.
    float currentSize;                  // em size in device pixels at 96 dpi
    _XGE_MATRIX_REAL currentTransform;  // glyph transform
    XGE_FONTSTYLE currentStyle;
    uint8_t sideways;
    uint8_t rightToLeft;
    XGE_GlyphInfo lastGlyph;
    uint8_t glyphOverlap;  // set by GetTextBBox when glyph boxes of the run overlap
    // Quarter pixels (0 to 3) by which LoadGlyphBitmap shifts the next bitmap
    // right; the text renderer sets it for the pen's fraction.
    uint8_t subpixelX = 0;

  protected:
    const XGE_FontRenderOptions* options_ = nullptr;

  private:
    void ReleaseEntry(XGE_FaceCacheEntry& e);

    XGE_FaceCacheEntry faces_[kFaceCacheSize];
    XGE_FaceCacheEntry* current_ = nullptr;
    uint32_t counter_ = 1;
    XGE_List list_;
};

// Creates the FreeType engine (null when it cannot start); options may be null.
XGE_FontEngine* InitFontEngine(const XGE_FontRenderOptions* options = nullptr);
// Closes every face and deletes the engine; null is ignored.
void ReleaseFontEngine(XGE_FontEngine* engine);
