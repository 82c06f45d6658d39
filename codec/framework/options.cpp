/*
 * Stores typed settings in rows and converts them to and from text. An adder clears and names a
 * row through SetKey, then attaches its storage; getters and setters reach it through Row, which
 * rejects a wrong type, and the setters record changes. ParseString copies its input into text_,
 * Tokenize cuts that copy in place, and ParseTokens sends the pairs to the setters. Printing uses
 * the same text_ buffer, so a printed text lasts only until the next print or ParseString call.
 */
#include "framework/options.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace VELTO {

namespace {

constexpr uint32_t kPrintCapacity = 4096;
// One ParseString call therefore handles at most 128 pairs; text after the 256th token is not
// read.
constexpr uint32_t kMaxParseTokens = 256;

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Types 6..10 behave as 1..5.
uint32_t BaseType(uint32_t type) { return type > kOptionIntArray ? type - kOptionIntArray : type; }

// The leading decimal number of text, 0 for none, clamped to 32 bits.
int32_t ParseInt(const char* text) {
    // Parsing stops at the first character that is not part of the number, so "12abc" gives 12.
    // The checks below matter where long is wider than 32 bits: "3000000000" gives 2147483647.
    long v = std::strtol(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

// strtod rounded to f32; magnitudes beyond the float range become infinities.
float ParseFloat(const char* text) {
    double d = std::strtod(text, nullptr);
    // The language leaves converting a finite double outside the float range undefined, so
    // infinity is chosen explicitly. NaN and infinite input skip this branch and convert directly.
    if (std::isfinite(d) && std::fabs(d) > double(FLT_MAX)) return d > 0 ? INFINITY : -INFINITY;
    return float(d);
}

void WriteError(char* errorText, uint32_t errorSize, const char* format, ...) {
    // Callers that want no message may pass a null buffer or size 0.
    if (!errorText || errorSize == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(errorText, errorSize, format, args);
    va_end(args);
    errorText[errorSize - 1] = '\0';
}

// Appends to a bounded text buffer; false (with the text cut and terminated)
// when the piece does not fit.
struct TextSink {
    char* text;
    uint32_t capacity;
    // Characters written, without the terminator. It stays below capacity, so Append has at least
    // one byte left for the terminator.
    uint32_t used;

    bool Append(const char* format, ...) {
        uint32_t left = capacity - used;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(text + used, left, format, args);
        va_end(args);
        // vsnprintf returns the length it wanted to write. With 5 bytes left, "abcd" fits, while
        // "abcde" returns 5 and fails because its terminator has no room.
        if (n < 0 || uint32_t(n) >= left) {
            used = capacity - 1;
            text[used] = '\0';
            return false;
        }
        used += uint32_t(n);
        return true;
    }
};

}  // namespace

bool KeyMatches(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // Reaching one terminator settles the result: "ab" does not match "abc", while two empty
        // keys do match.
        if (*a == '\0' || *b == '\0') return *a == *b;
        char x = FoldCase(*a), y = FoldCase(*b);
        if (x == y) continue;
        if ((x == '-' && y == '_') || (x == '_' && y == '-')) continue;
        return false;
    }
}

bool ParseBool(const char* text) { return KeyMatches(text, "true") || KeyMatches(text, "1"); }

// Traced with a space as sep, the text a 10 "x y" gives the tokens a, 10 and x y. The tokens point
// into text, which must be writable and outlive them.
uint32_t Tokenize(char* text, char** tokens, uint32_t max, char sep) {
    auto isBreak = [sep](char c) { return c == sep || c == '\n' || c == '\r'; };
    uint32_t count = 0;
    char* p = text;
    while (count < max) {
        char* start;
        // A quote counts only at the start of a token; inside an unquoted one it is an ordinary
        // character.
        if (*p == '"') {
            *p++ = '\0';
            start = p;
            while (*p != '\0' && *p != '"') ++p;
            // An unclosed quote takes the rest of the text as its token.
            if (*p == '"') *p++ = '\0';
        } else {
            // Breaks are skipped after a token, not before the first, so a text that starts with
            // sep yields an empty first token.
            start = p;
            while (*p != '\0' && !isBreak(*p)) ++p;
        }
        tokens[count++] = start;
        while (*p != '\0' && isBreak(*p)) *p++ = '\0';
        // Breaks at the end of the text add no empty token.
        if (*p == '\0') break;
    }
    return count;
}

OptionsImpl::OptionsImpl() {
    // Zeroed rows have an empty key and type kOptionNone. ClearRow depends on this, as it would
    // otherwise free pointers that were never set.
    std::memset(rows_, 0, sizeof(rows_));
    std::memset(changed_, 0, sizeof(changed_));
}

OptionsImpl::~OptionsImpl() {
    for (int id = 0; id < kRows; ++id) ClearRow(id);
    delete[] text_;
}

// Frees what the row owns and makes it undefined. An owned string or array loses its buffer and
// then, by falling through, its record; a bound one loses just the record, because the buffer
// belongs to the codec. Zeroing the row makes a second call harmless.
void OptionsImpl::ClearRow(int id) {
    OptionRow& row = rows_[id];
    switch (row.type) {
    case kOptionString:
        delete[] row.value.string->text;
        [[fallthrough]];
    case kOptionBoundString:
        delete row.value.string;
        break;
    case kOptionIntArray:
        delete[] row.value.array->elements;
        [[fallthrough]];
    case kOptionBoundIntArray:
        delete row.value.array;
        break;
    default:
        break;
    }
    std::memset(&row, 0, sizeof(row));
}

bool OptionsImpl::SetKey(int id, const char* key) {
    if (id < 0 || id >= kRows) return false;
    // Releases the previous contents first and leaves the type at kOptionNone, so an adder that
    // fails later can call ClearRow without freeing anything twice.
    ClearRow(id);
    OptionRow& row = rows_[id];
    size_t i = 0;
    // The bound leaves a byte for the terminator. A null or empty key produces an empty one, which
    // leaves the row undefined.
    for (; key && key[i] != '\0' && i < sizeof(row.key) - 1; ++i) row.key[i] = FoldCase(key[i]);
    row.key[i] = '\0';
    return true;
}

// Accepts the base type for type, such as kOptionInt, and finds kOptionBoundInt rows too, since 7
// - 5 = 2.
const OptionRow* OptionsImpl::Row(int id, uint32_t type) const {
    if (!IsDefined(id)) return nullptr;
    const OptionRow& row = rows_[id];
    return BaseType(row.type) == type ? &row : nullptr;
}

OptionRow* OptionsImpl::Row(int id, uint32_t type) {
    // Casting const away is valid because this overload runs on a non-const object.
    return const_cast<OptionRow*>(static_cast<const OptionsImpl*>(this)->Row(id, type));
}

// A bound variable is kept by address and must outlive its use through the row. The default is
// stored directly, without setting the changed mark. AddInt and AddFloat work alike.
bool OptionsImpl::AddBool(int id, const char* key, uint8_t* bound, uint8_t defaultValue) {
    if (!SetKey(id, key)) return false;
    OptionRow& row = rows_[id];
    if (bound) {
        row.type = kOptionBoundBool;
        row.value.boundBool = bound;
        *bound = defaultValue;
    } else {
        row.type = kOptionBool;
        row.value.b = defaultValue;
    }
    return true;
}

bool OptionsImpl::AddInt(int id, const char* key, int32_t* bound, int32_t defaultValue) {
    if (!SetKey(id, key)) return false;
    OptionRow& row = rows_[id];
    if (bound) {
        row.type = kOptionBoundInt;
        row.value.boundInt = bound;
        *bound = defaultValue;
    } else {
        row.type = kOptionInt;
        row.value.i = defaultValue;
    }
    return true;
}

bool OptionsImpl::AddFloat(int id, const char* key, float* bound, float defaultValue) {
    if (!SetKey(id, key)) return false;
    OptionRow& row = rows_[id];
    if (bound) {
        row.type = kOptionBoundFloat;
        row.value.boundFloat = bound;
        *bound = defaultValue;
    } else {
        row.type = kOptionFloat;
        row.value.f = defaultValue;
    }
    return true;
}

bool OptionsImpl::AddString(int id, const char* key, uint32_t capacity, char* bound, const char* defaultText) {
    if (!SetKey(id, key)) return false;
    auto* record = new (std::nothrow) OptionString{};
    // Clearing the row removes the key set above, so a failed add does not leave a defined row
    // without a value.
    if (!record) return ClearRow(id), false;
    if (bound) {
        // A bound buffer of size 0 has no room even for a terminator.
        if (capacity == 0) return delete record, ClearRow(id), false;
        record->text = bound;
        // The search is limited to capacity, so it does not read past a buffer that has no
        // terminator.
        record->length = uint32_t(strnlen(bound, capacity));
    } else {
        // At least the terminator, so the row always holds a valid text.
        if (capacity == 0) capacity = 1;
        // The parentheses zero the buffer, so the text is empty when no default is given.
        record->text = new (std::nothrow) char[capacity]();
        if (!record->text) return delete record, ClearRow(id), false;
    }
    record->capacity = capacity;
    if (defaultText) {
        // One byte is kept for the terminator: capacity 4 stores "abcdef" as "abc".
        size_t n = strnlen(defaultText, capacity - 1);
        std::memcpy(record->text, defaultText, n);
        record->text[n] = '\0';
    }
    OptionRow& row = rows_[id];
    row.type = bound ? kOptionBoundString : kOptionString;
    row.value.string = record;
    return true;
}

// The count starts at 0 even for a bound array, so its elements stay hidden from the getters until
// SetArrayCount raises it.
bool OptionsImpl::AddIntArray(int id, const char* key, uint32_t capacity, int32_t* bound) {
    if (!SetKey(id, key)) return false;
    auto* record = new (std::nothrow) OptionArray{};
    if (!record) return ClearRow(id), false;
    if (bound) {
        record->elements = bound;
    } else {
        // Capacity 0 still allocates one element, but the recorded capacity stays 0, so the count
        // cannot grow.
        record->elements = new (std::nothrow) int32_t[capacity ? capacity : 1]();
        if (!record->elements) return delete record, ClearRow(id), false;
    }
    record->capacity = capacity;
    OptionRow& row = rows_[id];
    row.type = bound ? kOptionBoundIntArray : kOptionIntArray;
    row.value.array = record;
    return true;
}

int OptionsImpl::IsDefined(int id) const { return id >= 0 && id < kRows && rows_[id].key[0] != '\0'; }

int OptionsImpl::GetBool(int id) const {
    const OptionRow* row = Row(id, kOptionBool);
    if (!row) return 0;
    return row->type == kOptionBoundBool ? *row->value.boundBool : row->value.b;
}

// Returns 0 just for an undefined id. A row of another type is left alone and still gives 1, as in
// the other scalar setters.
int OptionsImpl::SetBool(int id, int value) {
    if (!IsDefined(id)) return 0;
    OptionRow* row = Row(id, kOptionBool);
    if (row) {
        uint8_t* stored = row->type == kOptionBoundBool ? row->value.boundBool : &row->value.b;
        // Writing the value already held sets no changed mark.
        if (*stored != value) {
            *stored = uint8_t(value);
            MarkChanged(id);
        }
    }
    return 1;
}

int32_t OptionsImpl::GetInt(int id) const {
    const OptionRow* row = Row(id, kOptionInt);
    // This fallback cannot be told from a stored -1; IsDefined tells whether the row exists.
    // GetFloat has the same ambiguity.
    if (!row) return -1;
    return row->type == kOptionBoundInt ? *row->value.boundInt : row->value.i;
}

int OptionsImpl::SetInt(int id, int32_t value) {
    if (!IsDefined(id)) return 0;
    OptionRow* row = Row(id, kOptionInt);
    if (row) {
        int32_t* stored = row->type == kOptionBoundInt ? row->value.boundInt : &row->value.i;
        if (*stored != value) {
            *stored = value;
            MarkChanged(id);
        }
    }
    return 1;
}

float OptionsImpl::GetFloat(int id) const {
    const OptionRow* row = Row(id, kOptionFloat);
    if (!row) return -1.0f;
    return row->type == kOptionBoundFloat ? *row->value.boundFloat : row->value.f;
}

int OptionsImpl::SetFloat(int id, float value) {
    if (!IsDefined(id)) return 0;
    OptionRow* row = Row(id, kOptionFloat);
    if (row) {
        float* stored = row->type == kOptionBoundFloat ? row->value.boundFloat : &row->value.f;
        if (!(*stored == value)) {  // a NaN always counts as a change
            *stored = value;
            MarkChanged(id);
        }
    }
    return 1;
}

// The pointer leads to the row's own buffer: a later SetString changes its text, and replacing an
// owned row frees it.
const char* OptionsImpl::GetString(int id) const {
    const OptionRow* row = Row(id, kOptionString);
    return row ? row->value.string->text : nullptr;
}

int OptionsImpl::SetString(int id, const char* text) {
    if (!IsDefined(id)) return 0;
    const OptionRow* row = Row(id, kOptionString);
    if (!row || !text) return 1;
    OptionString* s = row->value.string;
    size_t n = std::strlen(text);
    if (n + 1 >= s->capacity) return 1;
    // Unlike the numeric setters, this marks the row even when the new text equals the old.
    MarkChanged(id);
    s->length = uint32_t(n);
    // memmove allows text to overlap the row's buffer, as when it came from GetString.
    std::memmove(s->text, text, n + 1);
    return 1;
}

uint32_t OptionsImpl::GetArrayCount(int id) const {
    const OptionRow* row = Row(id, kOptionIntArray);
    return row ? row->value.array->count : 0;
}

int OptionsImpl::SetArrayCount(int id, uint32_t count) {
    if (!IsDefined(id)) return 0;
    const OptionRow* row = Row(id, kOptionIntArray);
    if (!row) return 1;
    OptionArray* a = row->value.array;
    // A count above capacity is refused with 0, while a row of another type gives 1.
    if (count > a->capacity) return 0;
    if (a->count != count) {
        // Elements are not reset: lowering the count from 5 to 2 and raising it again brings the
        // old values back.
        a->count = count;
        MarkChanged(id);
    }
    return 1;
}

int32_t OptionsImpl::GetArrayElement(int id, uint32_t index) const {
    const OptionRow* row = Row(id, kOptionIntArray);
    if (!row || index >= row->value.array->count) return -1;
    return row->value.array->elements[index];
}

int OptionsImpl::SetArrayElement(int id, uint32_t index, int32_t value) {
    if (!IsDefined(id)) return 0;
    const OptionRow* row = Row(id, kOptionIntArray);
    // The limit is the count, not the capacity, so the count must be set before the elements are
    // filled.
    if (!row || index >= row->value.array->count) return 1;
    int32_t& element = row->value.array->elements[index];
    if (element != value) {
        element = value;
        MarkChanged(id);
    }
    return 1;
}

void OptionsImpl::ClearChanged() { std::memset(changed_, 0, sizeof(changed_)); }

bool OptionsImpl::AnyChanged() const {
    for (uint8_t c : changed_)
        if (c) return true;
    return false;
}

const char* OptionsImpl::Print() { return PrintRows(false); }

const char* OptionsImpl::PrintChanged() { return PrintRows(true); }

const char* OptionsImpl::PrintRows(bool changedOnly) {
    // ParseString may have left a buffer smaller than printing needs; a larger one is kept.
    if (!text_ || textCapacity_ < kPrintCapacity) {
        char* buffer = new (std::nothrow) char[kPrintCapacity];
        if (!buffer) return "";
        delete[] text_;
        text_ = buffer;
        textCapacity_ = kPrintCapacity;
    }
    TextSink out{text_, textCapacity_, 0};
    text_[0] = '\0';
    for (int id = 0; id < kRows; ++id) {
        const OptionRow& row = rows_[id];
        // Undefined rows are skipped, and so are unmarked ones when printing changes.
        if (row.key[0] == '\0' || (changedOnly && !changed_[id])) continue;
        bool fits = true;
        // An integer row with key rate and value 30 prints as rate 30 and a space. Bound rows
        // print the variable's current value, even if the codec wrote it without a setter.
        switch (BaseType(row.type)) {
        case kOptionBool:
            fits = out.Append("%s %d ", row.key, GetBool(id));
            break;
        case kOptionInt:
            fits = out.Append("%s %d ", row.key, GetInt(id));
            break;
        case kOptionFloat:
            // Three decimals are kept, so 0.12345 reads back as 0.123.
            fits = out.Append("%s %.3f ", row.key, double(GetFloat(id)));
            break;
        case kOptionString:
            fits = out.Append("%s \"%s\" ", row.key, row.value.string->text);
            break;
        case kOptionIntArray: {
            const OptionArray* a = row.value.array;
            // An advance estimate in 64 bits: three elements need more than 67 bytes left. The
            // appends below still check the actual length.
            if (uint64_t(out.capacity - out.used) <= 11ull * a->count + 34) {
                fits = false;
                break;
            }
            uint32_t rowStart = out.used;
            // A lone semicolon stands for an empty array, and ParseTokens turns it back into count
            // 0.
            if (a->count == 0) {
                fits = out.Append("%s %c ", row.key, ';');
            } else {
                fits = out.Append("%s ", row.key);
                for (uint32_t i = 0; fits && i < a->count; ++i)
                    fits = out.Append(i + 1 < a->count ? "%d;" : "%d ", a->elements[i]);
            }
            if (!fits) text_[rowStart] = '\0';  // printing stops before a row that does not fit
            break;
        }
        default:
            break;
        }
        // Stopping here keeps the output in row order without gaps, even if a later, shorter row
        // would fit.
        if (!fits) break;
    }
    return text_;
}

int OptionsImpl::ParseString(const char* text, char* errorText, uint32_t errorSize) {
    if (!text) return kResultNull;
    size_t length = std::strlen(text);
    // The capacity is held in 32 bits, so the length plus its terminator must fit there.
    if (length >= UINT32_MAX) return kResultOutOfMemory;
    if (!text_ || textCapacity_ < length + 1) {
        char* buffer = new (std::nothrow) char[length + 1];
        if (!buffer) return kResultOutOfMemory;
        // The copy comes before the delete because text may point into the old buffer.
        std::memcpy(buffer, text, length + 1);
        delete[] text_;
        text_ = buffer;
        textCapacity_ = uint32_t(length + 1);
    } else {
        // The text may be (part of) this buffer, as Print returned it.
        std::memmove(text_, text, length + 1);
    }
    char* tokens[kMaxParseTokens];
    uint32_t count = Tokenize(text_, tokens, kMaxParseTokens, ' ');
    return ParseTokens(tokens, count, errorText, errorSize);
}

// Applies the pairs in order, so those before a failing one stay in effect. The value strings must
// be writable, because array values are split in place.
int OptionsImpl::ParseTokens(char** tokens, uint32_t count, char* errorText, uint32_t errorSize) {
    if (count > 0 && !tokens) return kResultNull;
    // Pairs of key and value; a last key without a value is ignored.
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        const char* key = tokens[i];
        char* value = tokens[i + 1];
        if (!key || !value) return kResultNull;
        // The lowest id wins when several rows share a key.
        int id = 0;
        while (id < kRows && !KeyMatches(rows_[id].key, key)) ++id;
        if (id == kRows) {
            WriteError(errorText, errorSize, "Unknown option key %s", key);
            return kResultBadOption;
        }
        switch (BaseType(rows_[id].type)) {
        case kOptionBool:
            SetBool(id, ParseBool(value));
            break;
        case kOptionInt:
            SetInt(id, ParseInt(value));
            break;
        case kOptionFloat:
            SetFloat(id, ParseFloat(value));
            break;
        case kOptionString:
            SetString(id, value);
            break;
        case kOptionIntArray: {
            if (std::strcmp(value, ";") == 0) {
                SetArrayCount(id, 0);
                break;
            }
            uint32_t capacity = rows_[id].value.array->capacity;
            size_t most = std::strlen(value) + 1;  // never more pieces than characters + 1
            // For "5;6;7" most is 6; with capacity 4 the limit is 4 and three pieces are found.
            // Pieces beyond the capacity are not read.
            uint32_t max = most < capacity ? uint32_t(most) : capacity;
            std::unique_ptr<char*[]> pieces(new (std::nothrow) char*[max ? max : 1]);
            if (!pieces) return kResultOutOfMemory;
            uint32_t n = Tokenize(value, pieces.get(), max, ';');
            // The count goes first, because SetArrayElement ignores indexes at or above it.
            SetArrayCount(id, n);
            for (uint32_t k = 0; k < n; ++k) SetArrayElement(id, k, ParseInt(pieces[k]));
            break;
        }
        default:
            // An empty key can lead here: it matches the first undefined row, whose type is
            // kOptionNone.
            WriteError(errorText, errorSize, "Unknown parameter type %d", int(rows_[id].type));
            return kResultBadOption;
        }
    }
    return kResultOk;
}

}  // namespace VELTO
