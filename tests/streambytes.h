#ifndef ZUV_TESTS_STREAMBYTES_H
#define ZUV_TESTS_STREAMBYTES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

// The bytes of a stream a writer filled or a reader is given.
typedef std::vector<uint8_t> Bytes;

// Everything in the stream from its start, the stream left rewound for the next reader; nothing for no
// stream.
inline Bytes oStreamBytes(FILE *pFile)
{
    Bytes o;
    if (pFile == nullptr)
        return o;
    std::fflush(pFile);
    std::rewind(pFile);
    for (int c; (c = std::fgetc(pFile)) != EOF;)
        o.push_back((uint8_t)c);
    std::rewind(pFile);
    return o;
}

// A temporary stream holding the bytes, at its start.
inline FILE *poStreamWith(const Bytes &rBytes)
{
    FILE *pFile = std::tmpfile();
    EXPECT_NE(pFile, nullptr);
    if (pFile == nullptr)
        return nullptr;
    if (!rBytes.empty())
        std::fwrite(rBytes.data(), 1, rBytes.size(), pFile);
    std::rewind(pFile);
    return pFile;
}

#endif
