// Pictures in and out: dropped files, the clipboard, the keys, and the decoder's pixels.

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

#include "retrodecoder.h"
#include "windowprobe.h"
#include "zuv/readerwriter.h"

using namespace probe;

namespace
{

// Unpacks the engine's 32-bit pixel with red in the low byte, green next and blue in the third, so
// 0x00302010 gives qRgb(0x10, 0x20, 0x30). Alpha comes out as 255 whatever the high byte holds.
QRgb uPixelOf(const Image &oImage, int iX, int iY)
{
    const uint32_t u = oImage.uiGetPixel(iX, iY);
    return qRgb(u & 255, (u >> 8) & 255, (u >> 16) & 255);
}

// An asymmetric picture of odd width, as the toolkit holds it.
QImage oMakeQImage(int iWidth, int iHeight, int iSeed)
{
    // Red grows with x and green with y, so a mirrored or upside-down read shows up as a mismatch.
    // The & 255 wraps large values: x = 6 gives 300 & 255 = 44 for red.
    QImage oImage(iWidth, iHeight, QImage::Format_RGB32);
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
            oImage.setPixel(x, y, qRgb((x * 50 + iSeed) & 255, (y * 70 + iSeed) & 255, (x * y * 9) & 255));
    return oImage;
}

// Same size and same RGB in every pixel, the engine picture read through the engine.
bool bSamePicture(const Image &oImage, const QImage &oExpected)
{
    // A size mismatch fails at once, so the pixel loop never indexes past either picture.
    if (oImage.m_iWidth != oExpected.width() || oImage.m_iHeight != oExpected.height())
        return false;
    // Forcing the expected alpha to 0xff matches uPixelOf, which always yields opaque qRgb values,
    // so only RGB is compared.
    for (int y = 0; y < oExpected.height(); y++)
        for (int x = 0; x < oExpected.width(); x++)
            if (uPixelOf(oImage, x, y) != (oExpected.pixel(x, y) | 0xff000000u))
                return false;
    return true;
}

QUrl oFileUrl(const QString &oPath)
{
    // Turns a local path into a file URL, the form a drop of files carries.
    return QUrl::fromLocalFile(oPath);
}

void vWriteFile(const QString &oPath, const QByteArray &oContents)
{
    // Any failure to open or to write every byte stops the whole run through qFatal. An empty
    // array passes, because writing zero bytes returns 0, which equals its size.
    QFile oFile(oPath);
    if (!oFile.open(QIODevice::WriteOnly) || oFile.write(oContents) != oContents.size())
        qFatal("cannot write %s", qPrintable(oPath));
}

QImage oClipboardImage()
{
    // Converts to RGB32 so size and pixel checks see one format whatever the platform put on the
    // clipboard. A clipboard without an image gives a null image.
    return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
}

// The shape of the application's cursor now: the busy one while a load or a conversion runs.
Qt::CursorShape eCursorNow()
{
    // With no override cursor set, the application shows the normal arrow, so that case is
    // reported as ArrowCursor.
    const QCursor *pCursor = QGuiApplication::overrideCursor();
    return pCursor ? pCursor->shape() : Qt::ArrowCursor;
}

// Notes the cursor when the window takes the dropped files' names, which it does first thing.
class WatchedUrls : public QMimeData
{
public:
    // Mutable because retrieveData is const. Every data request appends one entry, so a drop that
    // asks for several formats leaves several entries.
    mutable QList<Qt::CursorShape> m_oCursors;

protected:
    // Records the cursor before handing the request to QMimeData, so the data itself is unchanged.
    QVariant retrieveData(const QString &oFormat, QMetaType oType) const override
    {
        m_oCursors << eCursorNow();
        return QMimeData::retrieveData(oFormat, oType);
    }
};

// The load warnings of the window that are on screen.
QList<QMessageBox *> oLoadWarnings(QWidget &oWindow)
{
    // Searches the whole child tree by the object name "LoadFailed". Hidden boxes are left out, so
    // a box that was closed but not yet deleted is not counted.
    QList<QMessageBox *> oBoxes;
    for (QMessageBox *pBox : oWindow.findChildren<QMessageBox *>("LoadFailed"))
        if (pBox->isVisible())
            oBoxes << pBox;
    return oBoxes;
}

} // namespace

// QtTest runs each private slot as a test: initTestCase once, then init and cleanup around every
// test. A slot ending in _data supplies rows for the test of the same name.
class TestLoading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void dropSkipsWhatCannotBeRead();
    void dropTakesTheFirstPicture();
    void dropOfNothingUsableChangesNothing();
    void dropOfAScreenDump();
    void failedDropIsTold();
    void failedDropIsNotTakenForDone();
    void busyWhileLoadingAndConverting();
    void dropConvertsAtOnceAndAgainForTheNewName();
    void dragsRefusedInCameraMode();
    void pasteOfAnRGBAPicture();
    void pasteWithoutAPictureDoesNothing();
    void copyAtTheOutputSize_data();
    void copyAtTheOutputSize();
    void copyOfAPictureOfAnyTexelSize();
    void pasteButtonFollowsTheClipboard();
    void keysCopyAndPaste();
    void lineEditKeepsItsKeys();
    void decodedPixelsStandUpright();
    void decoderLayer();

private:
    // Set once in initTestCase. Every test that needs a working clipboard skips when it is false.
    bool m_bClipboard = false;
    // Holds every file the tests write. QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir m_oDir;
};

void TestLoading::initTestCase()
{
    // Puts a small picture on the clipboard and reads it back. A platform that keeps no clipboard
    // returns a null image, which leaves m_bClipboard false.
    QVERIFY(m_oDir.isValid());
    QGuiApplication::clipboard()->setImage(oMakeQImage(3, 3, 0));
    m_bClipboard = !QGuiApplication::clipboard()->image().isNull();
    // Cleared so the probe picture cannot reach the first test.
    QGuiApplication::clipboard()->clear();
}

void TestLoading::init()
{
    // Each test starts from an empty settings store and an empty clipboard, so no test sees what
    // an earlier one saved or copied.
    vClearSettingsStore();
    QGuiApplication::clipboard()->clear();
}

void TestLoading::cleanup()
{
    QGuiApplication::clipboard()->clear();
}

void TestLoading::dropSkipsWhatCannotBeRead()
{
    // Each bad entry fails for its own reason: a missing file, a directory, a FIFO, a non-file
    // URL, an empty file, non-picture bytes, a text file and an oversized file. The good picture
    // comes last, so the window must get past all of them.
    const QString oDir = m_oDir.path() + "/skips";
    QVERIFY(QDir().mkpath(oDir + "/pics.png"));   // a directory with a picture's name
    const QString oFifo = oDir + "/pipe.png";
    QCOMPARE(mkfifo(QFile::encodeName(oFifo).constData(), 0600), 0);   // reading it would block
    vWriteFile(oDir + "/empty.png", QByteArray());
    vWriteFile(oDir + "/garbage.png", QByteArray("no picture in here"));
    vWriteFile(oDir + "/notes.txt", QByteArray("hello"));
    {
        // A good PNG made longer than the size limit by a sparse tail (no disk space is used):
        // readable, but not read.
        QVERIFY(oMakeQImage(4, 4, 1).save(oDir + "/huge.png", "PNG"));
        QFile oBig(oDir + "/huge.png");
        QVERIFY(oBig.open(QIODevice::ReadWrite));
        // 300 << 20 is 314572800 bytes (300 MiB). The sparse tail keeps the file a valid PNG at
        // its start while making it too large to load.
        QVERIFY(oBig.resize(qint64(300) << 20));
    }
    const QImage oPicture = oMakeQImage(37, 23, 5);
    QVERIFY(oPicture.save(oDir + "/photo.final.png", "PNG"));

    auto pWindow = poOpenWindow();
    // Leaving the readable picture for last shows that a failed entry does not stop the scan.
    std::unique_ptr<QMimeData> pData(poUrls({oFileUrl(oDir + "/missing.png"), oFileUrl(oDir + "/pics.png"), oFileUrl(oFifo),
                                             QUrl("http://example.com/photo.png"), oFileUrl(oDir + "/empty.png"),
                                             oFileUrl(oDir + "/garbage.png"), oFileUrl(oDir + "/notes.txt"),
                                             oFileUrl(oDir + "/huge.png"), oFileUrl(oDir + "/photo.final.png")}));
    QVERIFY(WindowProbe::bDragEnter(*pWindow, *pData));
    QVERIFY(WindowProbe::bDrop(*pWindow, *pData));
    const Image *pSource = WindowProbe::pSource(*pWindow);
    QVERIFY(pSource);
    QVERIFY(bSamePicture(*pSource, oPicture));
    // The name is cut at the last dot for saving and at the first for the command line's field.
    QCOMPARE(WindowProbe::oSaveName(*pWindow), QDir(oDir).absolutePath() + "/photo.final");
    // For "photo.final.png" the save name keeps "photo.final", while the settings field keeps only
    // "photo".
    QCOMPARE(QByteArray(WindowProbe::oSettings(*pWindow).m_acFileName), QByteArray("photo"));
    // The load converts at once, which is what enables the save button.
    QVERIFY(WindowProbe::pConverted(*pWindow));
    QVERIFY(poFind<QPushButton>(*pWindow, "SaveImage")->isEnabled());
}

void TestLoading::dropTakesTheFirstPicture()
{
    const QString oDir = m_oDir.path() + "/first";
    QVERIFY(QDir().mkpath(oDir));
    const QImage oFirst = oMakeQImage(9, 7, 1);
    QVERIFY(oFirst.save(oDir + "/one.png", "PNG"));
    QVERIFY(oMakeQImage(11, 5, 2).save(oDir + "/two.png", "PNG"));
    QVERIFY(oMakeQImage(13, 3, 3).save(oDir + "/three.jpg", "JPEG"));

    auto pWindow = poOpenWindow();
    std::unique_ptr<QMimeData> pData(
        poUrls({oFileUrl(oDir + "/one.png"), oFileUrl(oDir + "/two.png"), oFileUrl(oDir + "/three.jpg")}));
    // All three files are readable, and only the first is taken: the source equals one.png, not
    // two.png or three.jpg.
    QVERIFY(WindowProbe::bDrop(*pWindow, *pData));
    QVERIFY(bSamePicture(*WindowProbe::pSource(*pWindow), oFirst));

    // A JPEG goes to the engine's JPEG reader.
    std::unique_ptr<QMimeData> pJPEG(poUrls({oFileUrl(oDir + "/three.jpg")}));
    QVERIFY(WindowProbe::bDrop(*pWindow, *pJPEG));
    QCOMPARE(WindowProbe::pSource(*pWindow)->m_iWidth, 13);
    QCOMPARE(WindowProbe::pSource(*pWindow)->m_iHeight, 3);
    // The save name drops the ".jpg" extension from three.jpg.
    QCOMPARE(WindowProbe::oSaveName(*pWindow), QDir(oDir).absolutePath() + "/three");
}

void TestLoading::dropOfNothingUsableChangesNothing()
{
    auto pWindow = poOpenWindow();
    const QString oPath = m_oDir.path() + "/kept.png";
    QVERIFY(oMakeQImage(5, 5, 9).save(oPath, "PNG"));
    std::unique_ptr<QMimeData> pGood(poUrls({oFileUrl(oPath)}));
    QVERIFY(WindowProbe::bDrop(*pWindow, *pGood));
    const Image *pBefore = WindowProbe::pSource(*pWindow);
    // Pointer and conversion count are noted so the failing drop can be shown to leave both
    // untouched.
    const int iConversions = WindowProbe::iConversions(*pWindow);

    std::unique_ptr<QMimeData> pBad(poUrls({oFileUrl(m_oDir.path() + "/nothing.png"), QUrl("ftp://x/y.png")}));
    // Neither entry can be loaded, since one file is missing and the other URL is not a local
    // file. The drop reports failure.
    QVERIFY(!WindowProbe::bDrop(*pWindow, *pBad));
    QCOMPARE(WindowProbe::pSource(*pWindow), pBefore);
    QCOMPARE(WindowProbe::iConversions(*pWindow), iConversions);
    QCOMPARE(QByteArray(WindowProbe::oSettings(*pWindow).m_acFileName), QByteArray("kept"));
}

void TestLoading::dropOfAScreenDump()
{
    // An SC5 file with its palette inside, written by the engine, read back through a drop.
    ConversionSettings oSettings;
    // The same type and screen pair as the "SC, Screen 5" row of copyAtTheOutputSize_data, which
    // copies at 256 x 212.
    oSettings.m_iConversionType = 3;
    oSettings.m_iScreenMode = 2;
    std::unique_ptr<Image> pPicture(poMakePicture(40, 30));
    const QByteArray oName = QFile::encodeName(m_oDir.path() + "/dump.sc5");
    bool bWritten = false;
    // The null arguments leave the extra outputs unused. Only bWritten is needed to know the file
    // exists.
    oWriteImageToFile(pPicture.get(), oName.constData(), &oSettings, nullptr, nullptr, &bWritten);
    QVERIFY(bWritten);

    auto pWindow = poOpenWindow();
    std::unique_ptr<QMimeData> pData(poUrls({oFileUrl(m_oDir.path() + "/dump.sc5")}));
    QVERIFY(WindowProbe::bDrop(*pWindow, *pData));
    // The 40 x 30 picture comes back at the full screen size, so the loader reads the dump itself,
    // not the original picture.
    QCOMPARE(WindowProbe::pSource(*pWindow)->m_iWidth, 256);
    QCOMPARE(WindowProbe::pSource(*pWindow)->m_iHeight, 212);
}

void TestLoading::failedDropIsTold()
{
    const QString oDir = QDir(m_oDir.path()).absolutePath() + "/told";
    QVERIFY(QDir().mkpath(oDir + "/folder.png"));
    vWriteFile(oDir + "/empty.png", QByteArray());
    vWriteFile(oDir + "/text.png", QByteArray("no picture in here"));
    QVERIFY(oMakeQImage(20, 10, 3).save(oDir + "/cut.png", "PNG"));
    {
        QFile oCut(oDir + "/cut.png");
        QVERIFY(oCut.open(QIODevice::ReadWrite));
        // Keeps the first half of a valid PNG, so the file is present and not empty but cannot be
        // decoded.
        QVERIFY(oCut.resize(oCut.size() / 2));
    }
    auto pWindow = poOpenWindow();
    std::unique_ptr<QMimeData> pData(poUrls({oFileUrl(oDir + "/gone.png"), oFileUrl(oDir + "/folder.png"),
                                             QUrl("http://example.com/photo.png"), oFileUrl(oDir + "/empty.png"),
                                             oFileUrl(oDir + "/text.png"), oFileUrl(oDir + "/cut.png")}));
    QVERIFY(!WindowProbe::bDrop(*pWindow, *pData));
    QVERIFY(!WindowProbe::pSource(*pWindow));
    // One box for the drop, naming each file with its reason; it does not hold the window up.
    const QList<QMessageBox *> oBoxes = oLoadWarnings(*pWindow);
    QCOMPARE(oBoxes.size(), 1);
    QMessageBox *pBox = oBoxes.first();
    QCOMPARE(pBox->icon(), QMessageBox::Warning);
    QVERIFY(!pBox->isModal());
    const QString oUnread = "It is no picture that ZUVui reads, or it is damaged.";
    // The message is a header, then one block per failed entry in drop order: the path or URL on
    // one line and its reason on the next, with a blank line between blocks. Both undecodable
    // files share the same reason text.
    QCOMPARE(pBox->text(), "No picture was loaded from:\n\n" + oDir + "/gone.png\nThe file does not exist.\n\n" + oDir
                               + "/folder.png\nIt is not a regular file.\n\nhttp://example.com/photo.png\nIt is not a local "
                                 "file.\n\n"
                               + oDir + "/empty.png\nThe file is empty.\n\n" + oDir + "/text.png\n" + oUnread + "\n\n"
                               + oDir + "/cut.png\n" + oUnread);
    // The box is closed and freed so that the later checks on oLoadWarnings count only new boxes.
    QVERIFY(bCloseAndFree(pBox));

    // A drop that loads leaves no box; a later failure keeps the picture and tells.
    std::unique_ptr<QMimeData> pGood(poUrls({oFileUrl(oDir + "/text.png"), oFileUrl(oDir + "/../kept.png")}));
    // kept.png is written only after the mime data was built, but before the drop reads it. The
    // "/../" path resolves to the temporary directory's root.
    QVERIFY(oMakeQImage(5, 4, 1).save(oDir + "/../kept.png", "PNG"));
    QVERIFY(WindowProbe::bDrop(*pWindow, *pGood));
    // text.png failed, but kept.png loaded, so no warning box is raised.
    QVERIFY(oLoadWarnings(*pWindow).isEmpty());
    const Image *pKept = WindowProbe::pSource(*pWindow);
    std::unique_ptr<QMimeData> pBad(poUrls({oFileUrl(oDir + "/empty.png")}));
    QVERIFY(!WindowProbe::bDrop(*pWindow, *pBad));
    QCOMPARE(WindowProbe::pSource(*pWindow), pKept);
    QCOMPARE(oLoadWarnings(*pWindow).size(), 1);
    // The new box lists only this drop's file, not those of the earlier failed drop.
    QCOMPARE(oLoadWarnings(*pWindow).first()->text(), "No picture was loaded from:\n\n" + oDir + "/empty.png\nThe file is empty.");
    QVERIFY(bCloseAndFree(oLoadWarnings(*pWindow).first()));
}

void TestLoading::failedDropIsNotTakenForDone()
{
    const QString oPath = m_oDir.path() + "/done.png";
    QVERIFY(oMakeQImage(6, 6, 2).save(oPath, "PNG"));
    auto pWindow = poOpenWindow();
    // The drop arrives as the drag moves left it, accepted with the copy action.
    bool bAccepted = true;
    std::unique_ptr<QMimeData> pBad(poUrls({oFileUrl(m_oDir.path() + "/none.png")}));
    QCOMPARE(WindowProbe::eDropAction(*pWindow, *pBad, bAccepted), Qt::IgnoreAction);
    QVERIFY(!bAccepted);
    std::unique_ptr<QMimeData> pGood(poUrls({oFileUrl(oPath)}));
    QCOMPARE(WindowProbe::eDropAction(*pWindow, *pGood, bAccepted), Qt::CopyAction);
    QVERIFY(bAccepted);
    // The failed drop raised a warning box. Closing it here keeps it from outliving the window.
    for (QMessageBox *pBox : oLoadWarnings(*pWindow))
        QVERIFY(bCloseAndFree(pBox));
}

void TestLoading::busyWhileLoadingAndConverting()
{
    const QString oPath = m_oDir.path() + "/busy.png";
    QVERIFY(oMakeQImage(40, 30, 6).save(oPath, "PNG"));
    auto pWindow = poOpenWindow();
    vSettle(*pWindow);
    // After vSettle nothing is pending, so no busy cursor is left over from opening the window.
    QCOMPARE(eCursorNow(), Qt::ArrowCursor);
    // A conversion writes the command line first.
    QList<Qt::CursorShape> oWhileConverting;
    // Each change of the command line records the cursor shape at that moment, which shows whether
    // a conversion ran under the busy cursor.
    QObject::connect(poFind<QLineEdit>(*pWindow, "CommandLine"), &QLineEdit::textChanged, pWindow.get(),
                     [&oWhileConverting] { oWhileConverting << eCursorNow(); });

    WatchedUrls oGood;
    oGood.setUrls({oFileUrl(oPath)});
    // The list is cleared after setUrls, so only requests made during the drop are counted.
    oGood.m_oCursors.clear();
    QVERIFY(WindowProbe::bDrop(*pWindow, oGood));
    QVERIFY(!oGood.m_oCursors.isEmpty());
    for (Qt::CursorShape eShape : oGood.m_oCursors)
        QCOMPARE(eShape, Qt::WaitCursor);
    // Exactly one entry means the drop converted once, and under the wait cursor.
    QCOMPARE(oWhileConverting, QList<Qt::CursorShape>{Qt::WaitCursor});
    QCOMPARE(eCursorNow(), Qt::ArrowCursor);

    // A conversion after a change of a setting.
    oWhileConverting.clear();
    // Changing the combo box starts a new conversion. vSettle lets it finish before the check.
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(3);
    vSettle(*pWindow);
    QCOMPARE(oWhileConverting, QList<Qt::CursorShape>{Qt::WaitCursor});
    QCOMPARE(eCursorNow(), Qt::ArrowCursor);

    // A drop that loads nothing gives the cursor back too.
    WatchedUrls oBad;
    oBad.setUrls({oFileUrl(m_oDir.path() + "/no such.png")});
    oBad.m_oCursors.clear();
    QVERIFY(!WindowProbe::bDrop(*pWindow, oBad));
    QVERIFY(!oBad.m_oCursors.isEmpty());
    // Only the first entry is checked: the window asks for the names first, while busy.
    QCOMPARE(oBad.m_oCursors.first(), Qt::WaitCursor);
    QCOMPARE(eCursorNow(), Qt::ArrowCursor);
    for (QMessageBox *pBox : oLoadWarnings(*pWindow))
        QVERIFY(bCloseAndFree(pBox));
}

void TestLoading::dropConvertsAtOnceAndAgainForTheNewName()
{
    const QString oDir = m_oDir.path() + "/again";
    QVERIFY(QDir().mkpath(oDir));
    QVERIFY(oMakeQImage(8, 8, 1).save(oDir + "/alpha.png", "PNG"));
    auto pWindow = poOpenWindow();
    std::unique_ptr<QMimeData> pData(poUrls({oFileUrl(oDir + "/alpha.png")}));
    QVERIFY(WindowProbe::bDrop(*pWindow, *pData));
    // The drop converts once at once.
    QCOMPARE(WindowProbe::iConversions(*pWindow), 1);
    // The file-name field changed: the next paint schedules one more conversion.
    pWindow->repaint();
    QVERIFY(WindowProbe::bPending(*pWindow));
    vSettle(*pWindow);
    QCOMPARE(WindowProbe::iConversions(*pWindow), 2);
    // The same name again: converted once, nothing scheduled.
    QVERIFY(WindowProbe::bDrop(*pWindow, *pData));
    pWindow->repaint();
    QVERIFY(!WindowProbe::bPending(*pWindow));
    QCOMPARE(WindowProbe::iConversions(*pWindow), 3);
}

void TestLoading::dragsRefusedInCameraMode()
{
    const QString oPath = m_oDir.path() + "/camera.png";
    QVERIFY(oMakeQImage(5, 5, 4).save(oPath, "PNG"));
    auto pWindow = poOpenWindow();
    std::unique_ptr<QMimeData> pData(poUrls({oFileUrl(oPath)}));
    QMimeData oText;
    oText.setText("just text");
    // Data holding only text is refused even outside camera mode.
    QVERIFY(!WindowProbe::bDragEnter(*pWindow, oText));

    WindowProbe::vSetCameraMode(*pWindow, true);
    // In camera mode both the drag and the drop are refused, and no picture is loaded.
    QVERIFY(!WindowProbe::bDragEnter(*pWindow, *pData));
    QVERIFY(!WindowProbe::bDrop(*pWindow, *pData));
    QVERIFY(!WindowProbe::pSource(*pWindow));
    WindowProbe::vSetCameraMode(*pWindow, false);
    // Leaving camera mode accepts the same data again.
    QVERIFY(WindowProbe::bDragEnter(*pWindow, *pData));
}

void TestLoading::pasteOfAnRGBAPicture()
{
    if (!m_bClipboard)
        QSKIP("this platform keeps no clipboard");
    auto pWindow = poOpenWindow();
    // A dropped file's name stays in the settings through a paste.
    const QString oPath = m_oDir.path() + "/named.png";
    QVERIFY(oMakeQImage(5, 5, 4).save(oPath, "PNG"));
    std::unique_ptr<QMimeData> pData(poUrls({oFileUrl(oPath)}));
    QVERIFY(WindowProbe::bDrop(*pWindow, *pData));

    // The alpha x * 36 runs from 0 to 216, so the picture is partly transparent.
    QImage oRGBA(7, 5, QImage::Format_RGBA8888);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 7; x++)
            oRGBA.setPixel(x, y, qRgba(x * 30, y * 50, 200 - x * y * 5, x * 36));
    QGuiApplication::clipboard()->setImage(oRGBA);
    const int iConversions = WindowProbe::iConversions(*pWindow);
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "Paste"));
    const Image *pSource = WindowProbe::pSource(*pWindow);
    // A texel size of 3 means the pasted picture keeps RGB and drops alpha. The expected image is
    // read back from the clipboard and converted to RGB888, so it matches whatever the clipboard
    // stored.
    QCOMPARE(pSource->m_iTexelSize, 3);
    QVERIFY(bSamePicture(*pSource, QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB888)));
    // A paste has no file, so the save name is the fixed "PastedImage". The settings keep the
    // dropped file's name "named".
    QCOMPARE(WindowProbe::oSaveName(*pWindow), QString("PastedImage"));
    QCOMPARE(QByteArray(WindowProbe::oSettings(*pWindow).m_acFileName), QByteArray("named"));
    QCOMPARE(WindowProbe::iConversions(*pWindow), iConversions + 1);
}

void TestLoading::pasteWithoutAPictureDoesNothing()
{
    auto pWindow = poOpenWindow();
    QGuiApplication::clipboard()->setText("words");
    // Text on the clipboard gives no source, no save name and no conversion.
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "Paste"));
    QVERIFY(!WindowProbe::pSource(*pWindow));
    QCOMPARE(WindowProbe::oSaveName(*pWindow), QString());
    QCOMPARE(WindowProbe::iConversions(*pWindow), 0);
}

void TestLoading::copyAtTheOutputSize_data()
{
    // The first three columns are combo-box indices. oSize is the expected size of the copied
    // image for a 45 x 31 source.
    QTest::addColumn<int>("iType");
    QTest::addColumn<int>("iScreen");
    QTest::addColumn<int>("iSizeType");
    QTest::addColumn<QSize>("oSize");
    QTest::newRow("SC, Screen 5") << 3 << 2 << 1 << QSize(256, 212);
    QTest::newRow("SC, Screen 6") << 3 << 3 << 1 << QSize(512, 212);
    QTest::newRow("ZUV, Screen 7") << 1 << 4 << 1 << QSize(512, 212);
    QTest::newRow("QAV, Screen 2") << 6 << 0 << 1 << QSize(256, 192);
    // At the original size the copy keeps the 45 x 31 of the loaded picture. Size type 5 in the
    // next row gives 640 x 480.
    QTest::newRow("PNG, original size") << 0 << 2 << 1 << QSize(45, 31);
    QTest::newRow("PNG, 640x480") << 0 << 2 << 5 << QSize(640, 480);
}

void TestLoading::copyAtTheOutputSize()
{
    QFETCH(int, iType);
    QFETCH(int, iScreen);
    QFETCH(int, iSizeType);
    QFETCH(QSize, oSize);
    if (!m_bClipboard)
        QSKIP("this platform keeps no clipboard");
    auto pWindow = poOpenWindow();
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(iType);
    poFind<QComboBox>(*pWindow, "ScreenMode")->setCurrentIndex(iScreen);
    poFind<QComboBox>(*pWindow, "OutputSizeType")->setCurrentIndex(iSizeType);
    // Paints the window with the new combo settings before the picture arrives.
    pWindow->repaint();
    WindowProbe::vLoad(*pWindow, poMakePicture(45, 31));
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "Copy"));
    const QImage oCopied = oClipboardImage();
    QCOMPARE(oCopied.size(), oSize);
    const Image *pConverted = WindowProbe::pConverted(*pWindow);
    // The copy carries the converted picture, not the source: size and every RGB value match
    // pConverted.
    QVERIFY(bSamePicture(*pConverted, oCopied));
}

void TestLoading::copyOfAPictureOfAnyTexelSize()
{
    if (!m_bClipboard)
        QSKIP("this platform keeps no clipboard");
    // PNG with a zero custom width keeps the source picture as it is, here grey with alpha.
    auto pWindow = poOpenWindow();
    ConversionSettings &oSettings = WindowProbe::oSettings(*pWindow);
    // With size type 0 and width 0, the loaded grey-plus-alpha picture passes through unchanged.
    // The check that follows confirms the converted picture keeps texel size 2.
    oSettings.m_iOutputSizeType = 0;
    oSettings.m_iOutputWidth = 0;
    Image *pGrey = new Image(5, 3, 2, 2, 1.0);
    for (int i = 0; i < 5 * 3; i++)
    {
        // Pixel i gets grey i * 17 and alpha 255 - i. The grey of the last pixel, i = 14, is 238.
        pGrey->m_pPixels[2 * i] = static_cast<unsigned char>(i * 17);
        pGrey->m_pPixels[2 * i + 1] = static_cast<unsigned char>(255 - i);
    }
    WindowProbe::vLoad(*pWindow, pGrey);
    QCOMPARE(WindowProbe::pConverted(*pWindow)->m_iTexelSize, 2);
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "Copy"));
    const QImage oCopied = oClipboardImage();
    QCOMPARE(oCopied.size(), QSize(5, 3));
    // Stored bottom row first: the top-left pixel is stored byte 2 * (2 * 5).
    QCOMPARE(oCopied.pixel(0, 0), qRgb(170, 170, 170));
    // (4, 2) is the bottom-right pixel. Bottom row first, that is stored pixel 4, so its grey is 4
    // * 17 = 68.
    QCOMPARE(oCopied.pixel(4, 2), qRgb(68, 68, 68));
}

void TestLoading::pasteButtonFollowsTheClipboard()
{
    if (!m_bClipboard)
        QSKIP("this platform keeps no clipboard");
    auto pWindow = poOpenWindow();
    QPushButton *pPaste = poFind<QPushButton>(*pWindow, "Paste");
    // The button starts disabled because init emptied the clipboard.
    QVERIFY(!pPaste->isEnabled());
    QGuiApplication::clipboard()->setImage(oMakeQImage(3, 2, 7));
    // Clipboard changes may reach the window through the event loop, so QTRY_VERIFY polls until
    // the state shows or it times out.
    QTRY_VERIFY(pPaste->isEnabled());
    QGuiApplication::clipboard()->setText("no picture");
    QTRY_VERIFY(!pPaste->isEnabled());
    QGuiApplication::clipboard()->setImage(oMakeQImage(3, 2, 7));
    QTRY_VERIFY(pPaste->isEnabled());
    // Camera mode disables it whatever the clipboard holds.
    WindowProbe::vSetCameraMode(*pWindow, true);
    // The clipboard did not change, so the handler is called by hand. Camera mode alone must then
    // disable the button, even with a picture on the clipboard.
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "processClipboardChange"));
    QVERIFY(!pPaste->isEnabled());
    WindowProbe::vSetCameraMode(*pWindow, false);
    QGuiApplication::clipboard()->clear();
    QTRY_VERIFY(!pPaste->isEnabled());
}

void TestLoading::keysCopyAndPaste()
{
    if (!m_bClipboard)
        QSKIP("this platform keeps no clipboard");
    auto pWindow = poOpenWindow();
    pWindow->setFocus();
    // Ctrl+C before any picture leaves the clipboard alone.
    QGuiApplication::clipboard()->setText("kept");
    // bSendKey's result is not checked here. The clipboard text and the source are what show the
    // outcome.
    bSendKey(*pWindow, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("kept"));
    // Ctrl+V with text does nothing.
    bSendKey(*pWindow, QKeySequence::Paste);
    QVERIFY(!WindowProbe::pSource(*pWindow));

    const QImage oPicture = oMakeQImage(9, 4, 3);
    QGuiApplication::clipboard()->setImage(oPicture);
    // The keys act in camera mode too, whatever the buttons say.
    WindowProbe::vSetCameraMode(*pWindow, true);
    // Camera mode is left before the checks, so they show only that the paste happened while it
    // was on.
    bSendKey(*pWindow, QKeySequence::Paste);
    WindowProbe::vSetCameraMode(*pWindow, false);
    QVERIFY(WindowProbe::pSource(*pWindow));
    QVERIFY(bSamePicture(*WindowProbe::pSource(*pWindow), oPicture));

    QGuiApplication::clipboard()->clear();
    bSendKey(*pWindow, QKeySequence::Copy);
    // Copy replaces the cleared clipboard with a picture of the pasted size, which is the PNG
    // default.
    QCOMPARE(oClipboardImage().size(), oPicture.size());   // PNG at its original size
}

void TestLoading::lineEditKeepsItsKeys()
{
    if (!m_bClipboard)
        QSKIP("this platform keeps no clipboard");
    auto pWindow = poOpenWindow();
    // Once a picture is loaded, a window-wide copy would put an image on the clipboard. The checks
    // show the focused line edit handles the key instead.
    WindowProbe::vLoad(*pWindow, poMakePicture(6, 6));
    QLineEdit *pLine = poFind<QLineEdit>(*pWindow, "CommandLine");
    pLine->setFocus();
    pLine->selectAll();
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(pLine, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), pLine->text());
    // Only the line edit's selected text lands on the clipboard. No image is placed there.
    QVERIFY(QGuiApplication::clipboard()->image().isNull());
}

void TestLoading::decodedPixelsStandUpright()
{
    // 3 x 2, top row first: red, green, blue / white, grey, black.
    const int aiPixels[6] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x808080, 0x000000};
    std::unique_ptr<Image> pImage(poImageFromRGBPixels(3, 2, aiPixels));
    QVERIFY(pImage);
    QCOMPARE(pImage->m_iTexelSize, 3);
    QCOMPARE(pImage->m_dPixelAspectRatio, 1.0);
    const QRgb auExpected[6] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                qRgb(255, 255, 255), qRgb(128, 128, 128), qRgb(0, 0, 0)};
    for (int i = 0; i < 6; i++)
        QCOMPARE(uPixelOf(*pImage, i % 3, i / 3), auExpected[i]);
    // The first stored row is the bottom one.
    QCOMPARE(int(pImage->m_pPixels[0]), 255);
    QCOMPARE(int(pImage->m_pPixels[3 * 3]), 255);
    QCOMPARE(int(pImage->m_pPixels[3 * 3 + 1]), 0);
    // A picture without pixels is no picture.
    QVERIFY(!poImageFromRGBPixels(0, 2, aiPixels));
    QVERIFY(!poImageFromRGBPixels(3, 0, aiPixels));
    QVERIFY(!poImageFromRGBPixels(-3, 2, aiPixels));
    QVERIFY(!poImageFromRGBPixels(3, 2, nullptr));
}

void TestLoading::decoderLayer()
{
    RetroDecoder oDecoder;
    const unsigned char aucContents[4] = {1, 2, 3, 4};
    // Checks the layer without the library. When the library is available, decoding could succeed,
    // so the test skips.
    if (RetroDecoder::bIsAvailable())
        QSKIP("built with the retro-picture decoder library");
    // Without the library nothing decodes, so every file reaches the engine's readers.
    QVERIFY(!oDecoder.bDecode("PICTURE.SC5", aucContents, 4));
    QCOMPARE(oDecoder.iGetWidth(), 0);
    QCOMPARE(oDecoder.iGetHeight(), 0);
    QVERIFY(!oDecoder.piGetPixels());
}

// The class uses Q_OBJECT inside this .cpp, so the moc output included below is needed to build
// it.
ZUVUI_TEST_MAIN(TestLoading)
#include "tst_loading.moc"
