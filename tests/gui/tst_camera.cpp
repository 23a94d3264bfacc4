// The camera path: without a camera nothing starts, and what frames do to the source picture.

#include <QCameraDevice>
#include <QClipboard>
#include <QComboBox>
#include <QMediaDevices>
#include <QPushButton>

#include "windowprobe.h"

using namespace probe;

namespace
{

// Red is x mod 256, green y mod 256 and blue 100 per 256 columns, so in a 640-wide frame every
// column has its own colour and mirroring can be checked.
QImage oFrame(int iWidth, int iHeight)
{
    QImage oImage(iWidth, iHeight, QImage::Format_RGB32);
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
            oImage.setPixel(x, y, qRgb(x & 255, y & 255, (x >> 8) * 100));
    return oImage;
}

// Unpacks the source's pixel with red in the low byte, then green, then blue, into a QRgb
// comparable with QImage::pixel.
QRgb uPixelOf(const Image &oImage, int iX, int iY)
{
    const uint32_t u = oImage.uiGetPixel(iX, iY);
    return qRgb(u & 255, (u >> 8) & 255, (u >> 16) & 255);
}

} // namespace

class TestCamera : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void noCameraNoCameraMode();
    void frameInCameraMode();
    void frameAfterCameraMode();
    void changesConvertAtOnceInCameraMode();
};

// Each test starts from an empty settings store, so settings saved by one test do not reach the
// next.
void TestCamera::init()
{
    vClearSettingsStore();
}

void TestCamera::noCameraNoCameraMode()
{
    // The no-camera path can only be observed on a machine without a camera.
    if (!QMediaDevices::videoInputs().isEmpty())
        QSKIP("this machine has a camera");
    auto pWindow = poOpenWindow();
    WindowProbe::vLoad(*pWindow, poMakePicture(9, 9));
    QGuiApplication::clipboard()->setImage(oFrame(4, 4));
    // Read once: Paste is expected to be enabled exactly when the clipboard holds a picture.
    const bool bClipboard = !QGuiApplication::clipboard()->image().isNull();
    pWindow->repaint();
    QPushButton *pButton = poFind<QPushButton>(*pWindow, "CaptureFromCamera");
    // Two attempts show that a failed attempt leaves nothing behind that changes the next one.
    for (int i = 0; i < 2; i++)
    {
        // The warning is expected on each attempt; QTest fails the test if it is not emitted.
        QTest::ignoreMessage(QtWarningMsg, "No camera found.");
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "CaptureFromCamera"));
        pWindow->repaint();
        QVERIFY(!WindowProbe::bCameraMode(*pWindow));
        QVERIFY(!WindowProbe::bHasCameraObjects(*pWindow));
        QCOMPARE(pButton->text(), QString("Capture from camera..."));
        // Nothing is left disabled.
        for (const char *pcName : {"SaveImage", "Copy", "LoadPalette", "SavePalette"})
            QVERIFY2(poFind<QWidget>(*pWindow, pcName)->isEnabled(), pcName);
        QCOMPARE(poFind<QWidget>(*pWindow, "Paste")->isEnabled(), bClipboard);
        std::unique_ptr<QMimeData> pData(poUrls({QUrl::fromLocalFile("/tmp/x.png")}));
        QVERIFY(WindowProbe::bDragEnter(*pWindow, *pData));
    }
    QVERIFY(pButton->isHidden());
    QGuiApplication::clipboard()->clear();
}

void TestCamera::frameInCameraMode()
{
    auto pWindow = poOpenWindow();
    WindowProbe::vSetCameraMode(*pWindow, true);
    const QImage oImage = oFrame(640, 480);
    // Delivers a frame the way a capture would, through the slot, with a request id.
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "imageCaptured", Q_ARG(int, 1), Q_ARG(QImage, oImage)));
    const Image *pSource = WindowProbe::pSource(*pWindow);
    QVERIFY(pSource);
    QCOMPARE(pSource->m_iWidth, 640);
    QCOMPARE(pSource->m_iHeight, 480);
    QCOMPARE(pSource->m_iTexelSize, 3);
    // Mirrored: the left column is the frame's right column, top stays top.
    for (int y : {0, 1, 479})
    {
        QCOMPARE(uPixelOf(*pSource, 0, y), oImage.pixel(639, y));
        QCOMPARE(uPixelOf(*pSource, 639, y), oImage.pixel(0, y));
    }
    // A captured picture gets this save name and no file name.
    QCOMPARE(WindowProbe::oSaveName(*pWindow), QString("CapturedImage"));
    QCOMPARE(QByteArray(WindowProbe::oSettings(*pWindow).m_acFileName), QByteArray());
    // The captured frame has been converted exactly once at this point.
    QCOMPARE(WindowProbe::iConversions(*pWindow), 1);
    QVERIFY(WindowProbe::pPreview(*pWindow));

    // An empty frame changes no picture, but the preview is refreshed all the same.
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "imageCaptured", Q_ARG(int, 2), Q_ARG(QImage, QImage())));
    QCOMPARE(WindowProbe::pSource(*pWindow), pSource);
    QCOMPARE(WindowProbe::iConversions(*pWindow), 2);
    WindowProbe::vSetCameraMode(*pWindow, false);
}

void TestCamera::frameAfterCameraMode()
{
    auto pWindow = poOpenWindow();
    WindowProbe::vLoad(*pWindow, poMakePicture(7, 5));
    const Image *pSource = WindowProbe::pSource(*pWindow);
    const int iConversions = WindowProbe::iConversions(*pWindow);
    // Outside camera mode the frame leaves the loaded picture and its empty save name alone, yet
    // one more conversion still runs.
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "imageCaptured", Q_ARG(int, 3), Q_ARG(QImage, oFrame(32, 16))));
    QCOMPARE(WindowProbe::pSource(*pWindow), pSource);
    QCOMPARE(WindowProbe::pSource(*pWindow)->m_iWidth, 7);
    QCOMPARE(WindowProbe::iConversions(*pWindow), iConversions + 1);
    QVERIFY(WindowProbe::oSaveName(*pWindow).isEmpty());
}

void TestCamera::changesConvertAtOnceInCameraMode()
{
    auto pWindow = poOpenWindow();
    WindowProbe::vLoad(*pWindow, poMakePicture(7, 5));
    WindowProbe::vSetCameraMode(*pWindow, true);
    const int iConversions = WindowProbe::iConversions(*pWindow);
    // In camera mode a setting change converts at once, leaving nothing pending and no timer
    // running.
    poFind<QComboBox>(*pWindow, "FitMode")->setCurrentIndex(3);
    pWindow->repaint();
    QCOMPARE(WindowProbe::iConversions(*pWindow), iConversions + 1);
    QVERIFY(!WindowProbe::bPending(*pWindow));
    QVERIFY(!WindowProbe::bTimerActive(*pWindow));
    WindowProbe::vSetCameraMode(*pWindow, false);
}

// Builds main with an isolated settings store and the offscreen platform unless one is set.
ZUVUI_TEST_MAIN(TestCamera)
#include "tst_camera.moc"
