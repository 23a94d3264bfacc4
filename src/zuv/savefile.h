#ifndef ZUV_SAVEFILE_H
#define ZUV_SAVEFILE_H

#include <cstdio>

// A file saved whole or not at all. Its content goes into a new temporary file in the target's own
// directory (created exclusively, under an unpredictable name); a commit syncs it and renames it over
// the target, so that the target holds either its old bytes or all the new ones. A replaced file keeps
// its permission bits and, where the system allows, its group; a symbolic link is followed and stays.
// A target that exists but is no regular file (a device, a pipe) cannot be replaced: it is written
// directly.
struct SaveFile
{
    char *m_pcTarget = nullptr;     // the file the commit replaces
    char *m_pcTemporary = nullptr;  // null when the target is written directly
    FILE *m_pFile = nullptr;        // the stream to write to
};

// Opens the stream that stands for the file pcName ("wb" or "wt"). With bKeepContent the stream
// starts with the file's present bytes and is positioned at their end, so that what is written is
// appended. False, with nothing created and nothing changed, when the directory cannot take a new
// file, an existing file may not be written (or, to keep its content, read) or the content cannot be
// copied.
bool bOpenSaveFile(SaveFile &rFile, const char *pcName, const char *pcMode, bool bKeepContent);

// Completes a save of several files: every stream is flushed, synced and closed, and only when all
// of them succeeded are the temporaries renamed over their targets, in order. On any failure every
// temporary not yet renamed is removed (targets renamed over before a failed rename stay replaced).
// Returns -1 on success, else the index of the file that failed. The records are released either way.
int iCommitSaveFiles(SaveFile *pFiles, int iCount);

// Abandons a save: closes every stream and removes every temporary; the targets stay as they were.
void vDiscardSaveFiles(SaveFile *pFiles, int iCount);

#endif
