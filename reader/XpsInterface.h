#pragma once
// The XPS function interface as the bridge calls it.
#include "api/XpsApi.h"
