// Byte-source factories registered when the library is loaded, in one place
// so that their order is fixed: file, then plug-in. The package-part source
// registers after them, so CreateUriSource asks package part, plug-in, file.
#include "io/XGE_UriSource.h"
#include "io/plugin_urisource.h"

namespace {

struct LoadTimeRegistrations {
    LoadTimeRegistrations() {
        RegisterUriFile();
        RegisterUriPlugin();
    }
};

const LoadTimeRegistrations g_loadTimeRegistrations;

}  // namespace
