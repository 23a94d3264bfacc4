#include "zuv/savefile.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zuv/report.h"

namespace
{

// A temporary is named ".<target's name>.<random letters>" beside the target. The name is cut so that
// the whole stays within the 255 bytes a directory entry may hold.
const size_t kMaxKeptNameBytes = 200;
const size_t kRandomLetters = 12;
// Names already taken (by a crashed save, or by someone guessing) are skipped; this many in a row
// means something else is wrong.
const int kNameAttempts = 64;

void vRandomBytes(unsigned char *pucOut, size_t uCount)
{
    if (getrandom(pucOut, uCount, GRND_NONBLOCK) == static_cast<ssize_t>(uCount))
        return;
    // No entropy yet (very early boot): the exclusive creation keeps the file safe anyway, the mix
    // only makes a clash with a leftover unlikely.
    static uint64_t s_uCounter = 0;
    timespec oNow = {};
    clock_gettime(CLOCK_REALTIME, &oNow);
    uint64_t u = static_cast<uint64_t>(oNow.tv_nsec) ^ (static_cast<uint64_t>(oNow.tv_sec) << 30) ^
                 (static_cast<uint64_t>(getpid()) << 48) ^ (++s_uCounter * 0x9E3779B97F4A7C15u);
    for (size_t i = 0; i < uCount; i++)
    {
        u += 0x9E3779B97F4A7C15u;   // splitmix64
        uint64_t z = u;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        pucOut[i] = static_cast<unsigned char>(z ^ (z >> 31));
    }
}

size_t uDirectoryLength(const char *pcPath)
{
    const char *pcSlash = std::strrchr(pcPath, '/');
    return pcSlash != nullptr ? static_cast<size_t>(pcSlash + 1 - pcPath) : 0;
}

char *pcTemporaryName(const char *pcTarget)
{
    static const char acLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const size_t uDirectory = uDirectoryLength(pcTarget);
    size_t uName = std::strlen(pcTarget + uDirectory);
    if (uName > kMaxKeptNameBytes)
        uName = kMaxKeptNameBytes;
    char *pcName = static_cast<char *>(std::malloc(uDirectory + uName + kRandomLetters + 3));
    if (pcName == nullptr)
        return nullptr;
    char *pc = pcName;
    std::memcpy(pc, pcTarget, uDirectory);
    pc += uDirectory;
    *pc++ = '.';
    std::memcpy(pc, pcTarget + uDirectory, uName);
    pc += uName;
    *pc++ = '.';
    unsigned char aucRandom[kRandomLetters];
    vRandomBytes(aucRandom, kRandomLetters);
    for (size_t i = 0; i < kRandomLetters; i++)
        *pc++ = acLetters[aucRandom[i] % (sizeof acLetters - 1)];
    *pc = '\0';
    return pcName;
}

// A new file beside the target that nobody else can have opened: created exclusively (never through
// a link someone placed under the name), with the permissions the process's umask gives new files.
int iCreateTemporary(const char *pcTarget, char *&rpcTemporary)
{
    for (int i = 0; i < kNameAttempts; i++)
    {
        char *pcName = pcTemporaryName(pcTarget);
        if (pcName == nullptr)
            return -1;
        const int iFile = open(pcName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (iFile >= 0)
        {
            rpcTemporary = pcName;
            return iFile;
        }
        const int iError = errno;
        std::free(pcName);
        if (iError != EEXIST)
            return -1;
    }
    return -1;
}

// The replacement looks like the file it replaces: its permission bits (the set-id bits are not
// carried over to a file of different content) and its owner and group as far as we may give them.
void vTakeOwnerAndMode(int iFile, const struct stat &rOld)
{
    if (fchown(iFile, rOld.st_uid, rOld.st_gid) != 0 && fchown(iFile, static_cast<uid_t>(-1), rOld.st_gid) != 0)
    {
        // Neither is ours to give: the replacement stays ours, with the directory's group.
    }
    if (fchmod(iFile, rOld.st_mode & 0777) != 0)
    {
        // The new file keeps the umask's permissions.
    }
}

bool bCopyContent(const char *pcFrom, FILE *pTo)
{
    FILE *pFrom = std::fopen(pcFrom, "rb");
    if (pFrom == nullptr)
        return false;
    unsigned char aucBlock[65536];
    size_t uRead;
    bool bCopied = true;
    while (bCopied && (uRead = std::fread(aucBlock, 1, sizeof aucBlock, pFrom)) > 0)
        bCopied = std::fwrite(aucBlock, 1, uRead, pTo) == uRead;
    bCopied = bCopied && !std::ferror(pFrom);
    std::fclose(pFrom);
    return bCopied;
}

void vRelease(SaveFile &rFile)
{
    std::free(rFile.m_pcTarget);
    std::free(rFile.m_pcTemporary);
    rFile = SaveFile();
}

// Flushes and closes the stream; a temporary is synced first, so that the rename never puts a file
// in place whose bytes are not yet on the disk.
bool bFinish(SaveFile &rFile)
{
    if (rFile.m_pFile == nullptr)
        return false;
    bool bDone = std::fflush(rFile.m_pFile) == 0 && !std::ferror(rFile.m_pFile);
    if (rFile.m_pcTemporary != nullptr)
        bDone = bDone && fsync(fileno(rFile.m_pFile)) == 0;
    bDone = std::fclose(rFile.m_pFile) == 0 && bDone;
    rFile.m_pFile = nullptr;
    return bDone;
}

// Makes the renames themselves durable. Some file systems cannot sync a directory; that is no failure.
void vSyncDirectory(const char *pcTarget)
{
    const size_t uDirectory = uDirectoryLength(pcTarget);
    char *pcDirectory = uDirectory > 0 ? static_cast<char *>(std::malloc(uDirectory + 1)) : nullptr;
    if (pcDirectory != nullptr)
    {
        std::memcpy(pcDirectory, pcTarget, uDirectory);
        pcDirectory[uDirectory] = '\0';
    }
    const int iDirectory = open(pcDirectory != nullptr ? pcDirectory : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::free(pcDirectory);
    if (iDirectory < 0)
        return;
    if (fsync(iDirectory) != 0)
    {
        // Nothing to do about it: the data itself is synced.
    }
    close(iDirectory);
}

} // namespace

bool bOpenSaveFile(SaveFile &rFile, const char *pcName, const char *pcMode, bool bKeepContent)
{
    rFile = SaveFile();
    struct stat oOld;
    const bool bExists = stat(pcName, &oOld) == 0;
    if (!bExists && errno != ENOENT)
        return false;
    if (bExists && !S_ISREG(oOld.st_mode))
    {
        rFile.m_pFile = std::fopen(pcName, pcMode);
        if (rFile.m_pFile == nullptr)
            return false;
        rFile.m_pcTarget = pcConcat(pcName, nullptr);
        return true;
    }
    // A link is replaced by nothing: the file it leads to is.
    rFile.m_pcTarget = bExists ? realpath(pcName, nullptr) : nullptr;
    if (rFile.m_pcTarget == nullptr)
        rFile.m_pcTarget = pcConcat(pcName, nullptr);
    // The rename needs only the directory's permission; a file we may not write stays as it is.
    const int iAccess = bKeepContent ? R_OK | W_OK : W_OK;
    if (bExists && faccessat(AT_FDCWD, rFile.m_pcTarget, iAccess, AT_EACCESS) != 0)
    {
        vRelease(rFile);
        return false;
    }
    const int iFile = iCreateTemporary(rFile.m_pcTarget, rFile.m_pcTemporary);
    if (iFile < 0)
    {
        vRelease(rFile);
        return false;
    }
    if (bExists)
        vTakeOwnerAndMode(iFile, oOld);
    rFile.m_pFile = fdopen(iFile, pcMode);
    if (rFile.m_pFile == nullptr)
        close(iFile);
    if (rFile.m_pFile == nullptr || (bExists && bKeepContent && !bCopyContent(rFile.m_pcTarget, rFile.m_pFile)))
    {
        vDiscardSaveFiles(&rFile, 1);
        return false;
    }
    return true;
}

int iCommitSaveFiles(SaveFile *pFiles, int iCount)
{
    int iFailed = -1;
    for (int i = 0; i < iCount; i++)
        if (!bFinish(pFiles[i]) && iFailed < 0)
            iFailed = i;
    for (int i = 0; i < iCount && iFailed < 0; i++)
    {
        if (pFiles[i].m_pcTemporary == nullptr)
            continue;
        if (rename(pFiles[i].m_pcTemporary, pFiles[i].m_pcTarget) != 0)
        {
            iFailed = i;
            break;
        }
        std::free(pFiles[i].m_pcTemporary);
        pFiles[i].m_pcTemporary = nullptr;
        vSyncDirectory(pFiles[i].m_pcTarget);
    }
    vDiscardSaveFiles(pFiles, iCount);
    return iFailed;
}

void vDiscardSaveFiles(SaveFile *pFiles, int iCount)
{
    for (int i = 0; i < iCount; i++)
    {
        if (pFiles[i].m_pFile != nullptr)
            std::fclose(pFiles[i].m_pFile);
        pFiles[i].m_pFile = nullptr;
        if (pFiles[i].m_pcTemporary != nullptr)
            unlink(pFiles[i].m_pcTemporary);
        vRelease(pFiles[i]);
    }
}
