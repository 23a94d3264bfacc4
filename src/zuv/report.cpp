#include "zuv/report.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace
{

// Per thread, as conversions may run on several at once; the caller that asks is the one that failed.
// A longer message is cut.
thread_local char g_acLastReport[1024] = "";

} // namespace

void vReportError(const char *pcFile, const char *pcFunction, int iLine, const char *pcFormat, ...)
{
    fprintf(stderr, "File: %s\nFunction: %s\nLine: %d\nMessage: ", pcFile ? pcFile : "", pcFunction ? pcFunction : "",
            iLine);
    g_acLastReport[0] = '\0';
    if (pcFormat != nullptr)
    {
        va_list args;
        va_start(args, pcFormat);
        va_list argsCopy;
        va_copy(argsCopy, args);
        vfprintf(stderr, pcFormat, args);
        vsnprintf(g_acLastReport, sizeof(g_acLastReport), pcFormat, argsCopy);
        va_end(argsCopy);
        va_end(args);
    }
}

const char *pcGetLastReport()
{
    return g_acLastReport;
}

void vClearLastReport()
{
    g_acLastReport[0] = '\0';
}

namespace
{

const char *pcOrEmpty(const char *pc)
{
    return pc ? pc : "";
}

// The callers use these names at once and cannot go on without them, so running out of heap here ends
// the process with a report rather than handing back a null to be dereferenced.
char *pcAllocate(size_t uiBytes, const char *pcFunction)
{
    char *pc = (char *)malloc(uiBytes);
    if (pc == nullptr)
    {
        vReportError("/src/zuv/report", pcFunction, __LINE__, "Out of memory (%zu bytes).", uiBytes);
        abort();
    }
    return pc;
}

char cLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

} // namespace

bool bHasExtension(const char *pcPath, const char *pcSuffix)
{
    pcPath = pcOrEmpty(pcPath);
    pcSuffix = pcOrEmpty(pcSuffix);
    const size_t uiPath = strlen(pcPath), uiSuffix = strlen(pcSuffix);
    if (uiSuffix > uiPath)
        return false;
    const char *pcTail = pcPath + (uiPath - uiSuffix);
    for (size_t i = 0; i < uiSuffix; i++)
        if (cLower(pcTail[i]) != cLower(pcSuffix[i]))
            return false;
    return true;
}

char *pcConcat(const char *pcA, const char *pcB)
{
    pcA = pcOrEmpty(pcA);
    pcB = pcOrEmpty(pcB);
    const size_t uiA = strlen(pcA), uiB = strlen(pcB);
    char *pc = pcAllocate(uiA + uiB + 1, "pcConcat");
    memcpy(pc, pcA, uiA);
    memcpy(pc + uiA, pcB, uiB + 1);
    return pc;
}

char *pcReplaceExtension(const char *pcPath, const char *pcExtension)
{
    pcPath = pcOrEmpty(pcPath);
    pcExtension = pcOrEmpty(pcExtension);
    size_t uiStem = strlen(pcPath);
    for (size_t i = uiStem; i > 0; i--)
    {
        const char c = pcPath[i - 1];
        if (c == '/')
            break;
        if (c == '.')
        {
            uiStem = i - 1;
            break;
        }
    }
    const size_t uiExtension = strlen(pcExtension);
    char *pc = pcAllocate(uiStem + uiExtension + 2, "pcReplaceExtension");
    memcpy(pc, pcPath, uiStem);
    pc[uiStem] = '.';
    memcpy(pc + uiStem + 1, pcExtension, uiExtension + 1);
    return pc;
}

char *pcReplaceSuffix(const char *pcPath, int iOffset, const char *pcLetters)
{
    pcPath = pcOrEmpty(pcPath);
    pcLetters = pcOrEmpty(pcLetters);
    const size_t uiLength = strlen(pcPath);
    char *pc = pcAllocate(uiLength + 1, "pcReplaceSuffix");
    memcpy(pc, pcPath, uiLength + 1);
    // A name shorter than the offset is overwritten from its start, never before it.
    const long long llStart = (long long)uiLength + iOffset;
    size_t i = llStart < 0 ? 0 : (size_t)llStart;
    for (; i < uiLength && *pcLetters != '\0'; i++, pcLetters++)
    {
        char c = *pcLetters;
        if (pc[i] >= 'A' && pc[i] <= 'Z' && c >= 'a' && c <= 'z')
            c = (char)(c - 32);
        pc[i] = c;
    }
    return pc;
}

FILE *poOpenFile(void *, const char *pcPath, const char *pcMode)
{
    if (pcPath == nullptr || pcMode == nullptr)
        return nullptr;
    return fopen(pcPath, pcMode);
}
