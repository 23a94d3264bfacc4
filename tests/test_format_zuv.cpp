/*
 * Tests the ZUV format in two parts. The first part covers the LZW decoder vDecodeZUVData, fed
 * streams from BitStreamEncoder or built by hand with TokenWriter, and always checks the bytes it
 * leaves at the start of a fresh VRAM. The second part covers the container written by
 * oWriteImageToZUVFile: its type byte, palette words and VRAM payload are checked, then read back
 * by poReadImageFromZUVFile and compared with the writer's preview. Hostile, truncated and random
 * input must stop decoding without touching VRAM beyond the decoded bytes, and unknown type codes
 * must give null.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "streambytes.h"
#include "zuv/bitstream.h"
#include "zuv/format_zuv.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/settings.h"
#include "zuv/vram.h"
#include "zuv/yjk.h"

namespace
{

struct TableSetup : public ::testing::Environment
{
    // Builds the YJK table once, before any test.
    void SetUp() override { vInitYJKTable(); }
};
const ::testing::Environment *g_pEnvironment = ::testing::AddGlobalTestEnvironment(new TableSetup);


// VRAM after decoding the bytes as an LZW stream.
Bytes oDecode(const Bytes &rStream)
{
    FILE *pFile = poStreamWith(rStream);
    VramImage oVram;
    vDecodeZUVData(pFile, &oVram);
    std::fclose(pFile);
    return Bytes(oVram.m_pVram, oVram.m_pVram + g_iVramSize);
}

Bytes oFreshVram()
{
    // A newly built VramImage is the baseline that decoding must leave untouched past its output.
    VramImage oVram;
    return Bytes(oVram.m_pVram, oVram.m_pVram + g_iVramSize);
}

// VRAM holds rData at address 0 and is untouched beyond it.
void vExpectVram(const Bytes &rVram, const Bytes &rData)
{
    // Everything after the decoded data must still equal fresh VRAM, which catches stray writes
    // past the output.
    ASSERT_LE(rData.size(), rVram.size());
    EXPECT_TRUE(std::equal(rData.begin(), rData.end(), rVram.begin()));
    const Bytes oFresh = oFreshVram();
    EXPECT_TRUE(std::equal(rVram.begin() + rData.size(), rVram.end(), oFresh.begin() + rData.size()));
}

Bytes oEncodeLZW(const Bytes &rData)
{
    ByteBuffer oBuffer;
    {
        // The encoder lives in its own scope and finishes before the buffer is copied.
        BitStreamEncoder oEncoder(2, 0, false);
        oEncoder.vStart(&oBuffer, 8);
        for (uint8_t b : rData)
            oEncoder.vPutBits(b, 8);
        oEncoder.vFinish();
    }
    Bytes o(oBuffer.m_pData, oBuffer.m_pData + oBuffer.m_iLength);
    // The buffer is resized to zero once its bytes are copied.
    oBuffer.vResize(0);
    return o;
}

Bytes oNonZeroRandom(size_t n, unsigned uiSeed, int iAlphabet)
{
    std::mt19937 oRandom(uiSeed);
    Bytes o(n);
    for (auto &b : o)
        b = (uint8_t)(1 + oRandom() % (unsigned)iAlphabet);
    return o;
}

// Tokens of the LZW stream written by hand, with the width schedule counted since the last reset.
class TokenWriter
{
public:
    void vLiteral(int iByte)
    {
        // A literal is flag bit 1, then the byte in 8 bits, most significant bit first.
        vBits(1, 1);
        vBits(iByte, 8);
        ++m_iTokens;
    }
    void vCode(int iCode)
    {
        // A code is flag bit 0, then the code in the current width.
        vBits(0, 1);
        vBits(iCode, iWidth());
        ++m_iTokens;
    }
    void vReset()
    {
        // A reset is the code equal to the token count since the last reset, e.g. code 3 after
        // three literals; the count then starts again.
        vCode(m_iTokens);
        m_iTokens = 0;
    }
    int iTokens() const { return m_iTokens; }
    Bytes oFinish()
    {
        // Pads the last byte with zero bits.
        if (m_iBits)
            vBits(0, 8 - m_iBits);
        return m_o;
    }

private:
    int iWidth() const
    {
        // The width is the bit length of tokens + 1, at least 2: 0 or 1 tokens give 2 bits, 3
        // tokens give 3 bits (t = 4), and 7 tokens give 4 bits.
        const int t = m_iTokens + 1;
        int w = 0;
        while ((t >> w) != 0)
            ++w;
        return w < 2 ? 2 : w;
    }
    void vBits(int iValue, int n)
    {
        for (int i = n - 1; i >= 0; --i)
        {
            // Bits shift in from the right, and each full byte is flushed to the output.
            m_uc = (uint8_t)(m_uc << 1 | ((iValue >> i) & 1));
            if (++m_iBits == 8)
            {
                m_o.push_back(m_uc);
                m_uc = 0;
                m_iBits = 0;
            }
        }
    }
    Bytes m_o;
    uint8_t m_uc = 0;
    int m_iBits = 0;
    int m_iTokens = 0;
};

// ---- LZW decoder ---------------------------------------------------------------------------------

TEST(ZUVDecoder, DecodesTheEncoderVectors)
{
    struct Case
    {
        const char *pcData;
        Bytes oStream;
    } aCases[] = {
        {"", {0x20}},
        {"A", {0xA0, 0xA0}},
        {"AB", {0xA0, 0xD0, 0x98}},
        {"ABABABA", {0xA0, 0xD0, 0x81, 0x28}},
        {"AAAAAAAA", {0xA0, 0x82, 0x0A}}, // a code used by the token right after the one that defines it
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.pcData);
        const Bytes oData(c.pcData, c.pcData + std::strlen(c.pcData));
        // Worked example for "A": flag 1 and 01000001, then flag 0 and the 2-bit code 2, padded
        // with zeros, gives A0 A0.
        EXPECT_EQ(oEncodeLZW(oData), c.oStream);
        vExpectVram(oDecode(c.oStream), oData);
    }
}

TEST(ZUVDecoder, DecodesThroughResetsAndStopsWhenVramIsFull)
{
    struct Case
    {
        const char *pcName;
        Bytes oData;
    } aCases[] = {
        {"random bytes, many resets", oNonZeroRandom(120000, 3, 255)},
        {"four letters, long codes", oNonZeroRandom(131072, 4, 4)},
        {"one repeated byte", Bytes(100000, 0x55)},
        {"more than VRAM holds", oNonZeroRandom(200000, 5, 3)},
    };
    for (const Case &c : aCases)
    {
        SCOPED_TRACE(c.pcName);
        const Bytes oVram = oDecode(oEncodeLZW(c.oData));
        // Output is clipped to the VRAM size; the 200000-byte case must fill VRAM exactly and then
        // stop.
        const size_t n = c.oData.size() < (size_t)g_iVramSize ? c.oData.size() : (size_t)g_iVramSize;
        vExpectVram(oVram, Bytes(c.oData.begin(), c.oData.begin() + n));
    }
}

TEST(ZUVDecoder, StopsSafelyOnHostileStreams)
{
    struct Case
    {
        const char *pcName;
        Bytes oStream;
        Bytes oData; // what is decoded before the decoder stops
    };
    std::vector<Case> oCases;
    {
        TokenWriter w; // 72 bits: the file ends on a token boundary, with no end code
        Bytes o;
        for (int i = 0; i < 8; ++i)
        {
            w.vLiteral('a' + i);
            o.push_back((uint8_t)('a' + i));
        }
        oCases.push_back({"no end code", w.oFinish(), o});
    }
    {
        TokenWriter w; // the table holds the codes of 4095 tokens per generation
        Bytes o;
        for (int i = 0; i < 5000; ++i)
        {
            w.vLiteral(1 + i % 200);
            // Literals past the 4095th are not decoded.
            if (i < 4095)
                o.push_back((uint8_t)(1 + i % 200));
        }
        oCases.push_back({"more literals than the table holds", w.oFinish(), o});
    }
    {
        TokenWriter w;
        w.vLiteral('A');
        Bytes o(1, 'A');
        for (int i = 1; i < 5000; ++i)
        {
            w.vCode(0); // "AA" each time
            if (i < 4095)
                o.insert(o.end(), 2, 'A');
        }
        oCases.push_back({"more codes than the table holds", w.oFinish(), o});
    }
    {
        TokenWriter w;
        w.vLiteral('A');
        w.vLiteral('B');
        w.vCode(3); // beyond the next code: taken as the end
        w.vLiteral('C');
        oCases.push_back({"code not yet defined", w.oFinish(), {'A', 'B'}});
    }
    {
        TokenWriter w;
        for (int i = 0; i < 3; ++i)
            w.vLiteral('A' + i);
        // Reset code 3 after three tokens; the widths start again from 2 bits.
        w.vReset();
        w.vLiteral('D');
        w.vCode(0); // refers to the new generation's code 0, whose entry is not yet complete: "DD"
        w.vCode(3); // the end
        oCases.push_back({"reset, then a fresh code", w.oFinish(), {'A', 'B', 'C', 'D', 'D', 'D'}});
    }
    // Zero bytes read as 3-bit groups, flag 0 plus code 0 at token count 0, which is the reset
    // code, so nothing is decoded.
    oCases.push_back({"only resets", Bytes(1000, 0x00), {}});
    oCases.push_back({"empty", {}, {}});

    for (const Case &c : oCases)
    {
        SCOPED_TRACE(c.pcName);
        vExpectVram(oDecode(c.oStream), c.oData);
    }
}

TEST(ZUVDecoder, TruncatedStreamsKeepWhatWasDecoded)
{
    const Bytes oData = oNonZeroRandom(20000, 6, 12);
    const Bytes oStream = oEncodeLZW(oData);
    const Bytes oFresh = oFreshVram();
    // Cuts range from one byte to one short of the whole stream.
    for (size_t uiCut : {(size_t)1, (size_t)2, (size_t)100, oStream.size() / 2, oStream.size() - 1})
    {
        SCOPED_TRACE(uiCut);
        const Bytes oVram = oDecode(Bytes(oStream.begin(), oStream.begin() + uiCut));
        size_t i = 0;
        while (i < oData.size() && oVram[i] == oData[i])
            ++i;
        // At least half a decoded byte per stream byte must survive the cut, and nothing after the
        // first mismatch may be written.
        EXPECT_GE(i, uiCut / 2);
        EXPECT_TRUE(std::equal(oVram.begin() + i, oVram.end(), oFresh.begin() + i));
    }
    // The state left by a cut stream does not reach the next decode.
    vExpectVram(oDecode({0xA0, 0xD0, 0x98}), {'A', 'B'});
}

// ---- Container -----------------------------------------------------------------------------------

std::unique_ptr<Image> poSource()
{
    // An odd-sized picture with gradients on all three channels.
    std::unique_ptr<Image> p(new Image(41, 29, 3, 0, 1.0));
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 41; ++x)
        {
            const unsigned char auc[4] = {(unsigned char)(x * 6), (unsigned char)(255 - y * 8),
                                          (unsigned char)((x + 2 * y) * 3), 255};
            p->vSetPixel(x, y, auc);
        }
    return p;
}

ConversionSettings oZUVSettings(int iScreenMode, bool bInterlaced)
{
    ConversionSettings o;
    // Type 1 is the conversion type these container tests use.
    o.m_iConversionType = 1;
    o.m_iScreenMode = iScreenMode;
    o.m_bInterlacedMode = bInterlaced ? 1 : 0;
    return o;
}

struct Written
{
    Bytes oFile;
    bool bWritten = false;
    Image *pPreview = nullptr;
    Palette oPalette;
    ~Written() { delete pPreview; }
};

// Compression 2 writes an LZW stream and 0 writes raw VRAM bytes, as the round-trip test compares.
void vWrite(const ConversionSettings &rSettings, int iCompression, Written &rOut)
{
    std::unique_ptr<Image> pSource = poSource();
    FILE *pFile = std::tmpfile();
    // The ASSERT returns only from this function; the caller goes on with empty output.
    ASSERT_NE(pFile, nullptr);
    oWriteImageToZUVFile(pSource.get(), &rSettings, pFile, &rOut.pPreview, &rOut.oPalette, iCompression,
                         &rOut.bWritten);
    rOut.oFile = oStreamBytes(pFile);
    std::fclose(pFile);
}

Image *poRead(const Bytes &rFile, const ConversionSettings &rSettings, Palette *pPalette = nullptr)
{
    FILE *pFile = poStreamWith(rFile);
    Image *p = poReadImageFromZUVFile(pFile, &rSettings, pPalette);
    std::fclose(pFile);
    return p;
}

// Same level rounding as the SC tests, turning 16 colours into 32 bytes.
Bytes oPaletteWords(const Palette &r)
{
    Bytes o;
    for (int i = 0; i < 16; ++i)
    {
        const unsigned char *p = r.m_aColors[i];
        const int iR = (p[0] * 7 + 127) / 255, iG = (p[1] * 7 + 127) / 255, iB = (p[2] * 7 + 127) / 255;
        o.push_back((uint8_t)(iR << 4 | iB));
        o.push_back((uint8_t)iG);
    }
    return o;
}

int iCountDifferentPixels(const Image &a, const Image &b)
{
    int n = 0;
    for (int y = 0; y < a.m_iHeight; ++y)
        for (int x = 0; x < a.m_iWidth; ++x)
            n += (a.uiGetPixel(x, y) & 0xFFFFFF) != (b.uiGetPixel(x, y) & 0xFFFFFF);
    return n;
}

TEST(ZUVContainer, RoundTripPerScreenMode)
{
    struct Case
    {
        const char *pcName;
        int iScreenMode;
        bool bInterlaced;
        bool bScreen10Palette;
        int iType;
        bool bPalette;
        // The type byte gains 0x10 when interlaced (Screen 5 goes from 0x00 to 0x10), and the VRAM
        // bytes double, 2 × 54272 = 108544.
        int iVramBytes;
    } aCases[] = {
        {"Screen 2", 0, false, false, 0x08, true, 14336},
        {"Screen 3", 1, false, false, 0x09, true, 1536},
        {"Screen 5", 2, false, false, 0x00, true, 27136},
        {"Screen 5 interlaced", 2, true, false, 0x10, true, 54272},
        {"Screen 6", 3, false, false, 0x01, true, 27136},
        {"Screen 7 interlaced", 4, true, false, 0x12, true, 108544},
        {"Screen 8", 5, false, false, 0x03, false, 54272},
        {"Screen 10", 6, false, false, 0x04, true, 54272},
        {"Screen 10 with its palette", 6, false, true, 0x04, true, 54272},
        {"Screen 12 interlaced", 7, true, false, 0x15, false, 108544},
    };
    for (const Case &k : aCases)
    {
        SCOPED_TRACE(k.pcName);
        ConversionSettings oSettings = oZUVSettings(k.iScreenMode, k.bInterlaced);
        oSettings.m_bScreen10Palette = k.bScreen10Palette ? 1 : 0;
        Written oLZW, oRaw;
        vWrite(oSettings, 2, oLZW);
        vWrite(oSettings, 0, oRaw);
        EXPECT_TRUE(oLZW.bWritten);
        // Header: the type byte, a zero byte, then 32 palette bytes when the mode has a palette.
        const size_t uiHeader = k.bPalette ? 34 : 2;
        ASSERT_GT(oLZW.oFile.size(), uiHeader);
        EXPECT_EQ(oLZW.oFile[0], k.iType);
        EXPECT_EQ(oLZW.oFile[1], 0);
        Bytes oWords(32, 0); // Screen 10 without its palette and Auto: zero words
        if (k.iScreenMode != 6 || k.bScreen10Palette)
            oWords = oPaletteWords(oLZW.oPalette);
        if (k.bPalette)
        {
            EXPECT_EQ(Bytes(oLZW.oFile.begin() + 2, oLZW.oFile.begin() + 34), oWords);
        }

        // The raw variant carries the VRAM bytes as they are; the LZW stream decodes to them.
        ASSERT_EQ(oRaw.oFile.size(), uiHeader + k.iVramBytes);
        const Bytes oVramBytes(oRaw.oFile.begin() + uiHeader, oRaw.oFile.end());
        const Bytes oVram = oDecode(Bytes(oLZW.oFile.begin() + uiHeader, oLZW.oFile.end()));
        vExpectVram(oVram, oVramBytes);
        // Screen 2's VRAM carries the name table 0 to 255, three times over, at 0x1800.
        if (k.iScreenMode == 0)
        {
            for (int i = 0; i < 768; ++i)
                ASSERT_EQ(oVram[0x1800 + i], i & 255);
        }

        Palette oRead;
        std::unique_ptr<Image> pRead(poRead(oLZW.oFile, oSettings, &oRead));
        ASSERT_NE(pRead, nullptr);
        ASSERT_NE(oLZW.pPreview, nullptr);
        ASSERT_EQ(pRead->m_iWidth, oLZW.pPreview->m_iWidth);
        ASSERT_EQ(pRead->m_iHeight, oLZW.pPreview->m_iHeight);
        EXPECT_DOUBLE_EQ(pRead->m_dPixelAspectRatio, oLZW.pPreview->m_dPixelAspectRatio);
        EXPECT_EQ(iCountDifferentPixels(*pRead, *oLZW.pPreview), 0);
        if (k.bPalette)
        {
            EXPECT_EQ(oPaletteWords(oRead), oWords);
        }
    }
}

TEST(ZUVContainer, UnknownScreenCodesAndDamagedFiles)
{
    const ConversionSettings oSettings = oZUVSettings(5, false);
    // Codes that are not screen types, each followed by 0x20, the stream of empty data, so only
    // the type makes them fail.
    for (int iType : {0x06, 0x07, 0x0A, 0x0F, 0x16, 0x1B})
    {
        SCOPED_TRACE(iType);
        EXPECT_EQ(poRead({(uint8_t)iType, 0x00, 0x20}, oSettings), nullptr);
    }
    EXPECT_EQ(poRead({}, oSettings), nullptr);

    // A lone type byte: the picture of VRAM as it starts.
    std::unique_ptr<Image> pEmpty(poRead({0x03}, oSettings));
    ASSERT_NE(pEmpty, nullptr);
    VramImage oFresh;
    // Type 0x03 reads as Screen 8, so the expected image is fresh VRAM decoded as Screen 8.
    std::unique_ptr<Image> pFresh(oFresh.poDecodeScreen8(false, false));
    ASSERT_EQ(pEmpty->m_iWidth, 256);
    ASSERT_EQ(pEmpty->m_iHeight, 212);
    EXPECT_EQ(iCountDifferentPixels(*pEmpty, *pFresh), 0);

    // Random bytes after the header: some picture, the same every time.
    std::mt19937 oRandom(11);
    // Reading the same random file twice must give the same picture, so no state may carry over
    // between reads.
    for (int iType : {0x00, 0x03, 0x08, 0x09, 0x12, 0x14, 0x15})
        for (int iSeed = 0; iSeed < 6; ++iSeed)
        {
            SCOPED_TRACE(iType * 100 + iSeed);
            Bytes oFile = {(uint8_t)iType, 0x00};
            for (int i = 0; i < 4000; ++i)
                oFile.push_back((uint8_t)oRandom());
            std::unique_ptr<Image> pFirst(poRead(oFile, oSettings));
            std::unique_ptr<Image> pSecond(poRead(oFile, oSettings));
            ASSERT_NE(pFirst, nullptr);
            ASSERT_NE(pSecond, nullptr);
            EXPECT_EQ(iCountDifferentPixels(*pFirst, *pSecond), 0);
        }
}

TEST(ZUVContainer, WriterSignalsWhatWasWritten)
{
    std::unique_ptr<Image> pSource = poSource();
    const ConversionSettings oSettings = oZUVSettings(1, false);

    bool bWritten = true;
    // A null stream reports false.
    oWriteImageToZUVFile(pSource.get(), &oSettings, nullptr, nullptr, nullptr, 2, &bWritten);
    EXPECT_FALSE(bWritten);

    // An unknown screen mode writes nothing.
    Written w;
    testing::internal::CaptureStderr();
    vWrite(oZUVSettings(8, false), 2, w);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unhandled screen type."), std::string::npos);
    EXPECT_FALSE(w.bWritten);
    EXPECT_TRUE(w.oFile.empty());

    // A stream opened read-only refuses writes, so the writer must report false.
    FILE *pReadOnly = std::fopen(ZUV_SOURCE_DIR "/CMakeLists.txt", "rb");
    ASSERT_NE(pReadOnly, nullptr);
    bWritten = true;
    oWriteImageToZUVFile(pSource.get(), &oSettings, pReadOnly, nullptr, nullptr, 2, &bWritten);
    EXPECT_FALSE(bWritten);
    std::fclose(pReadOnly);

    // Writes to /dev/full fail; checked only where the device opens.
    FILE *pFull = std::fopen("/dev/full", "wb");
    if (pFull)
    {
        bWritten = true;
        oWriteImageToZUVFile(pSource.get(), &oSettings, pFull, nullptr, nullptr, 2, &bWritten);
        EXPECT_FALSE(bWritten);
        std::fclose(pFull);
    }
}

} // namespace
