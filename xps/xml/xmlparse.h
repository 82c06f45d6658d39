#pragma once
// Block-wise expat parse of a byte source, shared by the package parts and
// the signature reader.
#include <expat.h>

class XGE_UriSource;

// Parses `source` without namespace processing in blocks of 4096 bytes; the
// first block shorter than that is the final one. Stops early at a parse error
// or, between blocks, once *stopFlag (when given) is nonzero. The handlers
// receive userData. 1, or 0 after a parse error or for a null source.
int xmlparse(XGE_UriSource* source, XML_StartElementHandler startHandler, XML_EndElementHandler endHandler,
             void* userData, XML_CharacterDataHandler characterHandler, const int* stopFlag);

// The same with blocks of `block` bytes; setup (when given) is called on the
// new parser before the first block, to install further handlers.
int xmlparseBlocks(XGE_UriSource* source, XML_StartElementHandler startHandler, XML_EndElementHandler endHandler,
                   void* userData, XML_CharacterDataHandler characterHandler, const int* stopFlag, int block,
                   void (*setup)(XML_Parser parser, void* userData));
