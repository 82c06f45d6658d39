#pragma once
// Typed option container: 67 rows addressed by id and by key. A row holds a
// boolean, integer, float, string or integer array, either in the container
// or bound to a variable of the codec, and a changed mark set by the setters.
// The container prints itself as "key value " text and parses the same form.
#include <cstdint>

#include "vyxvelto.h"

namespace VELTO {

enum OptionType : uint32_t {
    kOptionNone = 0,
    kOptionBool = 1,
    kOptionInt = 2,
    kOptionFloat = 3,
    kOptionString = 4,
    kOptionIntArray = 5,
    kOptionBoundBool = 6,
    kOptionBoundInt = 7,
    kOptionBoundFloat = 8,
    kOptionBoundString = 9,
    kOptionBoundIntArray = 10,
};

struct OptionString {
    uint32_t capacity;  // bytes of text
    uint32_t length;    // of the text last stored by SetString
    char* text;
};

struct OptionArray {
    uint32_t capacity;  // elements
    uint32_t count;     // elements in use, never above capacity
    int32_t* elements;
};

struct OptionRow {
    char key[32];  // lower case; empty when the row is not defined
    uint32_t type;
    union {
        uint8_t b;
        int32_t i;
        float f;
        uint8_t* boundBool;
        int32_t* boundInt;
        float* boundFloat;
        OptionString* string;
        OptionArray* array;
    } value;
};

// Key comparison of option text: equal length, ASCII case folded, '-' equal
// to '_'.
bool KeyMatches(const char* a, const char* b);
// True when the text matches "true" or "1" under KeyMatches.
bool ParseBool(const char* text);
// Splits text in place at sep, line feeds and carriage returns (runs count as
// one; a token starting with '"' runs to the next '"'). Stores at most max
// token starts and returns their number; an empty text gives one empty token.
uint32_t Tokenize(char* text, char** tokens, uint32_t max, char sep);

class OptionsImpl : public Options {
public:
    static constexpr int kRows = 67;

    OptionsImpl();
    ~OptionsImpl() override;
    OptionsImpl(const OptionsImpl&) = delete;
    OptionsImpl& operator=(const OptionsImpl&) = delete;

    int IsDefined(int id) const override;
    int GetBool(int id) const override;
    int SetBool(int id, int value) override;
    int32_t GetInt(int id) const override;
    int SetInt(int id, int32_t value) override;
    float GetFloat(int id) const override;
    int SetFloat(int id, float value) override;
    const char* GetString(int id) const override;
    int SetString(int id, const char* text) override;
    uint32_t GetArrayCount(int id) const override;
    int SetArrayCount(int id, uint32_t count) override;
    int32_t GetArrayElement(int id, uint32_t index) const override;
    int SetArrayElement(int id, uint32_t index, int32_t value) override;
    const char* Print() override;
    int ParseString(const char* text, char* errorText, uint32_t errorSize) override;
    int ParseTokens(char** tokens, uint32_t count, char* errorText, uint32_t errorSize) override;

    // Adders replace the row of that id; a bound row writes the default into
    // the codec's variable. Keys longer than 31 characters are cut. Each
    // returns false for an id outside 0..66 or when memory runs out.
    bool AddBool(int id, const char* key, uint8_t* bound, uint8_t defaultValue);
    bool AddInt(int id, const char* key, int32_t* bound, int32_t defaultValue);
    bool AddFloat(int id, const char* key, float* bound, float defaultValue);
    // capacity: bytes of the text buffer (the bound buffer's size when bound).
    bool AddString(int id, const char* key, uint32_t capacity, char* bound, const char* defaultText);
    // capacity: elements of the array (the bound array's size when bound).
    bool AddIntArray(int id, const char* key, uint32_t capacity, int32_t* bound);

    // As Print, for the rows whose changed mark is set.
    const char* PrintChanged();
    void ClearChanged();
    bool IsChanged(int id) const { return id >= 0 && id < kRows && changed_[id] != 0; }
    bool AnyChanged() const;

private:
    void ClearRow(int id);
    bool SetKey(int id, const char* key);
    // The defined row of id when its type is type or its bound form.
    const OptionRow* Row(int id, uint32_t type) const;
    OptionRow* Row(int id, uint32_t type);
    const char* PrintRows(bool changedOnly);
    void MarkChanged(int id) { changed_[id] = 1; }

    OptionRow rows_[kRows];
    uint8_t changed_[kRows];
    char* text_ = nullptr;
    uint32_t textCapacity_ = 0;
};

}  // namespace VELTO
