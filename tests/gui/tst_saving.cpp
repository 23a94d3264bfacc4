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
    std::unique_ptr<DialogAnswer> pAnswer(new DialogAnswer(oAnswer));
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
    void saveNeedsAPictureAndNoCamera();
    void aboutBoxes();

private:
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
    QVERIFY(oConfig == qEnvironmentVariable("XDG_CONFIG_HOME"));
    QFile oUserDirs(oConfig + "/user-dirs.dirs");
    QVERIFY(oUserDirs.open(QIODevice::WriteOnly));
    oUserDirs.write("XDG_DOCUMENTS_DIR=\"" + QFile::encodeName(m_oDocuments) + "\"\n");
    oUserDirs.close();
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), m_oDocuments);
}

void TestSaving::init()
{
    vClearSettingsStore();
}

void TestSaving::cleanup()
{
    vCloseMessageBoxes();
}

void TestSaving::saveFilter_data()
{
    QTest::addColumn<int>("iType");
    QTest::addColumn<int>("iScreen");
    QTest::addColumn<bool>("bInterlaced");
    QTest::addColumn<QString>("oFilter");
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
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(3);
    poFind<QComboBox>(*pWindow, "ScreenMode")->setCurrentIndex(2);
    pWindow->repaint();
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
    auto pSecond = poSave(*pWindow, oOut + "/pic.sc5");
    QVERIFY(pSecond->m_bAnswered);
    QVERIFY(QFile::exists(oOut + "/pic.sc5"));
    QCOMPARE(WindowProbe::oSaveName(*pWindow), oOut + "/pic");

    auto pThird = poSave(*pWindow, oOut + "/pic");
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
    auto pFirst = poSave(*pWindow, oGood + "/first");
    QCOMPARE(WindowProbe::oSaveName(*pWindow), oGood + "/first");

    // A directory that does not exist: nothing can be written there.
    const QString oNowhere = oGood + "/missing/pic.sc8";
    auto pSecond = poSave(*pWindow, oNowhere);
    QVERIFY(pSecond->m_bAnswered);
    QCOMPARE(WindowProbe::oSaveName(*pWindow), oGood + "/first");
    const QList<QMessageBox *> oBoxes = oMessageBoxes("Save as...");
    QCOMPARE(oBoxes.size(), 1);
    QCOMPARE(oBoxes[0]->icon(), QMessageBox::Warning);
    QVERIFY(oBoxes[0]->text().contains(oNowhere));
    QVERIFY(!oBoxes[0]->isModal());
    QVERIFY(!QFileInfo::exists(oGood + "/missing"));
    // Closing the box frees it.
    QPointer<QMessageBox> pBox(oBoxes[0]);
    pBox->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(pBox.isNull());
}

void TestSaving::saveNeedsAPictureAndNoCamera()
{
    auto pWindow = poOpenWindow();
    {
        DialogAnswer oAnswer(m_oDir.path() + "/never");
        QMetaObject::invokeMethod(pWindow.get(), "SaveImage");
        QTest::qWait(50);
        QVERIFY(!oAnswer.m_bAnswered);
    }
    WindowProbe::vLoad(*pWindow, poMakePicture(8, 8));
    WindowProbe::vSetCameraMode(*pWindow, true);
    {
        DialogAnswer oAnswer(m_oDir.path() + "/never");
        QMetaObject::invokeMethod(pWindow.get(), "SaveImage");
        QTest::qWait(50);
        QVERIFY(!oAnswer.m_bAnswered);
    }
    WindowProbe::vSetCameraMode(*pWindow, false);
    QVERIFY(!QFile::exists(m_oDir.path() + "/never.png"));
}

void TestSaving::aboutBoxes()
{
    Window oWindow;
    QVERIFY(QMetaObject::invokeMethod(&oWindow, "About"));
    QVERIFY(QMetaObject::invokeMethod(&oWindow, "About"));
    const QList<QMessageBox *> oBoxes = oMessageBoxes("About ZUVui...");
    QCOMPARE(oBoxes.size(), 2);
    const QRegularExpression oForm("^Version: 3\\.4\nHash: ([0-9a-f]{40})\nDate: "
                                   "(\\d{4}-\\d\\d-\\d\\d_\\d\\d:\\d\\d:\\d\\d)$");
    const QRegularExpressionMatch oMatch = oForm.match(oBoxes[0]->text());
    QVERIFY2(oMatch.hasMatch(), qPrintable(oBoxes[0]->text()));
    QCOMPARE(oBoxes[1]->text(), oBoxes[0]->text());
    QVERIFY(!oBoxes[0]->parentWidget());

    // The build time lies in the past.
    QDateTime oBuilt = QDateTime::fromString(oMatch.captured(2), "yyyy-MM-dd_HH:mm:ss");
    QVERIFY(oBuilt.isValid());
    oBuilt.setTimeSpec(Qt::UTC);
    QVERIFY(oBuilt.toSecsSinceEpoch() <= QDateTime::currentSecsSinceEpoch() + 60);

    // The revision is a commit of this checkout (or zeros outside one).
    const QString oRevision = oMatch.captured(1);
    if (oRevision != QString(40, '0'))
    {
        QProcess oGit;
        oGit.start("git", {"-C", ZUVUI_SOURCE_DIR, "cat-file", "-e", oRevision + "^{commit}"});
        QVERIFY(oGit.waitForFinished(30000));
        QCOMPARE(oGit.exitCode(), 0);
    }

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
