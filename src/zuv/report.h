#ifndef ZUV_REPORT_H
#define ZUV_REPORT_H

#include <cstdio>

// Writes "File: ...\nFunction: ...\nLine: ...\nMessage: " and the formatted message to standard error.
// No newline follows the message.
void vReportError(const char *pcFile, const char *pcFunction, int iLine, const char *pcFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

// The message of the last vReportError, formatted (without the file, function and line), so that a
// caller can show why something failed; empty before the first report and after vClearLastReport.
const char *pcGetLastReport();
void vClearLastReport();

// The string builders return blocks from the C heap that the caller frees with free(); a null string
// argument counts as the empty string.

// True when pcPath ends with pcSuffix, ASCII letters compared without regard to case.
bool bHasExtension(const char *pcPath, const char *pcSuffix);
char *pcConcat(const char *pcA, const char *pcB);
// The path without its extension (after the last '/'), then "." and pcExtension.
char *pcReplaceExtension(const char *pcPath, const char *pcExtension);
// Copy of pcPath with pcLetters written from position length + iOffset on (iOffset negative), never past
// the end; a letter replacing an ASCII capital is written in upper case.
char *pcReplaceSuffix(const char *pcPath, int iOffset, const char *pcLetters);
// fopen(pcPath, pcMode); the first argument is ignored. Reports nothing.
FILE *poOpenFile(void *pIgnored, const char *pcPath, const char *pcMode);

#endif
