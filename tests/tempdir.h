/*
 * Gives each test its own temporary directory, made with mkdtemp under the system temp path and
 * removed recursively when the object is destroyed. It also offers a name-to-size listing of a
 * directory and a whole-file reader.
 */
#ifndef ZUV_TESTS_TEMPDIR_H
#define ZUV_TESTS_TEMPDIR_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

// A fresh directory per test, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        std::string oTemplate = (std::filesystem::temp_directory_path() / "zuv_test_XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so the string itself becomes the path. A failure
        // is only recorded as a test failure.
        char *pc = mkdtemp(&oTemplate[0]);
        EXPECT_NE(nullptr, pc);
        m_oPath = oTemplate;
    }
    ~TempDir()
    {
        std::error_code oError;
        // The error_code overload is used so that the destructor never throws, even if removal
        // fails.
        std::filesystem::remove_all(m_oPath, oError);
    }
    std::string operator/(const std::string &oName) const { return m_oPath + "/" + oName; }

    // Name -> size of every entry (-2 for a directory).
    std::map<std::string, long long> oListing() const { return oListingOf(m_oPath); }

    std::string m_oPath;

    static std::map<std::string, long long> oListingOf(const std::string &oPath)
    {
        std::map<std::string, long long> oFiles;
        // Lists only the top-level entries. Directories get -2 because file_size does not apply to
        // them.
        for (const std::filesystem::directory_entry &rEntry : std::filesystem::directory_iterator(oPath))
            oFiles[rEntry.path().filename().string()] =
                rEntry.is_directory() ? -2 : static_cast<long long>(rEntry.file_size());
        return oFiles;
    }
};

inline std::string oReadFile(const std::string &oPath)
{
    std::ifstream oStream(oPath, std::ios::binary);
    // Reads in binary mode. A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(oStream), std::istreambuf_iterator<char>());
}

#endif
