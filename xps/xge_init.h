#pragma once
// One-time registration of the engine's pluggable parts at toolkit start-up.
#include "geometry/XGE_Geometry.h"

// Registers the JPEG, PNG and TIFF decoders, the file and plug-in data
// outputs, the plug-in byte source, the colour back end and the package-part
// byte source, in that order; factories already registered keep their entries.
// Answers the package-part registration's result.
XGE_STATUS xgeInit();
