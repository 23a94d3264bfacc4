// Runs every file of the given directories (and every file given by name) through the fuzz entry point,
// so that the seed corpus and the kept crashers are replayed by the ordinary test run, with any compiler.
// Directories that do not exist are skipped; finding no input at all is a failure.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "fuzz_common.h"

namespace
{

void vCollect(const std::string &rPath, std::vector<std::string> &rFiles)
{
    struct stat oStat;
    if (stat(rPath.c_str(), &oStat) != 0)
        return;
    if (S_ISREG(oStat.st_mode))
    {
        rFiles.push_back(rPath);
        return;
    }
    if (!S_ISDIR(oStat.st_mode))
        return;
    DIR *pDir = opendir(rPath.c_str());
    if (pDir == nullptr)
        return;
    std::vector<std::string> aEntries;
    while (const dirent *pEntry = readdir(pDir))
        if (pEntry->d_name[0] != '.')
            aEntries.push_back(rPath + "/" + pEntry->d_name);
    closedir(pDir);
    std::sort(aEntries.begin(), aEntries.end());
    for (const std::string &rEntry : aEntries)
        vCollect(rEntry, rFiles);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> aFiles;
    for (int i = 1; i < argc; i++)
        vCollect(argv[i], aFiles);
    if (aFiles.empty())
    {
        std::fprintf(stderr, "no inputs found\n");
        return 1;
    }
    for (const std::string &rFile : aFiles)
    {
        std::string oBytes;
        if (!bReadFile(rFile, oBytes))
        {
            std::fprintf(stderr, "cannot read %s\n", rFile.c_str());
            return 1;
        }
        std::fprintf(stderr, "replaying %s\n", rFile.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(oBytes.data()), oBytes.size());
    }
    std::fprintf(stderr, "replayed %zu inputs\n", aFiles.size());
    return 0;
}
