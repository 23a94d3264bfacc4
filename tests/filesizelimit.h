#ifndef ZUV_TESTS_FILESIZELIMIT_H
#define ZUV_TESTS_FILESIZELIMIT_H

// Runs code as on a full disk, without root or a small file system: in a child process whose files
// may not grow beyond a limit (RLIMIT_FSIZE). SIGXFSZ is ignored, so a write past the limit fails
// with EFBIG as a write to a full disk fails with ENOSPC. Optionally the child may open only so many
// files more (RLIMIT_NOFILE), which leaves code that wants a spare temporary file without one.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

struct LimitedRun
{
    int m_iExitCode;       // what the code returned; -1 when the child did not end normally
    std::string m_oErrors;  // what it wrote on standard error (standard output is dropped)
};

// The lowest descriptor that the child's next iCount + 1st open would get.
inline int iDescriptorAfter(int iCount)
{
    int aiProbes[64];
    int iProbes = 0;
    while (iProbes <= iCount && iProbes < 64)
        aiProbes[iProbes++] = open("/dev/null", O_RDONLY);
    const int iLast = aiProbes[iProbes - 1];
    for (int i = 0; i < iProbes; i++)
        close(aiProbes[i]);
    return iLast;
}

// iMoreFiles: how many files the code may have open at once besides those open now; -1 for no limit.
template <class Code>
LimitedRun oRunWithFileSizeLimit(rlim_t uLimit, Code fCode, int iMoreFiles = -1)
{
    LimitedRun oRun = {-1, std::string()};
    int aiPipe[2];
    if (pipe(aiPipe) != 0)
        return oRun;
    std::fflush(nullptr);
    const pid_t iChild = fork();
    if (iChild == 0)
    {
        close(aiPipe[0]);
        dup2(aiPipe[1], 2);
        close(aiPipe[1]);
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            _exit(100);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit oLimit = {uLimit, uLimit};
        if (setrlimit(RLIMIT_FSIZE, &oLimit) != 0)
            _exit(101);
        if (iMoreFiles >= 0)
        {
            const rlim_t uFiles = static_cast<rlim_t>(iDescriptorAfter(iMoreFiles));
            const rlimit oFiles = {uFiles, uFiles};
            if (setrlimit(RLIMIT_NOFILE, &oFiles) != 0)
                _exit(102);
        }
        const int iCode = fCode();
        std::fflush(stderr);
        _exit(iCode);
    }
    close(aiPipe[1]);
    if (iChild < 0)
    {
        close(aiPipe[0]);
        return oRun;
    }
    char acBuffer[4096];
    ssize_t iRead;
    while ((iRead = read(aiPipe[0], acBuffer, sizeof acBuffer)) > 0)
        oRun.m_oErrors.append(acBuffer, static_cast<size_t>(iRead));
    close(aiPipe[0]);
    int iStatus = 0;
    if (waitpid(iChild, &iStatus, 0) == iChild && WIFEXITED(iStatus))
        oRun.m_iExitCode = WEXITSTATUS(iStatus);
    return oRun;
}

#endif
