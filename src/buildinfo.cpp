#include "buildinfo.h"

// Written by buildinfo.cmake into the build tree.
#include "zuvui_buildinfo.h"

const char g_acBuildVersion[] = ZUVUI_BUILD_VERSION;
const char g_acBuildRevision[] = ZUVUI_BUILD_REVISION;
const char g_acBuildDate[] = ZUVUI_BUILD_DATE;
