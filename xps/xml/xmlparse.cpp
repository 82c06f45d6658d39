#include "xml/xmlparse.h"

#include "io/XGE_UriSource.h"

int xmlparse(XGE_UriSource* source, XML_StartElementHandler startHandler, XML_EndElementHandler endHandler,
             void* userData, XML_CharacterDataHandler characterHandler, const int* stopFlag) {
    if (!source) return 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return 0;
    XML_SetUserData(parser, userData);
    XML_SetElementHandler(parser, startHandler, endHandler);
    XML_SetCharacterDataHandler(parser, characterHandler);
    constexpr int kBlock = 4096;
    int result = 1;
    for (;;) {
        if (stopFlag && *stopFlag) break;
        void* buffer = XML_GetBuffer(parser, kBlock);
        if (!buffer) {
            result = 0;
            break;
        }
        // A failed read ends the input like a short block.
        uint32_t got = 0;
        if (source->FillBuffer(buffer, kBlock, &got) != XGE_STATUS_SUCCESS || got > uint32_t(kBlock)) got = 0;
        const bool final = got < uint32_t(kBlock);
        if (XML_ParseBuffer(parser, static_cast<int>(got), final) != XML_STATUS_OK) {
            result = 0;
            break;
        }
        if (final) break;
    }
    XML_ParserFree(parser);
    return result;
}
