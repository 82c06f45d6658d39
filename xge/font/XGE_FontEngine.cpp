/*
 * Keeps opened faces and their loaded glyphs for reuse, while virtual methods do the rasteriser's
 * work. LoadFace finds or opens an entry and points current_ at it; CacheBitmap and
 * LoadCachedBitmap then move glyph data between lastGlyph and that entry's glyph list, so both
 * fail while no entry is current. The transform must be set before LoadFace, which matches entries
 * on it. ReleaseEntry gives up an entry's glyphs, face and name copy together.
 */
#include "font/XGE_FontEngine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// The low bit holds the type, so both renderings of a glyph can be cached side by side: glyph 5
// gives 10 monochrome and 11 antialiased. The shift drops the top bit, which is why CacheBitmap
// and LoadCachedBitmap turn away glyphs from 0x80000000 up.
uint32_t GlyphKey(uint32_t glyph, XGE_GLYPH_TYPE type) { return (glyph << 1) | (type == XGE_GLYPH_ANTIALIASED); }

}  // namespace

XGE_CacheEntry* FCacheList::Lookup(uint32_t key) const {
    // Keys may share a slot (0 and 508 both land in slot 0), so a slot counts only when its key
    // matches; otherwise the list is searched and a hit takes the slot over.
    XGE_CacheEntry*& slot = index_[(key ^ (key >> 8) ^ (key >> 17)) % kIndexSize];
    if (slot && slot->key == key) return slot;
    XGE_CacheEntry* e = list_.Find(key);
    if (e) slot = e;
    return e;
}

XGE_GlyphRecord* FCacheList::Find(uint32_t glyph, XGE_GLYPH_TYPE type) const {
    XGE_CacheEntry* e = Lookup(GlyphKey(glyph, type));
    return e ? static_cast<XGE_GlyphRecord*>(e->data) : nullptr;
}

void FCacheList::Touch(uint32_t glyph, XGE_GLYPH_TYPE type) { list_.UpdateUsage(Lookup(GlyphKey(glyph, type))); }

bool FCacheList::Insert(XGE_GlyphRecord* record, uint64_t bytes) {
    uint32_t key = GlyphKey(record->glyph, record->type);
    // A replaced record keeps its address and takes the new contents. Its old bitmap is freed and
    // its old size subtracted first, so that totalBytes_ stays the sum of the entry sizes.
    if (XGE_CacheEntry* e = Lookup(key)) {
        auto* old = static_cast<XGE_GlyphRecord*>(e->data);
        std::free(const_cast<uint8_t*>(old->info.bitmap));
        totalBytes_ -= static_cast<uint32_t>(e->size);
        *old = *record;
        delete record;
        e->size = static_cast<int32_t>(bytes);
        totalBytes_ += bytes;
        list_.UpdateUsage(e);
        return true;
    }
    XGE_CacheEntry* e = list_.Add(key, record);
    if (!e) return false;
    e->size = static_cast<int32_t>(bytes);
    totalBytes_ += bytes;
    return true;
}

void FCacheList::RemoveGlyphsInList() {
    // Only the data is freed in the walk, since the loop still reads older from each entry. The
    // index is cleared after FreeAll because its pointers would dangle.
    for (XGE_CacheEntry* e = list_.Head(); e; e = e->older) {
        auto* r = static_cast<XGE_GlyphRecord*>(e->data);
        std::free(const_cast<uint8_t*>(r->info.bitmap));
        delete r;
    }
    list_.FreeAll();
    std::fill(std::begin(index_), std::end(index_), nullptr);
    totalBytes_ = 0;
}

// Zeroed entries have stamp 0 and so start out free; counter_ starts at 1 so that the first stamp
// handed out differs from that mark.
XGE_FontEngine::XGE_FontEngine()
    : currentSize(0.0f),
      currentTransform{65536.0f, 0.0f, 0.0f, 65536.0f, 0.0f, 0.0f},
      currentStyle(XGE_FONTSTYLE_NONE),
      sideways(0),
      rightToLeft(0),
      lastGlyph{},
      glyphOverlap(0),
      faces_{} {}

XGE_FontEngine::~XGE_FontEngine() = default;

XGE_STATUS XGE_FontEngine::RemoveFaceObject(void*, void*) { return XGE_STATUS_SUCCESS; }

void XGE_FontEngine::SetTransform(const _XGE_MATRIX_REAL* m) {
    if (m) currentTransform = *m;
}

void XGE_FontEngine::ConcatTransform(const _XGE_MATRIX_REAL* m) {
    if (!m) return;
    // Copied because the later products still need the former values. With a current scale of 2
    // and dx of 10, a shift by 3 gives dx = 2 * 3 + 10 = 16.
    const _XGE_MATRIX_REAL t = currentTransform;
    currentTransform.m11 = t.m11 * m->m11 + t.m21 * m->m12;
    currentTransform.m12 = t.m12 * m->m11 + t.m22 * m->m12;
    currentTransform.m21 = t.m11 * m->m21 + t.m21 * m->m22;
    currentTransform.m22 = t.m12 * m->m21 + t.m22 * m->m22;
    currentTransform.dx = t.m11 * m->dx + t.m21 * m->dy + t.dx;
    currentTransform.dy = t.m12 * m->dx + t.m22 * m->dy + t.dy;
}

XGE_STATUS XGE_FontEngine::SetFace(void*, const char*) { return XGE_STATUS_SUCCESS; }

void XGE_FontEngine::ReleaseEntry(XGE_FaceCacheEntry& e) {
    e.glyphs.RemoveGlyphsInList();
    // Without this, CacheBitmap could go on storing glyphs in an entry whose face is closed.
    if (&e == current_) current_ = nullptr;
    RemoveFaceObject(e.face, e.handle);
    std::free(e.name);
    e.name = nullptr;
    e.face = nullptr;
    e.handle = nullptr;
    e.stamp = 0;
    e.nameHash = 0;
}

void XGE_FontEngine::DeleteFontCache() {
    // In-use entries are those with a stamp: a name may hash to 0.
    for (XGE_FaceCacheEntry& e : faces_)
        if (e.stamp) ReleaseEntry(e);
    current_ = nullptr;
    SetFace(nullptr, nullptr);
}

// This and the next three defaults report success without touching lastGlyph or their output
// arguments, so success from them does not mean a result was written.
XGE_STATUS XGE_FontEngine::LoadGlyphBitmap(uint32_t, int) { return XGE_STATUS_SUCCESS; }

XGE_STATUS XGE_FontEngine::GetTextBBox(const char*, const tag_GlyphIndices*, int32_t*, int32_t*, int32_t*, int32_t,
                                       int) {
    return XGE_STATUS_SUCCESS;
}

XGE_STATUS XGE_FontEngine::OutputGlyphBitmap(int, int, XGE_Surface*) { return XGE_STATUS_SUCCESS; }

XGE_STATUS XGE_FontEngine::LoadGlyphOutline(uint32_t, _XGE_POINT_FIXED, XGE_PathGeometry*, int) {
    return XGE_STATUS_SUCCESS;
}

float XGE_FontEngine::GetFontDesender() { return 0.0f; }

uint32_t XGE_FontEngine::HashName(const char* name) {
    uint32_t h = 0;
    // "ab" gives 97 * 65599 + 98 = 6363201; larger values wrap modulo 2^32. Null and the empty
    // name both give 0.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); p && *p; ++p) h = h * 65599u + *p;
    return h;
}

XGE_STATUS XGE_FontEngine::LoadFace(const char* name, float size, XGE_FONTSTYLE style, int faceIndex,
                                    uint32_t flags) {
    if (!name) return XGE_STATUS_SUCCESS;
    const uint32_t hash = HashName(name);
    const _XGE_MATRIX_REAL& t = currentTransform;
    // The stamp is tested first because a free entry has a null name, which strcmp must not see.
    // Size and matrix must match exactly, so the same font at 12 and 12.5 takes two entries.
    for (XGE_FaceCacheEntry& e : faces_) {
        // dx and dy do not change glyph shapes, so they are not part of the key.
        if (!e.stamp || e.nameHash != hash || e.size != size || e.style != style || e.flags != flags ||
            e.faceIndex != faceIndex || e.transform.m11 != t.m11 || e.transform.m12 != t.m12 ||
            e.transform.m21 != t.m21 || e.transform.m22 != t.m22 || std::strcmp(e.name, name) != 0)
            continue;
        if (&e != current_) {
            currentSize = size;
            SetFace(e.face, name);
            currentStyle = style;
            sideways = (flags & XGE_FACE_SIDEWAYS) ? 1 : 0;
            rightToLeft = (flags & XGE_FACE_RIGHT_TO_LEFT) ? 1 : 0;
            current_ = &e;
        }
        e.stamp = ++counter_;
        return XGE_STATUS_SUCCESS;
    }

    XGE_FaceCacheEntry* slot = nullptr;
    for (XGE_FaceCacheEntry& e : faces_)
        if (!e.stamp) {
            slot = &e;
            break;
        }
    if (!slot) {
        // With no free entry, the one with the lowest stamp goes. It is released before the new
        // face is opened, so a failed open leaves this slot empty.
        slot = &faces_[0];
        for (XGE_FaceCacheEntry& e : faces_)
            if (e.stamp < slot->stamp) slot = &e;
        ReleaseEntry(*slot);
    }

    // A face that does not open leaves no face current, so that a later
    // request for the previous entry makes its face current again.
    current_ = nullptr;
    char* copy = strdup(name);
    if (!copy) {
        SetFace(nullptr, nullptr);
        return XGE_STATUS_SUCCESS;
    }
    void* handle = SetFace(name, size, style, faceIndex, flags);
    if (!handle) {
        std::free(copy);
        return XGE_STATUS_SUCCESS;
    }
    slot->handle = handle;
    slot->stamp = counter_++;
    slot->nameHash = hash;
    slot->size = size;
    slot->transform = currentTransform;
    slot->style = style;
    slot->flags = flags;
    // GetFaceObject answers the new face only now that SetFace has opened it.
    slot->face = GetFaceObject();
    slot->faceIndex = faceIndex;
    slot->name = copy;
    current_ = slot;
    return XGE_STATUS_SUCCESS;
}

int XGE_FontEngine::GetUtf8Value(const char* text, uint32_t* value) {
    uint32_t dummy;
    if (!value) value = &dummy;
    *value = 0;
    if (!text) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const unsigned c = s[0];
    if (c == 0) return 0;
    if (c < 0x80) {
        *value = c;
        return 1;
    }
    int length;
    uint32_t v;
    if (c >= 0xC0 && c <= 0xDF) {
        length = 2;
        v = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        v = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF7) {
        length = 4;
        v = c & 0x07;
    } else {
        return 0;
    }
    // A byte that is no continuation (the terminating zero included) ends the
    // sequence before anything past it is read.
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts with 2, then gives 2 * 64 + 2 =
        // 130 and 130 * 64 + 44 = 8364, which is U+20AC.
        v = (v << 6) | (s[i] & 0x3F);
    }
    *value = v;
    return length;
}

int XGE_FontEngine::CacheBitmap(uint32_t glyph, XGE_GLYPH_TYPE type, int withBitmap) {
    if (!current_ || glyph >= 0x80000000u) return XGE_STATUS_REFUSED;
    uint8_t* copy = nullptr;
    uint64_t bytes = 0;
    const XGE_GlyphInfo& g = lastGlyph;
    if (withBitmap && g.bitmap && g.rows > 0 && g.bytesPerRow > 0) {
        bytes = static_cast<uint64_t>(g.rows) * static_cast<uint64_t>(g.bytesPerRow);
        // A monochrome copy gets room for at least one byte per pixel, zeroed past the copied
        // data: 8 rows of 2 bytes, 10 pixels wide, allocate 80 bytes but copy 16 and count 16
        // towards the limit.
        uint64_t room = type == XGE_GLYPH_MONOCHROME
                            ? static_cast<uint64_t>(g.rows) * static_cast<uint64_t>(std::max(g.bytesPerRow, g.width))
                            : bytes;
        if (current_->glyphs.TotalBytes() + bytes > kGlyphCacheLimit) return XGE_STATUS_REFUSED;
        copy = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(room), 1));
        if (!copy) return XGE_STATUS_REFUSED;
        std::memcpy(copy, g.bitmap, static_cast<size_t>(bytes));
    }
    auto* r = new (std::nothrow) XGE_GlyphRecord{glyph, type, g, withBitmap ? uint8_t{1} : uint8_t{0}};
    if (!r) {
        std::free(copy);
        return XGE_STATUS_REFUSED;
    }
    // The record must not keep the pointer copied from lastGlyph, since the glyph list later frees
    // whatever is stored here. An empty glyph stores null yet keeps withBitmap set, so it still
    // answers requests that need a bitmap.
    r->info.bitmap = copy;
    if (!current_->glyphs.Insert(r, bytes)) {
        std::free(copy);
        delete r;
        return XGE_STATUS_REFUSED;
    }
    return 0;
}

const XGE_GlyphRecord* XGE_FontEngine::LoadCachedBitmap(uint32_t glyph, XGE_GLYPH_TYPE type, int needBitmap) {
    if (!current_ || glyph >= 0x80000000u) return nullptr;
    XGE_GlyphRecord* r = current_->glyphs.Find(glyph, type);
    if (!r || (needBitmap && !r->withBitmap)) return nullptr;
    current_->glyphs.Touch(glyph, type);
    // lastGlyph now borrows the cache's bitmap, which lasts only until the record is replaced or
    // its entry released.
    lastGlyph = r->info;
    return r;
}

void ReleaseFontEngine(XGE_FontEngine* engine) {
    if (!engine) return;
    // Must run before the delete: inside the base destructor a virtual call would reach the base
    // RemoveFaceObject, which closes nothing.
    engine->DeleteFontCache();
    delete engine;
}
