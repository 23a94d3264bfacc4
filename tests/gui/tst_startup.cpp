/*
 * Checks the GUI's embedded resources: two pictures and a font. Each must be present and stored
 * without compression. The pictures must be 8-bit RGBA PNGs of fixed sizes, judged from their raw
 * header bytes and then by the decoder. The default picture must hold only opaque greys on white,
 * the hourglass must have transparent corners and fixed sample colours, and the font must register
 * under one family and resolve to itself at 13 points. Each data-driven slot gets its rows from
 * its _data function, which QTest runs first; QFETCH then reads the current row.
 */
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QResource>

#include "guitest.h"

namespace
{

// Reads the four bytes at iOffset as a big-endian unsigned integer, the byte order of PNG header
// fields; bytes 00 00 04 00 give 1024. There is no bounds check, so the caller must ensure iOffset
// + 4 <= oData.size().
quint32 uBigEndian32(const QByteArray &oData, int iOffset)
{
    // Going through unsigned char keeps bytes above 0x7f from sign-extending when they are widened
    // and shifted.
    const auto *puc = reinterpret_cast<const unsigned char *>(oData.constData() + iOffset);
    return quint32(puc[0]) << 24 | quint32(puc[1]) << 16 | quint32(puc[2]) << 8 | quint32(puc[3]);
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void resourcesStoredUncompressed_data();
    void resourcesStoredUncompressed();
    void picturesAreRGBAPNGs_data();
    void picturesAreRGBAPNGs();
    void defaultImageIsGreyOnWhite();
    void hourglassHasTransparentCorners();
    void fontRegistersWithItsFamily();
};

void TestStartup::resourcesStoredUncompressed_data()
{
    QTest::addColumn<QString>("oPath");
    QTest::newRow("default picture") << ":/DefaultImage.png";
    QTest::newRow("hourglass") << ":/HourGlass.png";
    QTest::newRow("font") << ":/VAGRounded-Light.ttf";
}

// The row's path must name a registered resource; the path is the failure message, so a missing
// file is named in the test output.
void TestStartup::resourcesStoredUncompressed()
{
    QFETCH(QString, oPath);
    QResource oResource(oPath);
    QVERIFY2(oResource.isValid(), qPrintable(oPath));
    QCOMPARE(oResource.compressionAlgorithm(), QResource::NoCompression);
    QVERIFY(oResource.size() > 0);
}

void TestStartup::picturesAreRGBAPNGs_data()
{
    QTest::addColumn<QString>("oPath");
    QTest::addColumn<int>("iWidth");
    QTest::addColumn<int>("iHeight");
    // The 1024x768 size here is also assumed by defaultImageIsGreyOnWhite, which reads the pixel
    // at 1023,767.
    QTest::newRow("default picture: the preview area") << ":/DefaultImage.png" << 1024 << 768;
    QTest::newRow("hourglass") << ":/HourGlass.png" << 310 << 232;
}

void TestStartup::picturesAreRGBAPNGs()
{
    QFETCH(QString, oPath);
    QFETCH(int, iWidth);
    QFETCH(int, iHeight);
    // Read the header bytes themselves rather than through Qt's decoder.
    QFile oFile(oPath);
    QVERIFY(oFile.open(QIODevice::ReadOnly));
    const QByteArray oData = oFile.readAll();
    // Guarantees that every offset read below, up to 25, lies inside the data, so a truncated file
    // fails here instead of reading past the end.
    QVERIFY(oData.size() > 33);
    // The eight-byte PNG signature; the first chunk's length follows at 8..11 and its type at
    // 12..15, which must be the IHDR header chunk.
    QCOMPARE(oData.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    QCOMPARE(oData.mid(12, 4), QByteArray("IHDR"));
    // IHDR data starts at 16: width at 16, height at 20, bit depth at 24, colour type at 25.
    QCOMPARE(uBigEndian32(oData, 16), quint32(iWidth));
    QCOMPARE(uBigEndian32(oData, 20), quint32(iHeight));
    QCOMPARE(int(quint8(oData.at(24))), 8);   // bits per channel
    QCOMPARE(int(quint8(oData.at(25))), 6);   // colour type RGBA
    // Cross-checks the raw header against what Qt's decoder reports.
    QCOMPARE(QImage(oPath).size(), QSize(iWidth, iHeight));
}

void TestStartup::defaultImageIsGreyOnWhite()
{
    // Converting makes pixel() return a full ARGB value whatever format the decoder chose, so
    // alpha and channels can be compared directly.
    const QImage oImage = QImage(":/DefaultImage.png").convertToFormat(QImage::Format_ARGB32);
    int iTextPixels = 0;
    for (int y = 0; y < oImage.height(); y++)
        for (int x = 0; x < oImage.width(); x++)
        {
            const QRgb uPixel = oImage.pixel(x, y);
            QCOMPARE(qAlpha(uPixel), 255);
            if (qRed(uPixel) != qGreen(uPixel) || qGreen(uPixel) != qBlue(uPixel))
                QFAIL(qPrintable(QString("pixel %1,%2 is not grey").arg(x).arg(y)));
            // Any pixel darker than 200 counts as text; more than 10000 such pixels must exist, so
            // a blank white picture fails.
            iTextPixels += qRed(uPixel) < 200;
        }
    QCOMPARE(oImage.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(oImage.pixel(1023, 767), qRgb(255, 255, 255));
    QVERIFY(iTextPixels > 10000);
    // No text is black: the darkest grey drawn is the text's.
    int iDarkest = 255;
    for (int y = 0; y < oImage.height(); y++)
        for (int x = 0; x < oImage.width(); x++)
            iDarkest = qMin(iDarkest, qRed(oImage.pixel(x, y)));
    // The bounds are exclusive: a darkest grey of 80 or 160 fails.
    QVERIFY(iDarkest > 80 && iDarkest < 160);
}

void TestStartup::hourglassHasTransparentCorners()
{
    const QImage oImage = QImage(":/HourGlass.png").convertToFormat(QImage::Format_ARGB32);
    // The four corners of the 310x232 picture must be fully transparent.
    for (const QPoint &oCorner : {QPoint(0, 0), QPoint(309, 0), QPoint(0, 231), QPoint(309, 231)})
        QCOMPARE(qAlpha(oImage.pixel(oCorner)), 0);
    QCOMPARE(oImage.pixel(20, 116), qRgba(128, 128, 128, 255));
    QCOMPARE(oImage.pixel(155, 116), qRgba(128, 128, 128, 255));   // the neck's inside
    QCOMPARE(oImage.pixel(155, 32), qRgba(255, 255, 255, 255));    // the top bar's outline
}

void TestStartup::fontRegistersWithItsFamily()
{
    // addApplicationFont returns -1 when the data cannot be loaded as a font.
    const int iFont = QFontDatabase::addApplicationFont(":/VAGRounded-Light.ttf");
    QVERIFY(iFont >= 0);
    const QStringList oFamilies = QFontDatabase::applicationFontFamilies(iFont);
    QCOMPARE(oFamilies, QStringList{"VAGRounded-Light"});
    const QFont oFont("VAGRounded-Light", 13);
    // QFontInfo reports the font actually matched, so these checks fail if the system substitutes
    // another family, weight, style or size.
    QCOMPARE(QFontInfo(oFont).family(), QString("VAGRounded-Light"));
    QCOMPARE(QFontInfo(oFont).weight(), int(QFont::Normal));
    QCOMPARE(QFontInfo(oFont).style(), QFont::StyleNormal);
    QCOMPARE(QFontInfo(oFont).pointSize(), 13);
}

ZUVUI_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
