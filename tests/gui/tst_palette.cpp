// Editing the custom palette: slots and sliders, the pick from the preview, swaps, the palette of
// the picture and palette files.

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <QTemporaryDir>

#include <cstring>

#include "colorbutton.h"
#include "windowprobe.h"
#include "zuv/format_qav.h"
#include "zuv/palette.h"

using namespace probe;

namespace
{

QByteArray oEntry(Window &oWindow, int i)
{
    return QByteArray(reinterpret_cast<const char *>(WindowProbe::oSettings(oWindow).m_aCustomPalette[i]), 4);
}

QByteArray oRGB(int iR, int iG, int iB)
{
    const char ac[4] = {char(iR), char(iG), char(iB), 0};
    return QByteArray(ac, 4);
}

QByteArray oPalette(Window &oWindow)
{
    return QByteArray(reinterpret_cast<const char *>(WindowProbe::oSettings(oWindow).m_aCustomPalette), 64);
}

// The MSX1 colours, as the custom palette starts.
const int g_aiMSX1[16][3] = {{0, 0, 0},      {0, 0, 0},      {73, 182, 73},   {109, 219, 109},
                             {73, 73, 182},  {146, 109, 255}, {182, 73, 36},  {73, 219, 255},
                             {219, 109, 73}, {255, 146, 109}, {219, 219, 73}, {219, 219, 146},
                             {36, 146, 36},  {182, 109, 182}, {219, 219, 219}, {255, 255, 255}};

// The MSX2 colours of PaletteType "MSX2".
const int g_aiMSX2[16][3] = {{0, 0, 0},     {0, 0, 0},      {36, 219, 36},  {109, 255, 109},
                             {36, 36, 255}, {73, 109, 255}, {182, 36, 36},  {73, 219, 255},
                             {255, 36, 36}, {255, 109, 109}, {219, 219, 36}, {219, 219, 146},
                             {36, 146, 36}, {219, 73, 182}, {182, 182, 182}, {255, 255, 255}};

QByteArray oTable(const int (*paiTable)[3])
{
    QByteArray o;
    for (int i = 0; i < 16; i++)
        o += oRGB(paiTable[i][0], paiTable[i][1], paiTable[i][2]);
    return o;
}

// A flat picture of one colour, shown by the PNG road unchanged (nearest display filter).
std::unique_ptr<Window> poWindowShowing(int iR, int iG, int iB)
{
    auto pWindow = poOpenWindow();
    poFind<QComboBox>(*pWindow, "DisplayFilter")->setCurrentIndex(1);
    pWindow->repaint();
    Image *pImage = new Image(20, 30, 3, 2, 1.0);
    for (int i = 0; i < 20 * 30; i++)
    {
        pImage->m_pPixels[3 * i] = static_cast<unsigned char>(iR);
        pImage->m_pPixels[3 * i + 1] = static_cast<unsigned char>(iG);
        pImage->m_pPixels[3 * i + 2] = static_cast<unsigned char>(iB);
    }
    WindowProbe::vLoad(*pWindow, pImage);
    return pWindow;
}

void vClickSlot(Window &oWindow, int i)
{
    QTest::mouseClick(poFind<ColorButton>(oWindow, QString("color%1").arg(i)), Qt::LeftButton);
    oWindow.repaint();
}

QStringList oLines(const QString &oPath)
{
    QFile oFile(oPath);
    if (!oFile.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringList();
    return QString::fromLatin1(oFile.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestPalette : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void slidersWithoutASelection();
    void slidersEditTheSelectedSlot();
    void rightClickPicksTheColour();
    void slotShowsTheEntryAsStored();
    void leftClickSelectsTheNearestSlot_data();
    void leftClickSelectsTheNearestSlot();
    void clicksThatPickNothing();
    void dragSwapsTwoSlots();
    void dragIndexOutsideTheSlotsIsIgnored_data();
    void dragIndexOutsideTheSlotsIsIgnored();
    void getFromImage();
    void paletteFileSaveAndLoad();
    void failedLoadKeepsThePalette_data();
    void failedLoadKeepsThePalette();
    void failedOrReplacingSaveIsTold();
    void paletteDialogsInCameraMode();

private:
    QTemporaryDir m_oDir;
};

void TestPalette::initTestCase()
{
    QVERIFY(m_oDir.isValid());
}

void TestPalette::init()
{
    vClearSettingsStore();
}

void TestPalette::slidersWithoutASelection()
{
    auto pWindow = poOpenWindow();
    QCOMPARE(oPalette(*pWindow), oTable(g_aiMSX1));
    QSlider *pRed = poFind<QSlider>(*pWindow, "R");
    QVERIFY(!pRed->isEnabled());
    pRed->setValue(3);
    QCOMPARE(poFind<QLabel>(*pWindow, "R_value")->text(), QString("3"));
    QCOMPARE(oPalette(*pWindow), oTable(g_aiMSX1));
}

void TestPalette::slidersEditTheSelectedSlot()
{
    auto pWindow = poOpenWindow();
    vClickSlot(*pWindow, 3);
    QCOMPARE(WindowProbe::oSettings(*pWindow).m_iSelectedColor, 3);
    QVERIFY(poFind<ColorButton>(*pWindow, "color3")->m_bSelected);
    QVERIFY(poFind<QSlider>(*pWindow, "G")->isEnabled());
    // The sliders show slot 3 (109, 219, 109) in levels.
    QCOMPARE(poFind<QSlider>(*pWindow, "R")->value(), 3);
    QCOMPARE(poFind<QSlider>(*pWindow, "G")->value(), 6);
    QCOMPARE(poFind<QSlider>(*pWindow, "B")->value(), 3);
    poFind<QSlider>(*pWindow, "G")->setValue(5);
    QCOMPARE(oEntry(*pWindow, 3), oRGB(109, 182, 109));
    QCOMPARE(poFind<QLabel>(*pWindow, "G_value")->text(), QString("5"));
    // Every level lands on the MSX grid.
    const int aiGrid[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    for (int iLevel = 0; iLevel < 8; iLevel++)
    {
        poFind<QSlider>(*pWindow, "B")->setValue(iLevel);
        QCOMPARE(int(WindowProbe::oSettings(*pWindow).m_aCustomPalette[3][2]), aiGrid[iLevel]);
    }
    pWindow->repaint();
    QCOMPARE(poFind<ColorButton>(*pWindow, "color3")->m_oColor[1], static_cast<unsigned char>(182));
    // Clicking the selected slot again keeps it selected.
    vClickSlot(*pWindow, 3);
    QCOMPARE(WindowProbe::oSettings(*pWindow).m_iSelectedColor, 3);
}

void TestPalette::rightClickPicksTheColour()
{
    auto pWindow = poWindowShowing(200, 100, 50);
    QCOMPARE(QColor(WindowProbe::pPreview(*pWindow)->pixel(512, 384)), QColor(200, 100, 50));
    vClickSlot(*pWindow, 3);
    poFind<QSlider>(*pWindow, "R")->setValue(5);
    poFind<QSlider>(*pWindow, "G")->setValue(2);
    poFind<QSlider>(*pWindow, "B")->setValue(1);
    pWindow->repaint();
    QCOMPARE(oEntry(*pWindow, 3), oRGB(182, 73, 36));

    WindowProbe::vMousePress(*pWindow, QPoint(512, 384), Qt::RightButton);
    QCOMPARE(oEntry(*pWindow, 3), oRGB(200, 100, 50));
    QCOMPARE(poFind<ColorButton>(*pWindow, "color3")->m_oColor[0], static_cast<unsigned char>(200));
    // The refresh moves only G (level 2 to 3), which snaps green alone.
    pWindow->repaint();
    QCOMPARE(poFind<QSlider>(*pWindow, "R")->value(), 5);
    QCOMPARE(poFind<QSlider>(*pWindow, "G")->value(), 3);
    QCOMPARE(poFind<QSlider>(*pWindow, "B")->value(), 1);
    QCOMPARE(oEntry(*pWindow, 3), oRGB(200, 109, 50));
    QCOMPARE(WindowProbe::oSettings(*pWindow).m_iSelectedColor, 3);
}

void TestPalette::slotShowsTheEntryAsStored()
{
    // Slot 4 holds (73, 73, 182), levels 2, 2, 5; the picked (156, 139, 74) has levels 4, 4, 2, so
    // the refresh moves every slider and snaps every component.
    auto pWindow = poWindowShowing(156, 139, 74);
    vClickSlot(*pWindow, 4);
    WindowProbe::vMousePress(*pWindow, QPoint(512, 384), Qt::RightButton);
    pWindow->repaint();
    QCOMPARE(oEntry(*pWindow, 4), oRGB(146, 146, 73));
    const ColorButton *pSlot = poFind<ColorButton>(*pWindow, "color4");
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(pSlot->m_oColor), 4), oEntry(*pWindow, 4));
    // Every slot shows its entry.
    for (int i = 0; i < 16; i++)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(poFind<ColorButton>(*pWindow, QString("color%1").arg(i))->m_oColor), 4),
                 oEntry(*pWindow, i));
}

void TestPalette::leftClickSelectsTheNearestSlot_data()
{
    QTest::addColumn<int>("iButton");
    QTest::addColumn<QPoint>("oPosition");
    QTest::addColumn<int>("iSlot");
    // The preview of the flat picture stands at x 256 to 767; the checkerboard around it is white
    // where x + y is even. Slots 0 and 1 are both black: the lower one wins.
    QTest::newRow("left, black") << int(Qt::LeftButton) << QPoint(1, 0) << 0;
    QTest::newRow("left, white") << int(Qt::LeftButton) << QPoint(0, 0) << 15;
    QTest::newRow("middle, white") << int(Qt::MiddleButton) << QPoint(1023, 767) << 15;
    QTest::newRow("left, the picture") << int(Qt::LeftButton) << QPoint(300, 300) << 8;
    QTest::newRow("left, the last pixel of the area") << int(Qt::LeftButton) << QPoint(1023, 766) << 0;
}

void TestPalette::leftClickSelectsTheNearestSlot()
{
    QFETCH(int, iButton);
    QFETCH(QPoint, oPosition);
    QFETCH(int, iSlot);
    // (210, 100, 70): nearest MSX1 entry by RGB is slot 8 (219, 109, 73).
    auto pWindow = poWindowShowing(210, 100, 70);
    vClickSlot(*pWindow, 5);
    const QByteArray oBefore = oPalette(*pWindow);
    WindowProbe::vMousePress(*pWindow, oPosition, static_cast<Qt::MouseButton>(iButton));
    QCOMPARE(WindowProbe::oSettings(*pWindow).m_iSelectedColor, iSlot);
    QVERIFY(poFind<ColorButton>(*pWindow, QString("color%1").arg(iSlot))->m_bSelected);
    QCOMPARE(oPalette(*pWindow), oBefore);
}

void TestPalette::clicksThatPickNothing()
{
    // Before any picture: nothing happens.
    auto pWindow = poOpenWindow();
    WindowProbe::vMousePress(*pWindow, QPoint(100, 100), Qt::LeftButton);
    QCOMPARE(WindowProbe::oSettings(*pWindow).m_iSelectedColor, -1);

    // Outside the render area nothing happens either, and a right click without a selection selects.
    auto pShowing = poWindowShowing(255, 255, 255);
    WindowProbe::vMousePress(*pShowing, QPoint(1024, 100), Qt::LeftButton);
    WindowProbe::vMousePress(*pShowing, QPoint(1200, 300), Qt::RightButton);
    QCOMPARE(WindowProbe::oSettings(*pShowing).m_iSelectedColor, -1);
    QCOMPARE(oPalette(*pShowing), oTable(g_aiMSX1));
    WindowProbe::vMousePress(*pShowing, QPoint(400, 400), Qt::RightButton);
    QCOMPARE(WindowProbe::oSettings(*pShowing).m_iSelectedColor, 15);
    QCOMPARE(oPalette(*pShowing), oTable(g_aiMSX1));
}

void TestPalette::dragSwapsTwoSlots()
{
    auto pWindow = poOpenWindow();
    vClickSlot(*pWindow, 2);
    // Slot 2 dropped on slot 9: the button of slot 9 reports (9, 2).
    emit poFind<ColorButton>(*pWindow, "color9")->vDragAndDropped(9, 2);
    QCOMPARE(oEntry(*pWindow, 2), oRGB(255, 146, 109));
    QCOMPARE(oEntry(*pWindow, 9), oRGB(73, 182, 73));
    QCOMPARE(WindowProbe::oSettings(*pWindow).m_iSelectedColor, 2);
    pWindow->repaint();
    QCOMPARE(poFind<ColorButton>(*pWindow, "color2")->m_oColor[0], static_cast<unsigned char>(255));
    QVERIFY(poFind<ColorButton>(*pWindow, "color2")->m_bSelected);
    // The sliders follow the new colour of the selected slot.
    QCOMPARE(poFind<QSlider>(*pWindow, "R")->value(), 7);
    // On itself: nothing changes.
    const QByteArray oBefore = oPalette(*pWindow);
    emit poFind<ColorButton>(*pWindow, "color4")->vDragAndDropped(4, 4);
    QCOMPARE(oPalette(*pWindow), oBefore);
}

void TestPalette::dragIndexOutsideTheSlotsIsIgnored_data()
{
    QTest::addColumn<int>("iTarget");
    QTest::addColumn<int>("iSource");
    // Payload bytes of another application's drag, read as signed bytes.
    QTest::newRow("0xF0") << 7 << -16;
    QTest::newRow("0xFF") << 7 << -1;
    QTest::newRow("16") << 7 << 16;
    QTest::newRow("127") << 0 << 127;
    QTest::newRow("-128") << 15 << -128;
    QTest::newRow("target 16") << 16 << 3;
}

void TestPalette::dragIndexOutsideTheSlotsIsIgnored()
{
    QFETCH(int, iTarget);
    QFETCH(int, iSource);
    auto pWindow = poOpenWindow();
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "vColorButtonDragAndDropped", Q_ARG(int, iTarget),
                                      Q_ARG(int, iSource)));
    QCOMPARE(oPalette(*pWindow), oTable(g_aiMSX1));
}

void TestPalette::getFromImage()
{
    auto pWindow = poOpenWindow();
    poFind<QComboBox>(*pWindow, "ConversionType")->setCurrentIndex(3);
    poFind<QComboBox>(*pWindow, "ScreenMode")->setCurrentIndex(2);
    poFind<QComboBox>(*pWindow, "PaletteType")->setCurrentIndex(3);   // MSX2
    pWindow->repaint();
    // Without a picture nothing happens.
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "GetFromImage"));
    QCOMPARE(oPalette(*pWindow), oTable(g_aiMSX1));

    WindowProbe::vLoad(*pWindow, poMakePicture(40, 24));
    QVERIFY(poFind<QWidget>(*pWindow, "GetFromImage")->isEnabled());
    const int iConversions = WindowProbe::iConversions(*pWindow);
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "GetFromImage"));
    QCOMPARE(oPalette(*pWindow), oTable(g_aiMSX2));
    QCOMPARE(WindowProbe::iConversions(*pWindow), iConversions);   // not a preview conversion

    // Auto: the palette generated for the picture.
    poFind<QComboBox>(*pWindow, "PaletteType")->setCurrentIndex(0);
    vSettle(*pWindow);
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "GetFromImage"));
    Palette oGenerated;
    oWriteImageToQAVFile(WindowProbe::pSource(*pWindow), &WindowProbe::oSettings(*pWindow), nullptr, nullptr,
                         &oGenerated, 0);
    QCOMPARE(oPalette(*pWindow), QByteArray(reinterpret_cast<const char *>(oGenerated.m_aColors), 64));
    QVERIFY(oPalette(*pWindow) != oTable(g_aiMSX2));

    // Screen 8 stores no palette: the button is disabled and the slot changes nothing.
    const QByteArray oBefore = oPalette(*pWindow);
    poFind<QComboBox>(*pWindow, "ScreenMode")->setCurrentIndex(5);
    pWindow->repaint();
    QVERIFY(!poFind<QWidget>(*pWindow, "GetFromImage")->isEnabled());
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "GetFromImage"));
    QCOMPARE(oPalette(*pWindow), oBefore);
}

void TestPalette::paletteFileSaveAndLoad()
{
    auto pWindow = poOpenWindow();
    vClickSlot(*pWindow, 0);
    poFind<QSlider>(*pWindow, "R")->setValue(7);   // slot 0 becomes (255, 0, 0)
    const QString oBase = m_oDir.path() + "/mypal";
    {
        DialogAnswer oAnswer(oBase);
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "SavePalette"));
        QVERIFY(oAnswer.m_bAnswered);
        QCOMPARE(oAnswer.m_oTitle, QString("Save as..."));
        QCOMPARE(oAnswer.m_oFilters, QStringList("*.gpl"));
        QVERIFY(!oAnswer.m_pParent);
    }
    // Kept as written: the writer added the extension.
    QCOMPARE(WindowProbe::oPaletteFile(*pWindow), oBase + ".gpl");
    QStringList oExpected;
    for (int i = 0; i < 16; i++)
        oExpected << (i == 0 ? QString("255 0 0") : QString("%1 %2 %3").arg(g_aiMSX1[i][0]).arg(g_aiMSX1[i][1]).arg(g_aiMSX1[i][2]));
    QCOMPARE(oLines(oBase + ".gpl"), oExpected);
    // No slot selected from here on, so that no refresh snaps loaded colours to the sliders.
    QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "ResetToDefaults"));
    pWindow->repaint();
    QCOMPARE(WindowProbe::oSettings(*pWindow).m_iSelectedColor, -1);

    // Three colours, rounded to MSX levels as they load; the rest repeat the last one.
    QFile oFile(m_oDir.path() + "/three.gpl");
    QVERIFY(oFile.open(QIODevice::WriteOnly));
    oFile.write("GIMP Palette\n36 73 109\n146 182 219 named\n100 18 19\n");
    oFile.close();
    {
        DialogAnswer oAnswer(m_oDir.path() + "/three.gpl");
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "LoadPalette"));
        QVERIFY(oAnswer.m_bAnswered);
        QCOMPARE(oAnswer.m_oTitle, QString("Load..."));
        QCOMPARE(oAnswer.m_pParent.data(), pWindow.get());
        // The dialog starts at the palette file used last.
        QCOMPARE(oAnswer.m_oOffered, QStringList(oBase + ".gpl"));
    }
    QCOMPARE(oEntry(*pWindow, 0), oRGB(36, 73, 109));
    QCOMPARE(oEntry(*pWindow, 1), oRGB(146, 182, 219));
    for (int i = 2; i < 16; i++)
        QCOMPARE(oEntry(*pWindow, i), oRGB(109, 0, 36));
    QCOMPARE(WindowProbe::oPaletteFile(*pWindow), m_oDir.path() + "/three.gpl");

    // The file saved first loads back.
    {
        DialogAnswer oAnswer(oBase + ".gpl");
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "LoadPalette"));
    }
    QCOMPARE(oEntry(*pWindow, 0), oRGB(255, 0, 0));
    QCOMPARE(oEntry(*pWindow, 15), oRGB(255, 255, 255));

    // Cancelling changes nothing.
    const QByteArray oBefore = oPalette(*pWindow);
    {
        DialogAnswer oAnswer{QString()};
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "LoadPalette"));
        QVERIFY(oAnswer.m_bAnswered);
    }
    QCOMPARE(oPalette(*pWindow), oBefore);
    QCOMPARE(WindowProbe::oPaletteFile(*pWindow), oBase + ".gpl");
}

void TestPalette::failedLoadKeepsThePalette_data()
{
    QTest::addColumn<QString>("oName");
    QTest::addColumn<QByteArray>("oContents");
    QTest::addColumn<QString>("oReason");
    QTest::newRow("no colour") << "words.gpl" << QByteArray("GIMP Palette\nName: no colours at all\n") << "It holds no colour.";
    QTest::newRow("empty raw file") << "empty.pal" << QByteArray("") << "It holds no colour.";
}

void TestPalette::failedLoadKeepsThePalette()
{
    QFETCH(QString, oName);
    QFETCH(QByteArray, oContents);
    QFETCH(QString, oReason);
    auto pWindow = poOpenWindow();
    const QString oPath = m_oDir.path() + "/" + oName;
    {
        QFile oFile(oPath);
        QVERIFY(oFile.open(QIODevice::WriteOnly));
        oFile.write(oContents);
    }
    {
        DialogAnswer oAnswer(oPath);
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "LoadPalette"));
        QVERIFY(oAnswer.m_bAnswered);
    }
    QCOMPARE(oPalette(*pWindow), oTable(g_aiMSX1));
    // Told in a box that does not hold the window up, naming the file and why.
    QMessageBox *pBox = pWindow->findChild<QMessageBox *>("PaletteLoadFailed");
    QVERIFY(pBox);
    QVERIFY(pBox->isVisible());
    QVERIFY(!pBox->isModal());
    QCOMPARE(pBox->icon(), QMessageBox::Warning);
    QCOMPARE(pBox->text(), "No palette was loaded from:\n\n" + oPath + "\n" + oReason);
    QVERIFY(bCloseAndFree(pBox));
}

void TestPalette::failedOrReplacingSaveIsTold()
{
    auto pWindow = poOpenWindow();
    // A directory that does not exist: nothing is written, and a box that does not hold the window
    // up says so.
    const QString oNowhere = m_oDir.path() + "/missing/pal";
    {
        DialogAnswer oAnswer(oNowhere);
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "SavePalette"));
        QVERIFY(oAnswer.m_bAnswered);
    }
    QVERIFY(!QFileInfo::exists(m_oDir.path() + "/missing"));
    QMessageBox *pBox = pWindow->findChild<QMessageBox *>("PaletteSaveFailed");
    QVERIFY(pBox);
    QVERIFY(pBox->isVisible());
    QVERIFY(!pBox->isModal());
    QCOMPARE(pBox->icon(), QMessageBox::Warning);
    // The dialog may make the answer absolute its own way; the name is as written.
    QVERIFY2(pBox->text().startsWith("The file was not written:\n"), qPrintable(pBox->text()));
    QVERIFY2(pBox->text().endsWith(oNowhere + ".gpl"), qPrintable(pBox->text()));
    QVERIFY(bCloseAndFree(pBox));

    // A name without the extension whose ".gpl" file exists: that file, which the dialog did not
    // show, is replaced only when the user agrees.
    const QString oBase = m_oDir.path() + "/mine";
    {
        QFile oFile(oBase + ".gpl");
        QVERIFY(oFile.open(QIODevice::WriteOnly));
        oFile.write("1 2 3\n");
    }
    {
        MessageBoxAnswer oQuestion(QMessageBox::No);
        DialogAnswer oAnswer(oBase);
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "SavePalette"));
        QVERIFY(oQuestion.m_bAnswered);
        QCOMPARE(oQuestion.m_oName, QString("ConfirmSave"));
        QCOMPARE(oQuestion.m_eDefault, QMessageBox::No);
        QCOMPARE(oQuestion.m_oText, "This file exists and will be replaced:\n" + oBase + ".gpl\n\nReplace?");
    }
    QCOMPARE(oLines(oBase + ".gpl"), QStringList("1 2 3"));
    {
        MessageBoxAnswer oQuestion(QMessageBox::Yes);
        DialogAnswer oAnswer(oBase);
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), "SavePalette"));
        QVERIFY(oQuestion.m_bAnswered);
    }
    QCOMPARE(oLines(oBase + ".gpl").size(), 16);
    QVERIFY(!pWindow->findChild<QMessageBox *>("PaletteSaveFailed"));
}

void TestPalette::paletteDialogsInCameraMode()
{
    auto pWindow = poOpenWindow();
    WindowProbe::vSetCameraMode(*pWindow, true);
    for (const char *pcSlot : {"LoadPalette", "SavePalette"})
    {
        DialogAnswer oAnswer(m_oDir.path() + "/camera");
        QVERIFY(QMetaObject::invokeMethod(pWindow.get(), pcSlot));
        QTest::qWait(30);
        QVERIFY(!oAnswer.m_bAnswered);
    }
    WindowProbe::vSetCameraMode(*pWindow, false);
    QVERIFY(!QFile::exists(m_oDir.path() + "/camera.gpl"));
}

ZUVUI_TEST_MAIN(TestPalette)
#include "tst_palette.moc"
