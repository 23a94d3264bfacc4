#ifndef ZUVUI_BUILDINFO_H
#define ZUVUI_BUILDINFO_H

// Stamped by the build: the version, the source revision (40 lower-case hexadecimal digits; 40
// zeros when the sources were not built from a git checkout) and the UTC build time in the form
// YYYY-MM-DD_HH:MM:SS.
extern const char g_acBuildVersion[];
extern const char g_acBuildRevision[];
extern const char g_acBuildDate[];

#endif
