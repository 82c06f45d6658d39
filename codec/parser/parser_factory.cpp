// The parser behind VyxCreateParser.
#include <new>

#include "framework/codec_factory.h"
#include "parser/parser_impl.h"

namespace VELTO {

Parser* NewParser() { return new (std::nothrow) ParserImpl(); }

}  // namespace VELTO
