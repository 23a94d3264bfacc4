// The preview road: which changes convert again, the debounce, the pictures between the toolkit
// and the engine, and what the render area shows.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <cstring>

#include "colorbutton.h"
#include "windowprobe.h"
#include "zuv/format_png.h"
#include "zuv/format_qav.h"

using namespace probe;

namespace
{

// Each value names one control change that vApply makes on a window whose picture has already
// settled; the rows of changeConvertsAgain_data store it as an int column and cast it back.
enum Change
{
    TO_SR,
    TO_PNG,
    TO_SC,
    TO_SPR,
    TO_RAW,
    TO_QAV,
    SELECT_SLOT_4,
    PALETTE_GREEN,
    DISPLAY_FILTER,
    DIFFUSION_FACTOR,
    FIT_MODE,
    SCREEN_10_PALETTE
};

// Sets the output type (ConversionType index), screen (ScreenMode index), palette type,
// interlacing and the Screen 10 palette through the controls.
void vSetUp(Window &oWindow, int iType, int iScreen, int iPaletteType, bool bInterlaced, bool bScreen10Palette)
{
    // Every control is set through its widget, so each change goes through the same signals a user
    // would cause; called before any picture is loaded, none of this schedules a conversion.
    poFind<QComboBox>(oWindow, "ConversionType")->setCurrentIndex(iType);
    poFind<QComboBox>(oWindow, "ScreenMode")->setCurrentIndex(iScreen);
    poFind<QComboBox>(oWindow, "PaletteType")->setCurrentIndex(iPaletteType);
    poFind<QCheckBox>(oWindow, "InterlacedMode")->setChecked(bInterlaced);
    poFind<QCheckBox>(oWindow, "Screen10Palette")->setChecked(bScreen10Palette);
    // Slot 2 selected, so that the G slider edits a palette entry.
    WindowProbe::oSettings(oWindow).m_iSelectedColor = 2;
}

// Makes exactly one change per call; the TO_ cases only move the ConversionType index (2 SR, 0
// PNG, 3 SC, 4 SPR, 5 RAW, 6 QAV), so the screen, palette and interlacing set by vSetUp stay as
// they were.
void vApply(Window &oWindow, Change eChange)
{
    QComboBox *pType = poFind<QComboBox>(oWindow, "ConversionType");
    switch (eChange)
    {
    case TO_SR: pType->setCurrentIndex(2); break;
    case TO_PNG: pType->setCurrentIndex(0); break;
    case TO_SC: pType->setCurrentIndex(3); break;
    case TO_SPR: pType->setCurrentIndex(4); break;
    case TO_RAW: pType->setCurrentIndex(5); break;
    case TO_QAV: pType->setCurrentIndex(6); break;
    case SELECT_SLOT_4: emit poFind<ColorButton>(oWindow, "color4")->vClicked(4); break;
    case PALETTE_GREEN:
    {
        QSlider *pGreen = poFind<QSlider>(oWindow, "G");
        // Flipping between 0 and 1 always gives a value different from the current one; setting a
        // QSlider to the value it already holds emits no valueChanged, and the change would never
        // reach the window.
        pGreen->setValue(pGreen->value() == 0 ? 1 : 0);
        break;
    }
    case DISPLAY_FILTER: poFind<QComboBox>(oWindow, "DisplayFilter")->setCurrentIndex(1); break;
    // The command line check in severalChangesGiveOneConversion shows that 300 reads as "-ed0.3",
    // so 500 stands for a factor of 0.5.
    case DIFFUSION_FACTOR: poFind<QSlider>(oWindow, "ErrorDiffusionFactor")->setValue(500); break;
    case FIT_MODE: poFind<QComboBox>(oWindow, "FitMode")->setCurrentIndex(2); break;
    // toggle inverts whatever vSetUp chose, so the same case turns the Screen 10 palette on or off
    // depending on the row.
    case SCREEN_10_PALETTE: poFind<QCheckBox>(oWindow, "Screen10Palette")->toggle(); break;
    }
}

// uiGetPixel packs red in the low byte, green in the next and blue in the third; anything above is
// dropped, so 0xAA332211 gives qRgb(0x11, 0x22, 0x33) with an opaque alpha.
QRgb uPixelOf(const Image &oImage, int iX, int iY)
{
    const uint32_t u = oImage.uiGetPixel(iX, iY);
    return qRgb(u & 255, (u >> 8) & 255, (u >> 16) & 255);
}

// A picture of the given texel size whose every byte tells its pixel and channel.
Image *poMakeTexels(int iWidth, int iHeight, int iTexelSize)
{
    Image *pImage = new Image(iWidth, iHeight, iTexelSize, 2, 1.0);
    // The count is widened to size_t before the multiplication, so a large picture cannot overflow
    // int; it assumes tightly packed rows with no padding.
    const size_t uBytes = static_cast<size_t>(iWidth) * iHeight * iTexelSize;
    for (size_t i = 0; i < uBytes; i++)
        pImage->m_pPixels[i] = static_cast<unsigned char>(i * 37 + 11);
    return pImage;
}

} // namespace

// Every private slot is one test function; init runs before each of them, and data functions feed
// their rows to the function of the same name.
class TestPreview : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void changeConvertsAgain_data();
    void changeConvertsAgain();
    void noPictureNoHourglass();
    void severalChangesGiveOneConversion();
    void grabbedPreviewWhilePendingAndAfter();
    void smallPictureTouchesTwoEdges();
    void pngKeepsTheReadOuts();
    void commandLineAndReadOuts();
    void imageFromQImage_data();
    void imageFromQImage();
    void qimageFromImageEveryTexelSize_data();
    void qimageFromImageEveryTexelSize();
    void convertedPictureOfAnyTexelSizeIsShown();
};

void TestPreview::init()
{
    // Clearing the store before every test function keeps one test's control choices from reaching
    // the window the next test opens.
    vClearSettingsStore();
}

void TestPreview::changeConvertsAgain_data()
{
    QTest::addColumn<int>("iType");
    QTest::addColumn<int>("iScreen");
    QTest::addColumn<int>("iPaletteType");
    QTest::addColumn<bool>("bInterlaced");
    QTest::addColumn<bool>("bScreen10Palette");
    QTest::addColumn<int>("iChange");
    QTest::addColumn<bool>("bConverts");

    // ConversionType 0 PNG, 2 SR, 3 SC, 4 SPR, 5 RAW, 6 QAV; ScreenMode 2 Screen 5, 5 Screen 8, 6 Screen 10;
    // PaletteType 0 Auto, 1 Custom.
    QTest::newRow("SC to SR") << 3 << 2 << 0 << false << false << int(TO_SR) << false;
    QTest::newRow("SC to SR, interlaced") << 3 << 2 << 0 << true << false << int(TO_SR) << false;
    QTest::newRow("SC to QAV, interlaced") << 3 << 2 << 0 << true << false << int(TO_QAV) << false;
    QTest::newRow("SC to SPR") << 3 << 2 << 0 << false << false << int(TO_SPR) << false;
    // Only this row is checked for size at the end: the SPR preview has half the lines of the
    // interlaced SC one.
    QTest::newRow("SC to SPR, interlaced: twice the lines") << 3 << 2 << 0 << true << false << int(TO_SPR) << true;
    QTest::newRow("SPR to SC, interlaced") << 4 << 2 << 0 << true << false << int(TO_SC) << true;
    QTest::newRow("SPR to RAW, interlaced") << 4 << 2 << 0 << true << false << int(TO_RAW) << false;
    QTest::newRow("SC to PNG") << 3 << 2 << 0 << false << false << int(TO_PNG) << true;
    QTest::newRow("PNG to SC") << 0 << 2 << 0 << false << false << int(TO_SC) << true;
    QTest::newRow("select a slot") << 3 << 2 << 1 << false << false << int(SELECT_SLOT_4) << false;
    // With SC on Screen 5 a palette edit converts again whether the palette type is Auto or
    // Custom, unlike SPR, where Auto ignores it.
    QTest::newRow("palette edit, SC Screen 5 Auto") << 3 << 2 << 0 << false << false << int(PALETTE_GREEN) << true;
    QTest::newRow("palette edit, SC Screen 5 Custom") << 3 << 2 << 1 << false << false << int(PALETTE_GREEN) << true;
    // Screen 8 stores no palette, so moving a palette slider there has nothing to change in the
    // output.
    QTest::newRow("palette edit, SC Screen 8") << 3 << 5 << 1 << false << false << int(PALETTE_GREEN) << false;
    QTest::newRow("palette edit, PNG") << 0 << 2 << 1 << false << false << int(PALETTE_GREEN) << false;
    QTest::newRow("palette edit, SPR Screen 5 Custom") << 4 << 2 << 1 << false << false << int(PALETTE_GREEN) << true;
    QTest::newRow("palette edit, RES Screen 5 Custom") << 7 << 2 << 1 << false << false << int(PALETTE_GREEN) << true;
    QTest::newRow("palette edit, SPR Screen 5 Auto") << 4 << 2 << 0 << false << false << int(PALETTE_GREEN) << false;
    // On Screen 10, SPR takes palette edits into account only when the Screen 10 palette box is
    // checked, as the next row shows.
    QTest::newRow("palette edit, SPR Screen 10 Custom") << 4 << 6 << 1 << false << false << int(PALETTE_GREEN) << false;
    QTest::newRow("palette edit, SPR Screen 10 Custom with its palette")
        << 4 << 6 << 1 << false << true << int(PALETTE_GREEN) << true;
    QTest::newRow("Screen 10 palette on") << 4 << 6 << 1 << false << false << int(SCREEN_10_PALETTE) << true;
    QTest::newRow("display filter") << 3 << 2 << 0 << false << false << int(DISPLAY_FILTER) << true;
    // The display filter converts again even for PNG, where palette edits do not.
    QTest::newRow("display filter, PNG") << 0 << 2 << 0 << false << false << int(DISPLAY_FILTER) << true;
    QTest::newRow("error diffusion factor") << 3 << 2 << 0 << false << false << int(DIFFUSION_FACTOR) << true;
    QTest::newRow("fit mode") << 3 << 2 << 0 << false << false << int(FIT_MODE) << true;
}

void TestPreview::changeConvertsAgain()
{
    QFETCH(int, iType);
    QFETCH(int, iScreen);
    QFETCH(int, iPaletteType);
    QFETCH(bool, bInterlaced);
    QFETCH(bool, bScreen10Palette);
    QFETCH(int, iChange);
    QFETCH(bool, bConverts);

    auto pWindow = poOpenWindow();
    Window &oWindow = *pWindow;
    vSetUp(oWindow, iType, iScreen, iPaletteType, bInterlaced, bScreen10Palette);
    // The controls are set up before the picture arrives, so the load below produces the only
    // conversion before the baseline count.
    oWindow.repaint();   // no picture yet: the controls follow, nothing is scheduled
    WindowProbe::vLoad(oWindow, poMakePicture(33, 21));
    vSettle(oWindow);
    const int iBefore = WindowProbe::iConversions(oWindow);
    // The size before the change is kept for the interlaced SPR row, whose preview must come out
    // at half its height.
    const QSize oSizeBefore(WindowProbe::pConverted(oWindow)->m_iWidth, WindowProbe::pConverted(oWindow)->m_iHeight);

    vApply(oWindow, static_cast<Change>(iChange));
    oWindow.repaint();
    // Read right after the repaint and before the debounce timer can fire: the pending flag and
    // the running timer must both match whether the change converts.
    QCOMPARE(WindowProbe::bPending(oWindow), bConverts);
    QCOMPARE(WindowProbe::bTimerActive(oWindow), bConverts);
    vSettle(oWindow);
    // Exactly one conversion for a change that converts, none for one that does not; vSettle
    // returns once nothing is pending.
    QCOMPARE(WindowProbe::iConversions(oWindow), iBefore + (bConverts ? 1 : 0));

    // What converts nothing must have nothing to show: the preview is what a conversion now gives.
    Image *pFresh = nullptr;
    const ConversionSettings &oSettings = WindowProbe::oSettings(oWindow);
    // ConversionType 0 goes through the PNG writer, every other type through the QAV one; with a
    // null output both only build the converted picture.
    if (oSettings.m_iConversionType == 0)
        oWriteImageToPNGFile(WindowProbe::pSource(oWindow), &oSettings, nullptr, &pFresh);
    else
        oWriteImageToQAVFile(WindowProbe::pSource(oWindow), &oSettings, nullptr, &pFresh, nullptr, 0);
    QVERIFY(pFresh);
    const Image *pShown = WindowProbe::pConverted(oWindow);
    QCOMPARE(QSize(pShown->m_iWidth, pShown->m_iHeight), QSize(pFresh->m_iWidth, pFresh->m_iHeight));
    QCOMPARE(pShown->m_iTexelSize, pFresh->m_iTexelSize);
    // Compares width × height × texel size bytes, which assumes both pictures store their pixels
    // without row padding.
    const bool bSamePixels = std::memcmp(pShown->m_pPixels, pFresh->m_pPixels,
                                         size_t(pFresh->m_iWidth) * pFresh->m_iHeight * pFresh->m_iTexelSize) == 0;
    // Freed before QVERIFY, since a failing QVERIFY returns from the function and would leak the
    // fresh picture.
    delete pFresh;
    QVERIFY(bSamePixels);
    if (QTest::currentDataTag() == QByteArray("SC to SPR, interlaced: twice the lines"))
        QCOMPARE(QSize(pShown->m_iWidth, pShown->m_iHeight * 2), oSizeBefore);
}

void TestPreview::noPictureNoHourglass()
{
    auto pWindow = poOpenWindow();
    poFind<QComboBox>(*pWindow, "ScreenMode")->setCurrentIndex(2);
    pWindow->repaint();
    // With no picture, changing the screen neither schedules a conversion nor starts the timer.
    QVERIFY(!WindowProbe::bPending(*pWindow));
    QVERIFY(!WindowProbe::bTimerActive(*pWindow));
    // The controls followed all the same.
    QVERIFY(!poFind<QWidget>(*pWindow, "ScreenMode")->isEnabled());
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(3);
    pWindow->repaint();
    QVERIFY(poFind<QWidget>(*pWindow, "ScreenMode")->isEnabled());
    QVERIFY(!WindowProbe::bPending(*pWindow));

    // The grabbed 1024 × 768 render area must be pixel for pixel the default picture from the
    // resources, so no hourglass is drawn over it.
    const QImage oShown = pWindow->grab(QRect(0, 0, 1024, 768)).toImage().convertToFormat(QImage::Format_RGB888);
    const QImage oDefault = QImage(":/DefaultImage.png").convertToFormat(QImage::Format_RGB888);
    QCOMPARE(oShown, oDefault);
}

void TestPreview::severalChangesGiveOneConversion()
{
    auto pWindow = poOpenWindow();
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(3);
    WindowProbe::vLoad(*pWindow, poMakePicture(20, 10));
    vSettle(*pWindow);
    const int iBefore = WindowProbe::iConversions(*pWindow);

    QSlider *pFactor = poFind<QSlider>(*pWindow, "ErrorDiffusionFactor");
    // Each new value comes 50 ms after the last, and no conversion may have run in between, so
    // every change pushes the pending conversion back.
    for (int iValue : {100, 200, 300})
    {
        pFactor->setValue(iValue);
        pWindow->repaint();
        QVERIFY(WindowProbe::bPending(*pWindow));
        QTest::qWait(50);
        QCOMPARE(WindowProbe::iConversions(*pWindow), iBefore);
    }
    // After the last change exactly one conversion follows within 5 s; the 400 ms wait afterwards
    // shows that no second one comes.
    QTRY_COMPARE_WITH_TIMEOUT(WindowProbe::iConversions(*pWindow), iBefore + 1, 5000);
    QVERIFY(!WindowProbe::bPending(*pWindow));
    QTest::qWait(400);
    QCOMPARE(WindowProbe::iConversions(*pWindow), iBefore + 1);
    // The one conversion used the last value: 300 on the slider reads as 0.3.
    QVERIFY(poFind<QLineEdit>(*pWindow, "CommandLine")->text().contains(" -ed0.3 "));
}

void TestPreview::grabbedPreviewWhilePendingAndAfter()
{
    auto pWindow = poOpenWindow();
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(3);
    WindowProbe::vLoad(*pWindow, poMakePicture(64, 48));
    vSettle(*pWindow);

    poFind<QComboBox>(*pWindow, "ScreenMode")->setCurrentIndex(2);
    pWindow->repaint();
    QVERIFY(WindowProbe::bPending(*pWindow));
    const QImage oHourglass = QImage(":/HourGlass.png").convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(oHourglass.size(), QSize(310, 232));
    // The hourglass is centred: (1024 - 310) / 2 = 357 and (768 - 232) / 2 = 268.
    const QPoint oCorner(357, 268);
    const QImage oPending = pWindow->grab(QRect(0, 0, 1024, 768)).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage oOldPreview = WindowProbe::pPreview(*pWindow)->convertToFormat(QImage::Format_RGB32);
    int iOpaque = 0;
    for (int y = 0; y < oHourglass.height(); y++)
        for (int x = 0; x < oHourglass.width(); x++)
        {
            const QRgb u = oHourglass.pixel(x, y);
            // Only fully opaque hourglass pixels are compared, as the others are blended with the
            // old preview underneath.
            if (qAlpha(u) == 255)
            {
                QCOMPARE(oPending.pixel(oCorner + QPoint(x, y)), u | 0xff000000u);
                iOpaque++;
            }
        }
    // Requiring more than half the pixels to be opaque keeps the comparison from passing with
    // almost nothing checked.
    QVERIFY(iOpaque > 310 * 232 / 2);
    // Around the hourglass the old preview stays.
    QCOMPARE(oPending.pixel(10, 10), oOldPreview.pixel(10, 10));
    QCOMPARE(oPending.pixel(1000, 700), oOldPreview.pixel(1000, 700));

    vSettle(*pWindow);
    const QImage oAfter = pWindow->grab(QRect(0, 0, 1024, 768)).toImage().convertToFormat(QImage::Format_RGB32);
    // Once settled the grab is the new preview alone, with the hourglass gone.
    QCOMPARE(oAfter, WindowProbe::pPreview(*pWindow)->convertToFormat(QImage::Format_RGB32));
    QVERIFY(oAfter != oPending);
}

void TestPreview::smallPictureTouchesTwoEdges()
{
    auto pWindow = poOpenWindow();
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(0);
    poFind<QComboBox>(*pWindow, "DisplayFilter")->setCurrentIndex(1);   // nearest: the colours stay
    pWindow->repaint();
    // PNG at the original size: a picture of 20 x 30 is shown 512 x 768, centred.
    Image *pSource = poMakePicture(20, 30);
    WindowProbe::vLoad(*pWindow, pSource);
    const Image *pConverted = WindowProbe::pConverted(*pWindow);
    QCOMPARE(QSize(pConverted->m_iWidth, pConverted->m_iHeight), QSize(20, 30));
    const QImage *pPreview = WindowProbe::pPreview(*pWindow);
    QVERIFY(pPreview);
    QCOMPARE(pPreview->size(), QSize(1024, 768));
    QCOMPARE(pPreview->format(), QImage::Format_RGB888);
    // Checkerboard around it (white where x + y is even), the picture's corners at the edges.
    QCOMPARE(pPreview->pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(pPreview->pixel(1, 0), qRgb(0, 0, 0));
    QCOMPARE(pPreview->pixel(1023, 767), qRgb(255, 255, 255));
    // Column 255 at row 0 is the last checker square before the picture; 255 + 0 is odd, so black.
    QCOMPARE(pPreview->pixel(255, 0), qRgb(0, 0, 0));
    QCOMPARE(pPreview->pixel(256, 0), uPixelOf(*pConverted, 0, 0));
    QCOMPARE(pPreview->pixel(767, 767), uPixelOf(*pConverted, 19, 29));
    // 768 + 767 is odd, so black, and 769 + 767 is even, so white: the checkerboard resumes right
    // after the picture.
    QCOMPARE(pPreview->pixel(768, 767), qRgb(0, 0, 0));
    QCOMPARE(pPreview->pixel(769, 767), qRgb(255, 255, 255));
}

void TestPreview::pngKeepsTheReadOuts()
{
    auto pWindow = poOpenWindow();
    WindowProbe::vLoad(*pWindow, poMakePicture(20, 10));   // PNG, the default
    for (const char *pcName : {"AverageErrorR", "AverageErrorG", "AverageErrorB", "AverageErrorRGB"})
        QCOMPARE(poFind<QLabel>(*pWindow, pcName)->text(), QString("0.000"));
    // An SC conversion gives a non-zero error; switching back to PNG keeps these read-outs instead
    // of resetting them to 0.000.
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(3);
    vSettle(*pWindow);
    const QString oTotal = poFind<QLabel>(*pWindow, "AverageErrorRGB")->text();
    QVERIFY(oTotal != "0.000");
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(0);
    vSettle(*pWindow);
    QCOMPARE(poFind<QLabel>(*pWindow, "AverageErrorRGB")->text(), oTotal);
}

void TestPreview::commandLineAndReadOuts()
{
    auto pWindow = poOpenWindow();
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(3);
    poFind<QComboBox>(*pWindow, "ScreenMode")->setCurrentIndex(2);
    vSettle(*pWindow);
    // Without a picture the command line is still written when the road runs.
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "vDoUpdatePreviewImage"));
    QCOMPARE(poFind<QLineEdit>(*pWindow, "CommandLine")->text(), QString("zuv <input_file> -ct3 -sm2 -of<output_file>"));
    QVERIFY(!WindowProbe::pConverted(*pWindow));
    QVERIFY(!WindowProbe::pPreview(*pWindow));

    // A flat grey picture: every channel's error worked out from the nearest MSX level.
    Image *pGrey = new Image(16, 8, 3, 2, 1.0);
    std::memset(pGrey->m_pPixels, 100, 16 * 8 * 3);
    poFind<QComboBox>(*pWindow, "DitheringMode")->setCurrentIndex(0);
    poFind<QComboBox>(*pWindow, "FitMode")->setCurrentIndex(2);   // Crop: the grey covers the screen
    poFind<QComboBox>(*pWindow, "ScreenMode")->setCurrentIndex(5);   // Screen 8: 109 for red and green, 73 for blue
    vSettle(*pWindow);
    WindowProbe::vLoad(*pWindow, pGrey);
    // Every pixel of the flat grey converts to the same levels, so each average is the per-pixel
    // error: 109 - 100 = 9 for red and green, 100 - 73 = 27 for blue.
    QCOMPARE(poFind<QLabel>(*pWindow, "AverageErrorR")->text(), QString("9.000"));
    QCOMPARE(poFind<QLabel>(*pWindow, "AverageErrorG")->text(), QString("9.000"));
    QCOMPARE(poFind<QLabel>(*pWindow, "AverageErrorB")->text(), QString("27.000"));
    // The RGB read-out is the sum of the three channel errors: 9 + 9 + 27 = 45.
    QCOMPARE(poFind<QLabel>(*pWindow, "AverageErrorRGB")->text(), QString("45.000"));
}

void TestPreview::imageFromQImage_data()
{
    QTest::addColumn<int>("iFormat");
    QTest::newRow("RGB888") << int(QImage::Format_RGB888);
    QTest::newRow("RGB32") << int(QImage::Format_RGB32);
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
    QTest::newRow("RGBA8888") << int(QImage::Format_RGBA8888);
    QTest::newRow("Grayscale8") << int(QImage::Format_Grayscale8);
    QTest::newRow("Indexed8") << int(QImage::Format_Indexed8);
}

void TestPreview::imageFromQImage()
{
    QFETCH(int, iFormat);
    // Odd width: RGB888 rows of 15 bytes are padded to 16 in a QImage.
    QImage oSource(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            oSource.setPixel(x, y, qRgba(40 * x + 10, 90 * y + 5, 17 * (x + y), x == 0 ? 0 : 200));
    // The one opaque pure red pixel must survive every colour format; only Grayscale8 and Indexed8
    // may change it, which the check below allows for.
    oSource.setPixel(0, 0, qRgba(255, 0, 0, 255));
    const QImage oImage = oSource.convertToFormat(static_cast<QImage::Format>(iFormat));
    QVERIFY(!oImage.isNull());

    // The conversion returns a new Image that the caller owns; unique_ptr frees it on every exit,
    // failed checks included.
    std::unique_ptr<Image> pImage(Window::poImageFromQImage(oImage));
    QVERIFY(pImage);
    QCOMPARE(pImage->m_iWidth, 5);
    QCOMPARE(pImage->m_iHeight, 3);
    // Every source format, grey and indexed among them, comes out with three bytes per pixel.
    QCOMPARE(pImage->m_iTexelSize, 3);
    QCOMPARE(pImage->m_dPixelAspectRatio, 1.0);
    // Qt's conversion to RGB888 decides the colour of each pixel, the rows must stand upright.
    const QImage oExpected = oImage.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            QCOMPARE(uPixelOf(*pImage, x, y), oExpected.pixel(x, y));
    // Bottom-up storage: the first stored row is the picture's bottom row.
    QCOMPARE(int(pImage->m_pPixels[0]), qRed(oExpected.pixel(0, 2)));
    if (iFormat != QImage::Format_Grayscale8 && iFormat != QImage::Format_Indexed8)
        QCOMPARE(uPixelOf(*pImage, 0, 0), qRgb(255, 0, 0));

    std::unique_ptr<QImage> pBack(Window::poQImageFromImage(*pImage));
    // Converting back must give exactly the RGB888 reference, padding bytes aside, as QImage
    // comparison looks at pixels.
    QCOMPARE(*pBack, oExpected);
    // A null QImage gives no Image at all.
    QVERIFY(!Window::poImageFromQImage(QImage()));
}

void TestPreview::qimageFromImageEveryTexelSize_data()
{
    QTest::addColumn<int>("iTexelSize");
    QTest::addColumn<int>("iWidth");
    // Texel sizes 1 to 4 times widths 1, 3 and 7 give twelve rows; the odd widths make rows whose
    // byte count is rarely a multiple of 4.
    for (int iTexel = 1; iTexel <= 4; iTexel++)
        for (int iWidth : {1, 3, 7})
            QTest::newRow(qPrintable(QString("texel %1, width %2").arg(iTexel).arg(iWidth))) << iTexel << iWidth;
}

void TestPreview::qimageFromImageEveryTexelSize()
{
    QFETCH(int, iTexelSize);
    QFETCH(int, iWidth);
    std::unique_ptr<Image> pImage(poMakeTexels(iWidth, 3, iTexelSize));
    std::unique_ptr<QImage> pQImage(Window::poQImageFromImage(*pImage));
    QCOMPARE(pQImage->format(), QImage::Format_RGB888);
    QCOMPARE(pQImage->size(), QSize(iWidth, 3));
    // The engine's own reading of each pixel is the reference (alpha aside).
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < iWidth; x++)
            QCOMPARE(pQImage->pixel(x, y), uPixelOf(*pImage, x, y));
    // An Image built from an aspect ratio alone holds no pixels, and its QImage is null rather
    // than an empty picture.
    std::unique_ptr<QImage> pEmpty(Window::poQImageFromImage(Image(1.0)));
    QVERIFY(pEmpty->isNull());
}

void TestPreview::convertedPictureOfAnyTexelSizeIsShown()
{
    // PNG output with a zero custom size leaves the converted picture at the source's texel size.
    auto pWindow = poOpenWindow();
    ConversionSettings &oSettings = WindowProbe::oSettings(*pWindow);
    // Output size type 0 with a width of 0 keeps the PNG conversion from resizing the source, and
    // with it its texel size.
    oSettings.m_iOutputSizeType = 0;
    oSettings.m_iOutputWidth = 0;
    WindowProbe::vLoad(*pWindow, poMakeTexels(7, 5, 2));
    const Image *pConverted = WindowProbe::pConverted(*pWindow);
    QVERIFY(pConverted);
    QCOMPARE(pConverted->m_iTexelSize, 2);
    QVERIFY(WindowProbe::pPreview(*pWindow));
    // Whatever the texel size of the converted picture, the preview still fills the whole 1024 ×
    // 768 render area.
    QCOMPARE(WindowProbe::pPreview(*pWindow)->size(), QSize(1024, 768));
}

ZUVUI_TEST_MAIN(TestPreview)
#include "tst_preview.moc"
