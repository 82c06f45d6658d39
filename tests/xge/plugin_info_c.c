/* The plug-in records header compiles as C on its own. */
#include "io/XGE_PluginInfo.h"

unsigned xge_test_uri_record_size(void) { return (unsigned)sizeof(_URI_PLUGIN_INFO); }
unsigned xge_test_dataout_record_size(void) { return (unsigned)sizeof(_DATAOUT_PLUGIN_INFO); }
