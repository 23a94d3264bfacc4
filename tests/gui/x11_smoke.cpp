// ZUVui on a real X server (run by x11smoke.sh): the clipboard shared with another X client
// (xclip), then a photograph dropped on the window and a screenshot of what the server shows.
// ZUVUI_SMOKE_PHOTO names the photograph, ZUVUI_SMOKE_SHOT where the screenshot goes.

#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "windowprobe.h"

using namespace probe;

namespace
{

QRgb uPixelOf(const Image &oImage, int iX, int iY)
{
    const uint32_t u = oImage.uiGetPixel(iX, iY);
    return qRgb(u & 255, (u >> 8) & 255, (u >> 16) & 255);
}

QImage oTestPicture()
{
    QImage oImage(37, 21, QImage::Format_RGB32);
    for (int y = 0; y < oImage.height(); y++)
        for (int x = 0; x < oImage.width(); x++)
            oImage.setPixel(x, y, qRgb(x * 7, y * 12, (x * y) & 255));
    return oImage;
}

} // namespace

class TestX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pasteFromAnotherClient();
    void copyToAnotherClient();
    void photographOnScreen();

private:
    // xclip in the foreground serves the clipboard until another client takes it or it is ended.
    QProcess *poStartXclip(const QStringList &oArguments, const QByteArray &oInput = QByteArray());
    bool bRunXclip(const QStringList &oArguments, QByteArray &oOutput);

    QTemporaryDir m_oDir;
    std::unique_ptr<Window> m_pWindow;
    QList<QProcess *> m_oServers;
};

void TestX11::initTestCase()
{
    if (QGuiApplication::platformName() != "xcb")
        QSKIP("needs an X server (QT_QPA_PLATFORM=xcb)");
    if (QStandardPaths::findExecutable("xclip").isEmpty())
        QSKIP("needs xclip");
    QVERIFY(m_oDir.isValid());
    // Dressed as the program dresses it, so that the screenshot shows the real thing.
    vDressAsProgram();
    m_pWindow = poOpenWindow();
}

void TestX11::cleanupTestCase()
{
    m_pWindow.reset();
    for (QProcess *pProcess : m_oServers)
    {
        pProcess->terminate();
        if (!pProcess->waitForFinished(5000))
            pProcess->kill();
        pProcess->waitForFinished(5000);
        delete pProcess;
    }
}

QProcess *TestX11::poStartXclip(const QStringList &oArguments, const QByteArray &oInput)
{
    QProcess *pProcess = new QProcess;
    m_oServers.append(pProcess);
    pProcess->start("xclip", QStringList{"-quiet", "-selection", "clipboard"} + oArguments);
    if (!pProcess->waitForStarted(5000))
        return nullptr;
    pProcess->write(oInput);
    pProcess->closeWriteChannel();
    return pProcess;
}

bool TestX11::bRunXclip(const QStringList &oArguments, QByteArray &oOutput)
{
    // The event loop keeps running meanwhile: this process may be the one serving the request.
    QProcess oProcess;
    oProcess.start("xclip", QStringList{"-selection", "clipboard", "-o"} + oArguments);
    if (!oProcess.waitForStarted(5000))
        return false;
    for (int i = 0; i < 1000 && oProcess.state() != QProcess::NotRunning; i++)
        QTest::qWait(10);
    if (oProcess.state() != QProcess::NotRunning)
        return false;
    oOutput = oProcess.readAllStandardOutput();
    return oProcess.exitStatus() == QProcess::NormalExit && oProcess.exitCode() == 0;
}

void TestX11::pasteFromAnotherClient()
{
    Window &oWindow = *m_pWindow;
    QPushButton *pPaste = poFind<QPushButton>(oWindow, "Paste");
    const QImage oPicture = oTestPicture();
    QByteArray oPNG;
    QBuffer oBuffer(&oPNG);
    QVERIFY(oBuffer.open(QIODevice::WriteOnly));
    QVERIFY(oPicture.save(&oBuffer, "PNG"));

    // Another client takes the clipboard with a picture: the window notices and offers Paste.
    QVERIFY(poStartXclip({"-t", "image/png", "-i"}, oPNG));
    QTRY_VERIFY_WITH_TIMEOUT(pPaste->isEnabled(), 10000);
    QTest::mouseClick(pPaste, Qt::LeftButton);
    const Image *pSource = WindowProbe::pSource(oWindow);
    QVERIFY(pSource);
    QCOMPARE(QSize(pSource->m_iWidth, pSource->m_iHeight), oPicture.size());
    for (int y = 0; y < oPicture.height(); y++)
        for (int x = 0; x < oPicture.width(); x++)
            QCOMPARE(uPixelOf(*pSource, x, y), oPicture.pixel(x, y));
    QCOMPARE(WindowProbe::oSaveName(oWindow), QString("PastedImage"));

    // Then text from another client: nothing to paste.
    QVERIFY(poStartXclip({"-i"}, "just words"));
    QTRY_VERIFY_WITH_TIMEOUT(!pPaste->isEnabled(), 10000);
}

void TestX11::copyToAnotherClient()
{
    Window &oWindow = *m_pWindow;
    QVERIFY(WindowProbe::pSource(oWindow));
    poFind<QComboBox>(oWindow, "ConversionType")->setCurrentIndex(3);
    poFind<QComboBox>(oWindow, "ScreenMode")->setCurrentIndex(2);
    vSettle(oWindow);
    QTest::mouseClick(poFind<QPushButton>(oWindow, "Copy"), Qt::LeftButton);

    // Another client reads what the window offers: the conversion at its output size.
    QByteArray oTargets;
    QVERIFY(bRunXclip({"-t", "TARGETS"}, oTargets));
    QVERIFY2(oTargets.contains("image/png"), oTargets.constData());
    QByteArray oPNG;
    QVERIFY(bRunXclip({"-t", "image/png"}, oPNG));
    const QImage oCopied = QImage::fromData(oPNG, "PNG").convertToFormat(QImage::Format_RGB32);
    QCOMPARE(oCopied.size(), QSize(256, 212));
    const Image *pConverted = WindowProbe::pConverted(oWindow);
    for (int y = 0; y < 212; y += 7)
        for (int x = 0; x < 256; x += 5)
            QCOMPARE(oCopied.pixel(x, y), uPixelOf(*pConverted, x, y));
    // The window's own clipboard sees the same: Paste is offered.
    QTRY_VERIFY(poFind<QPushButton>(oWindow, "Paste")->isEnabled());
}

void TestX11::photographOnScreen()
{
    const QString oPhoto = qEnvironmentVariable("ZUVUI_SMOKE_PHOTO");
    const QString oShot = qEnvironmentVariable("ZUVUI_SMOKE_SHOT");
    if (oPhoto.isEmpty() || oShot.isEmpty())
        QSKIP("ZUVUI_SMOKE_PHOTO and ZUVUI_SMOKE_SHOT not set");
    Window &oWindow = *m_pWindow;
    std::unique_ptr<QMimeData> pData(poUrls({QUrl::fromLocalFile(oPhoto)}));
    QVERIFY(WindowProbe::bDragEnter(oWindow, *pData));
    QVERIFY(WindowProbe::bDrop(oWindow, *pData));
    QCOMPARE(WindowProbe::oSaveName(oWindow), QFileInfo(oPhoto).absolutePath() + "/" + QFileInfo(oPhoto).completeBaseName());
    vSettle(oWindow);
    oWindow.activateWindow();
    oWindow.raise();
    QTest::qWait(300);
    QCoreApplication::processEvents();

    // What the X server shows, from the window's corner.
    const QPoint oCorner = oWindow.mapToGlobal(QPoint(0, 0));
    const QPixmap oScreen = oWindow.screen()->grabWindow(0, oCorner.x(), oCorner.y(), oWindow.width(), oWindow.height());
    QVERIFY(!oScreen.isNull());
    QVERIFY(oScreen.save(oShot, "PNG"));
    const QImage oShown = oScreen.toImage().convertToFormat(QImage::Format_RGB32);
    const QImage oPreview = WindowProbe::pPreview(oWindow)->convertToFormat(QImage::Format_RGB32);
    QCOMPARE(oShown.copy(0, 0, 1024, 768), oPreview);
}

ZUVUI_TEST_MAIN(TestX11)
#include "x11_smoke.moc"
