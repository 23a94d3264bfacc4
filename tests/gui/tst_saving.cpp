// Saving the conversion and the About box.

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "windowprobe.h"

using namespace probe;

namespace
{

// Collects visible top-level message boxes whose title matches exactly. Closed or hidden boxes are
// left out, so an empty result after a save shows that no box is still on screen.
QList<QMessageBox *> oMessageBoxes(const QString &oTitle)
{
    QList<QMessageBox *> oBoxes;
    for (QWidget *pWidget : QApplication::topLevelWidgets())
    {
        QMessageBox *pBox = qobject_cast<QMessageBox *>(pWidget);
        if (pBox && pBox->windowTitle() == oTitle && pBox->isVisible())
            oBoxes.append(pBox);
    }
    return oBoxes;
}

// Closes every top-level message box whatever its title. It then processes pending deferred
// deletions, so boxes freed on close are destroyed before the next test counts boxes by title.
void vCloseMessageBoxes()
{
    for (QWidget *pWidget : QApplication::topLevelWidgets())
        if (QMessageBox *pBox = qobject_cast<QMessageBox *>(pWidget))
            pBox->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens the save dialog of the window and answers it; the answer records what was offered.
std::unique_ptr<DialogAnswer> poSave(Window &oWindow, const QString &oAnswer)
{
    // Made before SaveImage runs, so it is in place when the dialog opens. It is returned so the
    // caller can read what the dialog offered after the slot has finished.
    std::unique_ptr<DialogAnswer> pAnswer(new DialogAnswer(oAnswer));
    // Called by name because SaveImage is a slot. On an object of this thread the call runs
    // directly, so the save is over when poSave returns.
    QMetaObject::invokeMethod(&oWindow, "SaveImage");
    return pAnswer;
}

} // namespace

class TestSaving : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void saveFilter_data();
    void saveFilter();
    void saveNames();
    void savedFilesReadBack();
    void failedSaveIsTold();
    void whenASaveAsks_data();
    void whenASaveAsks();
    void savingOverTheLoadedPicture();
    void appendingToAQAVFileNotPicked();
    void dialogsStartWhereTheLastFileWas();
    void saveNeedsAPictureAndNoCamera();
    void aboutBoxes();

private:
    // One temporary directory for the whole run; every file the tests write, and the documents
    // directory, live inside it.
    QTemporaryDir m_oDir;
    QString m_oDocuments;
};

void TestSaving::initTestCase()
{
    QVERIFY(m_oDir.isValid());
    // The documents directory, pointed into the test's own directory through the user's
    // directory list, which lives beside the settings store.
    m_oDocuments = m_oDir.path() + "/Documents";
    QVERIFY(QDir().mkpath(m_oDocuments));
    const QString oConfig = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Confirms that Qt's generic config location is the one the environment names, so
    // user-dirs.dirs is written where Qt reads it. The comparison at the end then proves that
    // DocumentsLocation follows the file.
    QVERIFY(oConfig == qEnvironmentVariable("XDG_CONFIG_HOME"));
    QFile oUserDirs(oConfig + "/user-dirs.dirs");
    QVERIFY(oUserDirs.open(QIODevice::WriteOnly));
    oUserDirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(m_oDocuments) + "\"\n");
    oUserDirs.close();
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), m_oDocuments);
}

void TestSaving::init()
{
    // Each test starts from an empty settings store, so nothing stored by an earlier test can
    // change what a window loads.
    vClearSettingsStore();
}

void TestSaving::cleanup()
{
    // Removes boxes a test left open, such as About boxes, so the next test's counts by title
    // start at zero.
    vCloseMessageBoxes();
}

void TestSaving::saveFilter_data()
{
    QTest::addColumn<int>("iType");
    QTest::addColumn<int>("iScreen");
    QTest::addColumn<bool>("bInterlaced");
    QTest::addColumn<QString>("oFilter");
    // Each row gives a conversion type, screen index and interlace flag with the one filter
    // expected. For type 3 at screen 2, interlace turns "SC5" into "SK5", while PNG and the SR
    // rows for screens 0 and 1 keep the same filter either way.
    QTest::newRow("PNG") << 0 << 2 << false << "PNG file (*.png)";
    QTest::newRow("PNG, interlaced") << 0 << 2 << true << "PNG file (*.png)";
    QTest::newRow("ZUV") << 1 << 2 << true << "ZUV file (*.zuv)";
    QTest::newRow("SR, Screen 5") << 2 << 2 << false << "SR5 file (*.sr5)";
    QTest::newRow("SR, Screen 12 interlaced") << 2 << 7 << true << "SIc file (*.sic)";
    QTest::newRow("SR, Screen 2 interlaced") << 2 << 0 << true << "SR2 file (*.sr2)";
    QTest::newRow("SR, Screen 3 interlaced") << 2 << 1 << true << "SR3 file (*.sr3)";
    QTest::newRow("SC, Screen 5") << 3 << 2 << false << "SC5 file (*.sc5)";
    QTest::newRow("SC, Screen 5 interlaced") << 3 << 2 << true << "SK5 file (*.sk5)";
    QTest::newRow("SC, Screen 10") << 3 << 6 << false << "SCa file (*.sca)";
    QTest::newRow("SC, Screen 8 interlaced") << 3 << 5 << true << "SK8 file (*.sk8)";
    // An unknown screen index falls back to the bare type name "SC" or "SR". A type outside 0 to 7
    // gives an empty filter.
    QTest::newRow("SC, unknown screen") << 3 << 9 << false << "SC file (*.sc)";
    QTest::newRow("SR, unknown screen") << 2 << -1 << false << "SR file (*.sr)";
    QTest::newRow("SPR") << 4 << 2 << true << "SPR file (*.spr)";
    QTest::newRow("RAW") << 5 << 2 << false << "RAW file (*.raw)";
    QTest::newRow("QAV") << 6 << 2 << false << "QAV file (*.qav)";
    QTest::newRow("RES") << 7 << 2 << false << "RES file (*.res)";
    QTest::newRow("type 8") << 8 << 2 << false << "";
    QTest::newRow("type -1") << -1 << 2 << false << "";
}

void TestSaving::saveFilter()
{
    QFETCH(int, iType);
    QFETCH(int, iScreen);
    QFETCH(bool, bInterlaced);
    QFETCH(QString, oFilter);
    // A window that is never shown is enough. The record is written directly, bypassing the combo
    // boxes, so the filter comes from the record alone.
    Window oWindow;
    ConversionSettings &oSettings = WindowProbe::oSettings(oWindow);
    oSettings.m_iConversionType = iType;
    oSettings.m_iScreenMode = iScreen;
    oSettings.m_bInterlacedMode = bInterlaced ? 1 : 0;
    QCOMPARE(WindowProbe::oSaveFilter(oWindow), oFilter);
}

void TestSaving::saveNames()
{
    auto pWindow = poOpenWindow();
    // Type index 3 with screen index 2 is SC at Screen 5, so the dialog must offer only the SC5
    // filter.
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(3);
    poFind<QComboBox>(*pWindow, "ScreenMode")->setCurrentIndex(2);
    pWindow->repaint();
    // A 30x20 picture is loaded because a window with no picture opens no save dialog.
    WindowProbe::vLoad(*pWindow, poMakePicture(30, 20));

    // Before any load or save the dialog opens in the documents directory; cancelling changes nothing.
    auto pFirst = poSave(*pWindow, QString());
    QVERIFY(pFirst->m_bAnswered);
    QCOMPARE(pFirst->m_oTitle, QString("Save as..."));
    QCOMPARE(pFirst->m_oDirectory, m_oDocuments);
    QCOMPARE(pFirst->m_oFilters, QStringList("SC5 file (*.sc5)"));
    QCOMPARE(pFirst->m_pParent.data(), pWindow.get());
    QCOMPARE(WindowProbe::oSaveName(*pWindow), QString());
    QVERIFY(QDir(m_oDocuments).isEmpty());

    const QString oOut = m_oDir.path() + "/out";
    QVERIFY(QDir().mkpath(oOut));
    // A name picked with its extension is written as given. The save name kept for the next dialog
    // drops the ".sc5".
    auto pSecond = poSave(*pWindow, oOut + "/pic.sc5");
    QVERIFY(pSecond->m_bAnswered);
    QVERIFY(QFile::exists(oOut + "/pic.sc5"));
    QCOMPARE(WindowProbe::oSaveName(*pWindow), oOut + "/pic");

    // The writer adds the extension onto a file that exists: asked first.
    MessageBoxAnswer oReplace(QMessageBox::Yes);
    // Answered with "pic", the writer makes "pic.sc5", which the previous save created, so a
    // question comes first and Yes lets it replace the file. The dialog had offered the remembered
    // name.
    auto pThird = poSave(*pWindow, oOut + "/pic");
    QVERIFY(oReplace.m_bAnswered);
    QCOMPARE(pThird->m_oOffered, QStringList(oOut + "/pic"));
    QCOMPARE(WindowProbe::oSaveName(*pWindow), oOut + "/pic");

    // The name of a picture with several dots keeps all but the last extension.
    auto pFourth = poSave(*pWindow, oOut + "/my.best.pic.sc5");
    QVERIFY(QFile::exists(oOut + "/my.best.pic.sc5"));
    auto pFifth = poSave(*pWindow, QString());
    QCOMPARE(pFifth->m_oOffered, QStringList(oOut + "/my.best.pic"));
}

void TestSaving::savedFilesReadBack()
{
    auto pWindow = poOpenWindow();
    // Type index 0 is PNG. The 31x17 picture is written at the chosen 640x480 output size, as the
    // read-back size proves.
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(0);
    poFind<QComboBox>(*pWindow, "OutputSizeType")->setCurrentIndex(5);   // 640x480
    pWindow->repaint();
    WindowProbe::vLoad(*pWindow, poMakePicture(31, 17));
    const QString oPath = m_oDir.path() + "/read/back";
    QVERIFY(QDir().mkpath(m_oDir.path() + "/read"));
    auto pAnswer = poSave(*pWindow, oPath);
    QVERIFY(pAnswer->m_bAnswered);
    QCOMPARE(pAnswer->m_oFilters, QStringList("PNG file (*.png)"));
    // Read back by Qt's own PNG reader: the writer added the extension.
    const QImage oSaved(oPath + ".png");
    QCOMPARE(oSaved.size(), QSize(640, 480));
    // No "Save as..." box is left, so no warning was raised.
    QVERIFY(oMessageBoxes("Save as...").isEmpty());
}

void TestSaving::failedSaveIsTold()
{
    auto pWindow = poOpenWindow();
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(3);
    pWindow->repaint();
    WindowProbe::vLoad(*pWindow, poMakePicture(30, 20));
    const QString oGood = m_oDir.path() + "/good";
    QVERIFY(QDir().mkpath(oGood));
    // A good first save sets the save name that the failed save must leave alone.
    auto pFirst = poSave(*pWindow, oGood + "/first");
    QCOMPARE(WindowProbe::oSaveName(*pWindow), oGood + "/first");

    // A directory that does not exist: nothing can be written there.
    const QString oNowhere = oGood + "/missing/pic.sc8";
    // The answer lies in a directory that was never created, so writing fails.
    auto pSecond = poSave(*pWindow, oNowhere);
    QVERIFY(pSecond->m_bAnswered);
    QCOMPARE(WindowProbe::oSaveName(*pWindow), oGood + "/first");
    const QList<QMessageBox *> oBoxes = oMessageBoxes("Save as...");
    QCOMPARE(oBoxes.size(), 1);
    QCOMPARE(oBoxes[0]->icon(), QMessageBox::Warning);
    QVERIFY(oBoxes[0]->text().contains(oNowhere));
    // The warning names the full path and is not modal, and the failed save did not create the
    // directory.
    QVERIFY(!oBoxes[0]->isModal());
    QVERIFY(!QFileInfo::exists(oGood + "/missing"));
    // Closing the box frees it.
    QVERIFY(bCloseAndFree(oBoxes[0]));
}

void TestSaving::whenASaveAsks_data()
{
    QTest::addColumn<int>("iType");
    QTest::addColumn<int>("iScreen");
    QTest::addColumn<bool>("bInterlaced");
    QTest::addColumn<QStringList>("oExisting");   // files there before the save
    QTest::addColumn<QString>("oLoaded");         // the picture dropped before, "" for none
    QTest::addColumn<QString>("oAnswer");         // the name picked in the dialog
    QTest::addColumn<QStringList>("oAsked");      // the files the question names
    const QStringList oNone;
    // In the PNG rows, an existing file is listed when the writer reaches it by adding ".png" but
    // not when the dialog returned it with its extension. The loaded picture is listed under
    // either name; a name other than the loaded picture is free.
    QTest::newRow("PNG: extension added onto a file") << 0 << 2 << false << QStringList{"pic.png"} << "" << "pic" << QStringList{"pic.png"};
    QTest::newRow("PNG: the file picked") << 0 << 2 << false << QStringList{"pic.png"} << "" << "pic.png" << oNone;
    QTest::newRow("PNG: nothing there") << 0 << 2 << false << oNone << "" << "pic" << oNone;
    QTest::newRow("PNG: picked, the loaded picture") << 0 << 2 << false << oNone << "pic.png" << "pic.png" << QStringList{"pic.png"};
    QTest::newRow("PNG: extension added onto the loaded picture") << 0 << 2 << false << oNone << "pic.png" << "pic" << QStringList{"pic.png"};
    QTest::newRow("PNG: another name than the loaded picture") << 0 << 2 << false << oNone << "pic.png" << "other" << oNone;
    // SR5 rows also list the palette file "pic.pl5" when it exists. The picked "pic.sr5" itself is
    // not listed, but with "pic" both files are.
    QTest::newRow("SR5: the palette file") << 2 << 2 << false << QStringList{"pic.sr5", "pic.pl5"} << "" << "pic.sr5" << QStringList{"pic.pl5"};
    QTest::newRow("SR5: extension added, and the palette file") << 2 << 2 << false << QStringList{"pic.sr5", "pic.pl5"} << "" << "pic"
                                                                << QStringList{"pic.sr5", "pic.pl5"};
    QTest::newRow("SR5: picked, no palette file") << 2 << 2 << false << QStringList{"pic.sr5"} << "" << "pic.sr5" << oNone;
    // An interlaced SC7 save also covers the "sl7" file, so an existing one is listed. Without
    // interlace, that file plays no part.
    QTest::newRow("SC7 interlaced: the second page") << 3 << 4 << true << QStringList{"pic.sk7", "pic.sl7"} << "" << "pic.sk7" << QStringList{"pic.sl7"};
    QTest::newRow("SC7: no second page when not interlaced") << 3 << 4 << false << QStringList{"pic.sc7", "pic.sl7"} << "" << "pic.sc7" << oNone;
    // A QAV save adds to an existing file, which is listed only when the writer reached it by
    // adding ".qav".
    QTest::newRow("QAV: appended to a file not picked") << 6 << 2 << false << QStringList{"pic.qav"} << "" << "pic" << QStringList{"pic.qav"};
    QTest::newRow("QAV: the file picked") << 6 << 2 << false << QStringList{"pic.qav"} << "" << "pic.qav" << oNone;
    // RAW names are used as picked, so an existing "pic" is not listed, but the loaded picture
    // still is.
    QTest::newRow("RAW: the name picked, no extension") << 5 << 2 << false << QStringList{"pic"} << "" << "pic" << oNone;
    QTest::newRow("RAW: onto the loaded picture") << 5 << 2 << false << oNone << "pic.png" << "pic.png" << QStringList{"pic.png"};
    // The picture is dropped through "link.png", and "pic.png" is still listed, so the loaded
    // picture is matched through the link's target.
    QTest::newRow("PNG: the loaded picture through a link") << 0 << 2 << false << oNone << "link.png>pic.png" << "pic" << QStringList{"pic.png"};
}

void TestSaving::whenASaveAsks()
{
    QFETCH(int, iType);
    QFETCH(int, iScreen);
    QFETCH(bool, bInterlaced);
    QFETCH(QStringList, oExisting);
    QFETCH(QString, oLoaded);
    QFETCH(QString, oAnswer);
    QFETCH(QStringList, oAsked);
    // Each row gets its own directory, so files made for one row cannot show up in another row's
    // list.
    QTemporaryDir oDir;
    QVERIFY(oDir.isValid());
    for (const QString &oName : oExisting)
    {
        QFile oFile(oDir.filePath(oName));
        QVERIFY(oFile.open(QIODevice::WriteOnly));
        oFile.write("kept");
    }
    auto pWindow = poOpenWindow();
    if (!oLoaded.isEmpty())
    {
        // "link>target": the picture is dropped through a symbolic link to it.
        const QStringList oParts = oLoaded.split('>');
        const QString oTarget = oDir.filePath(oParts.last());
        // A real PNG is needed for the drop to load it.
        QVERIFY(QImage(9, 5, QImage::Format_RGB32).save(oTarget, "PNG"));
        if (oParts.size() == 2)
            QVERIFY(QFile::link(oTarget, oDir.filePath(oParts.first())));
        // With a link, the link's path is dropped. Without one, the first and last parts are the
        // same name, so the target itself is dropped.
        std::unique_ptr<QMimeData> pData(poUrls({QUrl::fromLocalFile(oDir.filePath(oParts.first()))}));
        QVERIFY(WindowProbe::bDrop(*pWindow, *pData));
    }
    ConversionSettings &oSettings = WindowProbe::oSettings(*pWindow);
    oSettings.m_iConversionType = iType;
    oSettings.m_iScreenMode = iScreen;
    oSettings.m_bInterlacedMode = bInterlaced ? 1 : 0;
    QStringList oExpected;
    for (const QString &oName : oAsked)
        oExpected << oDir.filePath(oName);
    // Full paths are compared in order, so the SR5 row with the added extension expects the
    // picture before the palette file.
    QCOMPARE(WindowProbe::oFilesToConfirm(*pWindow, oDir.filePath(oAnswer)), oExpected);
}

void TestSaving::savingOverTheLoadedPicture()
{
    // A photo dropped, then saved as PNG at another size under the name the dialog offers.
    const QString oPhoto = m_oDir.path() + "/photos/coffee.png";
    QVERIFY(QDir().mkpath(m_oDir.path() + "/photos"));
    // The bytes of the 61x41 photo are kept, to prove later that answering No leaves it unchanged.
    QImage oPicture(61, 41, QImage::Format_RGB32);
    oPicture.fill(qRgb(156, 139, 74));
    QVERIFY(oPicture.save(oPhoto, "PNG"));
    QFile oOriginal(oPhoto);
    QVERIFY(oOriginal.open(QIODevice::ReadOnly));
    const QByteArray oBytes = oOriginal.readAll();
    oOriginal.close();

    auto pWindow = poOpenWindow();
    std::unique_ptr<QMimeData> pData(poUrls({QUrl::fromLocalFile(oPhoto)}));
    QVERIFY(WindowProbe::bDrop(*pWindow, *pData));
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(0);
    poFind<QComboBox>(*pWindow, "OutputSizeType")->setCurrentIndex(2);   // 256x192
    vSettle(*pWindow);
    // The name the dialog offers is the photo's path without ".png", which the writer turns back
    // into the photo itself.
    const QString oOffered = m_oDir.path() + "/photos/coffee";
    {
        // No, the default: nothing is written, and the name offered stays.
        MessageBoxAnswer oQuestion(QMessageBox::No);
        auto pAnswer = poSave(*pWindow, oOffered);
        QCOMPARE(pAnswer->m_oOffered, QStringList(oOffered));
        QVERIFY(oQuestion.m_bAnswered);
        QCOMPARE(oQuestion.m_oName, QString("ConfirmSave"));
        QCOMPARE(oQuestion.m_oTitle, QString("Save as..."));
        // No is the default button, and the text names the photo and says it would be replaced.
        QCOMPARE(oQuestion.m_eDefault, QMessageBox::No);
        QVERIFY2(oQuestion.m_oText.contains(oPhoto + " (the picture loaded now)"), qPrintable(oQuestion.m_oText));
        QVERIFY(oQuestion.m_oText.contains("replaced"));
    }
    // The photo is unchanged byte for byte, and no other file was written beside it.
    QVERIFY(oOriginal.open(QIODevice::ReadOnly));
    QCOMPARE(oOriginal.readAll(), oBytes);
    oOriginal.close();
    QCOMPARE(QDir(m_oDir.path() + "/photos").entryList(QDir::Files), QStringList{"coffee.png"});
    QVERIFY(oMessageBoxes("Save as...").isEmpty());
    {
        // Yes replaces the photo with the 256x192 conversion.
        MessageBoxAnswer oQuestion(QMessageBox::Yes);
        poSave(*pWindow, oOffered);
        QVERIFY(oQuestion.m_bAnswered);
    }
    QCOMPARE(QImage(oPhoto).size(), QSize(256, 192));
    // A name picked in the dialog that is not the loaded picture is written without a word.
    {
        // "small.png" is new on the first save and exists on the second. Picked in the dialog, it
        // is written both times without a question.
        MessageBoxAnswer oQuestion(QMessageBox::No);
        poSave(*pWindow, m_oDir.path() + "/photos/small.png");
        QVERIFY(!oQuestion.m_bAnswered);
        poSave(*pWindow, m_oDir.path() + "/photos/small.png");
        QVERIFY(!oQuestion.m_bAnswered);
    }
    QCOMPARE(QImage(m_oDir.path() + "/photos/small.png").size(), QSize(256, 192));
}

void TestSaving::appendingToAQAVFileNotPicked()
{
    auto pWindow = poOpenWindow();
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(6);
    vSettle(*pWindow);
    WindowProbe::vLoad(*pWindow, poMakePicture(30, 20));
    const QString oBase = m_oDir.path() + "/anim";
    {
        MessageBoxAnswer oQuestion(QMessageBox::Yes);
        // A new file, so no question is asked.
        poSave(*pWindow, oBase + ".qav");
        QVERIFY(!oQuestion.m_bAnswered);
    }
    // The size after one save is what each save adds; every later save must add exactly this much.
    const qint64 iOne = QFileInfo(oBase + ".qav").size();
    QVERIFY(iOne > 0);
    {
        // Picked again as shown: appended without a word.
        MessageBoxAnswer oQuestion(QMessageBox::Yes);
        poSave(*pWindow, oBase + ".qav");
        QVERIFY(!oQuestion.m_bAnswered);
    }
    QCOMPARE(QFileInfo(oBase + ".qav").size(), 2 * iOne);
    {
        MessageBoxAnswer oQuestion(QMessageBox::No);
        // "anim" makes the writer add ".qav" onto the existing file, so the question comes and
        // names that file. No keeps its size.
        poSave(*pWindow, oBase);
        QVERIFY(oQuestion.m_bAnswered);
        QVERIFY2(oQuestion.m_oText.contains("added to the end of this QAV file:\n" + oBase + ".qav"),
                 qPrintable(oQuestion.m_oText));
    }
    QCOMPARE(QFileInfo(oBase + ".qav").size(), 2 * iOne);
    {
        MessageBoxAnswer oQuestion(QMessageBox::Yes);
        // Yes appends a third time.
        poSave(*pWindow, oBase);
        QVERIFY(oQuestion.m_bAnswered);
    }
    QCOMPARE(QFileInfo(oBase + ".qav").size(), 3 * iOne);
}

void TestSaving::dialogsStartWhereTheLastFileWas()
{
    const QString oConfig = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Rewrites user-dirs.dirs from the start, pointing Qt's documents location at the given path.
    auto vPointDocumentsAt = [&oConfig](const QString &oPath) {
        QFile oUserDirs(oConfig + "/user-dirs.dirs");
        QVERIFY(oUserDirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        oUserDirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(oPath) + "\"\n");
    };
    auto pWindow = poOpenWindow();
    WindowProbe::vLoad(*pWindow, poMakePicture(8, 8));   // a paste: no directory of its own

    // No documents directory: each dialog starts at home, offering no name made of a directory.
    vPointDocumentsAt(m_oDir.path() + "/NoDocuments");
    for (const char *pcSlot : {"SaveImage", "SavePalette", "LoadPalette"})
    {
        // Braces, not parentheses: "DialogAnswer oAnswer(QString())" would declare a function.
        DialogAnswer oAnswer{QString()};
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), pcSlot));
        QVERIFY2(oAnswer.m_bAnswered, pcSlot);
        QCOMPARE(oAnswer.m_oDirectory, QDir::homePath());
        // No offered name may be built from the missing documents path.
        for (const QString &oOffered : oAnswer.m_oOffered)
            QVERIFY2(!oOffered.endsWith("NoDocuments"), qPrintable(oOffered));
    }
    // Points the documents location back at the real directory for the rest of the test.
    vPointDocumentsAt(m_oDocuments);

    // A palette saved without its extension is offered next as written, by both palette dialogs.
    const QString oPalettes = m_oDir.path() + "/palettes";
    QVERIFY(QDir().mkpath(oPalettes));
    {
        // Scoped so this answer ends before the next dialogs open. The palette is named without an
        // extension and written as "mypal.gpl".
        DialogAnswer oAnswer(oPalettes + "/mypal");
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "SavePalette"));
    }
    QVERIFY(QFile::exists(oPalettes + "/mypal.gpl"));
    // Both palette dialogs then open in that directory and offer the name with the extension as
    // written.
    for (const char *pcSlot : {"LoadPalette", "SavePalette"})
    {
        DialogAnswer oAnswer{QString()};
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), pcSlot));
        QCOMPARE(oAnswer.m_oDirectory, oPalettes);
        QCOMPARE(oAnswer.m_oOffered, QStringList(oPalettes + "/mypal.gpl"));
    }

    // The directory of the last file gone: the documents directory, with the last name.
    const QString oGone = m_oDir.path() + "/gone";
    QVERIFY(QDir().mkpath(oGone));
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(0);
    vSettle(*pWindow);
    {
        DialogAnswer oAnswer(oGone + "/shot.png");
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "SaveImage"));
    }
    // Removes the directory of the last image save.
    QVERIFY(QDir(oGone).removeRecursively());
    {
        DialogAnswer oAnswer{QString()};
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "SaveImage"));
        // The dialog falls back to the documents directory but keeps the last name, "shot",
        // without its extension.
        QCOMPARE(oAnswer.m_oDirectory, m_oDocuments);
        QCOMPARE(oAnswer.m_oOffered, QStringList(m_oDocuments + "/shot"));
    }
}

void TestSaving::saveNeedsAPictureAndNoCamera()
{
    auto pWindow = poOpenWindow();
    {
        DialogAnswer oAnswer(m_oDir.path() + "/never");
        // With no picture, SaveImage opens no dialog; the short wait gives a posted dialog time to
        // appear before the check.
        QMetaObject::invokeMethod(pWindow.get(), "SaveImage");
        QTest::qWait(50);
        QVERIFY(!oAnswer.m_bAnswered);
    }
    WindowProbe::vLoad(*pWindow, poMakePicture(8, 8));
    // With a picture but in camera mode, no dialog opens either.
    WindowProbe::vSetCameraMode(*pWindow, true);
    {
        DialogAnswer oAnswer(m_oDir.path() + "/never");
        QMetaObject::invokeMethod(pWindow.get(), "SaveImage");
        QTest::qWait(50);
        QVERIFY(!oAnswer.m_bAnswered);
    }
    WindowProbe::vSetCameraMode(*pWindow, false);
    // Neither attempt wrote a file.
    QVERIFY(!QFile::exists(m_oDir.path() + "/never.png"));
}

void TestSaving::aboutBoxes()
{
    Window oWindow;
    QVERIFY(QMetaObject::invokeMethod(&oWindow, "About"));
    // Two calls give two boxes, so each About call opens its own box.
    QVERIFY(QMetaObject::invokeMethod(&oWindow, "About"));
    const QList<QMessageBox *> oBoxes = oMessageBoxes("About ZUVui...");
    QCOMPARE(oBoxes.size(), 2);
    // Three lines: version 3.4, a 40-digit lowercase hex hash, and a build time in the form
    // yyyy-MM-dd_HH:mm:ss.
    const QRegularExpression oForm("^Version: 3\\.4\nHash: ([0-9a-f]{40})\nDate: "
                                   "(\\d{4}-\\d\\d-\\d\\d_\\d\\d:\\d\\d:\\d\\d)$");
    const QRegularExpressionMatch oMatch = oForm.match(oBoxes[0]->text());
    QVERIFY2(oMatch.hasMatch(), qPrintable(oBoxes[0]->text()));
    // Both boxes show the same text and neither has a parent window.
    QCOMPARE(oBoxes[1]->text(), oBoxes[0]->text());
    QVERIFY(!oBoxes[0]->parentWidget());

    // The build time lies in the past.
    QDateTime oBuilt = QDateTime::fromString(oMatch.captured(2), "yyyy-MM-dd_HH:mm:ss");
    QVERIFY(oBuilt.isValid());
    // The build time is read as UTC and may be at most 60 seconds ahead of the current time.
    oBuilt.setTimeSpec(Qt::UTC);
    QVERIFY(oBuilt.toSecsSinceEpoch() <= QDateTime::currentSecsSinceEpoch() + 60);

    // The revision is a commit of this checkout (or zeros outside one).
    const QString oRevision = oMatch.captured(1);
    if (oRevision != QString(40, '0'))
    {
        QProcess oGit;
        // git cat-file -e exits with 0 only when the object exists, and "^{commit}" requires it to
        // be a commit; the repository looked in is ZUVUI_SOURCE_DIR.
        oGit.start("git", {"-C", ZUVUI_SOURCE_DIR, "cat-file", "-e", oRevision + "^{commit}"});
        QVERIFY(oGit.waitForFinished(30000));
        QCOMPARE(oGit.exitCode(), 0);
    }

    // A QPointer becomes null when its box is deleted. Both being null after done and a flush of
    // deferred deletions shows that closing frees each box.
    QPointer<QMessageBox> pFirst(oBoxes[0]);
    QPointer<QMessageBox> pSecond(oBoxes[1]);
    pFirst->done(0);
    pSecond->done(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(pFirst.isNull());
    QVERIFY(pSecond.isNull());
}

ZUVUI_TEST_MAIN(TestSaving)
#include "tst_saving.moc"
