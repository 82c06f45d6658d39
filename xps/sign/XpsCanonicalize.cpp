// Canonical form: attributes sorted by name in byte order, values quoted with
// tab, line feed, carriage return, quote, ampersand and less-than escaped; text
// with carriage return, ampersand, less-than and greater-than escaped; empty
// elements as start and end tag; processing instructions kept; comments and
// declarations dropped.
#include "sign/XpsCanonicalize.h"

#include <expat.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct Canonicalizer {
    XML_Parser parser = nullptr;
    XpsCanonicalWrite write = nullptr;
    void* user = nullptr;
    bool failed = false;
};

void Put(Canonicalizer* c, const char* text, size_t n) {
    if (n) c->write(text, static_cast<int>(n), c->user);
}

void Put(Canonicalizer* c, const char* text) { Put(c, text, std::strlen(text)); }

// Writes text with the bytes that `escape` names replaced; runs between them
// go out in one piece.
template <typename Escape>
void PutEscaped(Canonicalizer* c, const char* text, size_t n, Escape escape) {
    size_t run = 0;
    for (size_t i = 0; i < n; ++i) {
        if (const char* e = escape(text[i])) {
            Put(c, text + run, i - run);
            Put(c, e);
            run = i + 1;
        }
    }
    Put(c, text + run, n - run);
}

const char* EscapeAttribute(char ch) {
    switch (ch) {
        case '\t': return "&#x9;";
        case '\n': return "&#xA;";
        case '\r': return "&#xD;";
        case '"': return "&quot;";
        case '&': return "&amp;";
        case '<': return "&lt;";
        default: return nullptr;
    }
}

const char* EscapeText(char ch) {
    switch (ch) {
        case '\r': return "&#xD;";
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return nullptr;
    }
}

void WriteAttribute(Canonicalizer* c, const XML_Char* name, const XML_Char* value) {
    Put(c, " ");
    Put(c, name);
    Put(c, "=\"");
    PutEscaped(c, value, std::strlen(value), EscapeAttribute);
    Put(c, "\"");
}

void XMLCALL StartElement(void* user, const XML_Char* name, const XML_Char** atts) {
    auto* c = static_cast<Canonicalizer*>(user);
    Put(c, "<");
    Put(c, name);
    int count = 0;
    while (atts[2 * count]) ++count;
    if (count > 1) {
        // Pairs sorted by name; names are unique, so the order is total.
        const XML_Char** sorted = static_cast<const XML_Char**>(std::malloc(sizeof(XML_Char*) * 2 * size_t(count)));
        if (!sorted) {
            XML_StopParser(c->parser, XML_FALSE);
            return;
        }
        std::memcpy(sorted, atts, sizeof(XML_Char*) * 2 * size_t(count));
        for (int i = 1; i < count; ++i) {
            const XML_Char* n = sorted[2 * i];
            const XML_Char* v = sorted[2 * i + 1];
            int j = i;
            for (; j > 0 && std::strcmp(sorted[2 * (j - 1)], n) > 0; --j) {
                sorted[2 * j] = sorted[2 * (j - 1)];
                sorted[2 * j + 1] = sorted[2 * (j - 1) + 1];
            }
            sorted[2 * j] = n;
            sorted[2 * j + 1] = v;
        }
        for (int i = 0; i < count; ++i) WriteAttribute(c, sorted[2 * i], sorted[2 * i + 1]);
        std::free(sorted);
    } else if (count == 1) {
        WriteAttribute(c, atts[0], atts[1]);
    }
    Put(c, ">");
}

void XMLCALL EndElement(void* user, const XML_Char* name) {
    auto* c = static_cast<Canonicalizer*>(user);
    Put(c, "</");
    Put(c, name);
    Put(c, ">");
}

void XMLCALL CharacterData(void* user, const XML_Char* text, int length) {
    auto* c = static_cast<Canonicalizer*>(user);
    if (length > 0) PutEscaped(c, text, size_t(length), EscapeText);
}

void XMLCALL ProcessingInstruction(void* user, const XML_Char* target, const XML_Char* data) {
    auto* c = static_cast<Canonicalizer*>(user);
    Put(c, "<?");
    Put(c, target);
    Put(c, " ");
    Put(c, data);
    Put(c, "?>");
}

}  // namespace

void* XPS_CanonicalizeInit(XpsCanonicalWrite write, void* user) {
    if (!write) return nullptr;
    auto* c = new (std::nothrow) Canonicalizer;
    if (!c) return nullptr;
    c->parser = XML_ParserCreate(nullptr);
    if (!c->parser) {
        delete c;
        return nullptr;
    }
    c->write = write;
    c->user = user;
    XML_SetUserData(c->parser, c);
    XML_SetElementHandler(c->parser, StartElement, EndElement);
    XML_SetCharacterDataHandler(c->parser, CharacterData);
    XML_SetProcessingInstructionHandler(c->parser, ProcessingInstruction);
    return c;
}

int XPS_CanonicalizeBuffer(void* handle, const char* data, int length, int isFinal) {
    auto* c = static_cast<Canonicalizer*>(handle);
    if (!c || c->failed || length < 0 || (!data && length)) return 0;
    if (XML_Parse(c->parser, data, length, isFinal ? 1 : 0) != XML_STATUS_OK) {
        c->failed = true;
        return 0;
    }
    return 1;
}

void XPS_CanonicalizeEnd(void* handle) {
    auto* c = static_cast<Canonicalizer*>(handle);
    if (!c) return;
    XML_ParserFree(c->parser);
    delete c;
}
