#include "xml/xmlparse.h"

#include "io/XGE_UriSource.h"

int xmlparseBlocks(XGE_UriSource* source, XML_StartElementHandler startHandler, XML_EndElementHandler endHandler,
                   void* userData, XML_CharacterDataHandler characterHandler, const int* stopFlag, int block,
                   void (*setup)(XML_Parser parser, void* userData)) {
    if (!source || block <= 0) return 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return 0;
    XML_SetUserData(parser, userData);
    XML_SetElementHandler(parser, startHandler, endHandler);
    XML_SetCharacterDataHandler(parser, characterHandler);
    if (setup) setup(parser, userData);
    int result = 1;
    for (;;) {
        if (stopFlag && *stopFlag) break;
        void* buffer = XML_GetBuffer(parser, block);
        if (!buffer) {
            result = 0;
            break;
        }
        // A failed read ends the input like a short block.
        uint32_t got = 0;
        if (source->FillBuffer(buffer, uint32_t(block), &got) != XGE_STATUS_SUCCESS || got > uint32_t(block)) got = 0;
        const bool final = got < uint32_t(block);
        if (XML_ParseBuffer(parser, static_cast<int>(got), final) != XML_STATUS_OK) {
            result = 0;
            break;
        }
        if (final) break;
    }
    XML_ParserFree(parser);
    return result;
}

int xmlparse(XGE_UriSource* source, XML_StartElementHandler startHandler, XML_EndElementHandler endHandler,
             void* userData, XML_CharacterDataHandler characterHandler, const int* stopFlag) {
    return xmlparseBlocks(source, startHandler, endHandler, userData, characterHandler, stopFlag, 4096, nullptr);
}
