// Every text of the window fits the room its widget gives it, in the application font at 13
// points: captions, read-outs at their widest values, check-box and button texts and every item
// of every combo box (each is shown in the box when chosen).

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>

#include "windowprobe.h"

using namespace probe;

namespace
{

// Where the style draws a check box's text.
QRect oCheckBoxTextRoom(QCheckBox &oBox)
{
    QStyleOptionButton oOption;
    oOption.initFrom(&oBox);
    oOption.text = oBox.text();
    return oBox.style()->subElementRect(QStyle::SE_CheckBoxContents, &oOption, &oBox);
}

QRect oButtonTextRoom(QPushButton &oButton)
{
    QStyleOptionButton oOption;
    oOption.initFrom(&oButton);
    oOption.text = oButton.text();
    return oButton.style()->subElementRect(QStyle::SE_PushButtonContents, &oOption, &oButton);
}

// A box that cannot be edited draws its current item in the edit field less a pixel each side.
QRect oComboTextRoom(QComboBox &oBox)
{
    QStyleOptionComboBox oOption;
    oOption.initFrom(&oBox);
    oOption.frame = oBox.hasFrame();
    oOption.editable = oBox.isEditable();
    oOption.subControls = QStyle::SC_All;
    return oBox.style()->subControlRect(QStyle::CC_ComboBox, &oOption, QStyle::SC_ComboBoxEditField, &oBox).adjusted(1, 0, -1, 0);
}

// The text as the widget lays it out in its room (lines of a multi-line caption included); empty
// when it fits, else what is cut.
QString oOverflow(const QWidget &oWidget, const QString &oText, const QRect &oRoom, int iAlignment)
{
    const QRect oNeeded = oWidget.fontMetrics().boundingRect(oRoom, iAlignment, oText);
    if (oRoom.contains(oNeeded))
        return QString();
    return QString("%1 \"%2\": needs %3x%4, has %5x%6")
        .arg(oWidget.objectName(), QString(oText).replace('\n', "\\n"))
        .arg(oNeeded.width()).arg(oNeeded.height()).arg(oRoom.width()).arg(oRoom.height());
}

QStringList oOverflows(QWidget &oWindow)
{
    QStringList oResult;
    auto vAdd = [&oResult](const QString &oLine) {
        if (!oLine.isEmpty())
            oResult << oLine;
    };
    for (QLabel *pLabel : oWindow.findChildren<QLabel *>())
        vAdd(oOverflow(*pLabel, pLabel->text(), pLabel->contentsRect(), int(pLabel->alignment())));
    for (QCheckBox *pBox : oWindow.findChildren<QCheckBox *>())
        if (!pBox->text().isEmpty())
            vAdd(oOverflow(*pBox, pBox->text(), oCheckBoxTextRoom(*pBox), Qt::AlignLeft | Qt::AlignVCenter));
    for (QPushButton *pButton : oWindow.findChildren<QPushButton *>())
        vAdd(oOverflow(*pButton, pButton->text(), oButtonTextRoom(*pButton), Qt::AlignCenter));
    for (QComboBox *pBox : oWindow.findChildren<QComboBox *>())
        for (int i = 0; i < pBox->count(); i++)
            vAdd(oOverflow(*pBox, pBox->itemText(i), oComboTextRoom(*pBox), Qt::AlignLeft | Qt::AlignVCenter));
    return oResult;
}

// The read-outs at their widest: each slider at the end with the most digits (the horizontal
// shift at -4), the errors at their greatest (an RMS error per channel is at most 255).
void vShowWidestValues(Window &oWindow)
{
    for (QSlider *pSlider : oWindow.findChildren<QSlider *>())
        pSlider->setValue(pSlider->minimum() < 0 ? pSlider->minimum() : pSlider->maximum());
    for (const char *pcName : {"AverageErrorR", "AverageErrorG", "AverageErrorB"})
        poFind<QLabel>(oWindow, pcName)->setText("255.000");
    poFind<QLabel>(oWindow, "AverageErrorRGB")->setText("765.000");
}

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void applicationFont();
    void everyTextFits();
    void aTextTooWideIsFound_data();
    void aTextTooWideIsFound();
};

void TestTextFit::initTestCase()
{
    vDressAsProgram();
}

void TestTextFit::init()
{
    vClearSettingsStore();
}

void TestTextFit::applicationFont()
{
    // The measure below is of the font the program asks for, not of a substitute.
    const QFontInfo oInfo(QApplication::font());
    QCOMPARE(oInfo.family(), QString("VAGRounded-Light"));
    QCOMPARE(oInfo.pointSize(), 13);
}

void TestTextFit::everyTextFits()
{
    std::unique_ptr<Window> pWindow = poOpenWindow();
    vShowWidestValues(*pWindow);
    QCOMPARE(poFind<QLabel>(*pWindow, "BrightnessWeight_value")->text(), QString("10.000"));
    QCOMPARE(poFind<QLabel>(*pWindow, "PaletteDetailsEnhancement_value")->text(), QString("41.000"));
    QCOMPARE(poFind<QLabel>(*pWindow, "HorizontalShift_value")->text(), QString("-4"));
    QCOMPARE(poFind<QLabel>(*pWindow, "R_value")->text(), QString("7"));
    const QStringList oCut = oOverflows(*pWindow);
    QVERIFY2(oCut.isEmpty(), qPrintable(oCut.join('\n')));
}

void TestTextFit::aTextTooWideIsFound_data()
{
    QTest::addColumn<QString>("oName");
    QTest::addColumn<QString>("oText");
    QTest::newRow("bold title") << "CustomPalette" << "Custom palette for all";
    QTest::newRow("read-out") << "AverageErrorRGB" << "76543.000";
    QTest::newRow("second line of a caption") << "DisplayFilter_label" << "Display\nfilter of the preview";
    QTest::newRow("check box") << "InterlacedMode" << "Interlaced pictures";
    QTest::newRow("button") << "LoadPalette" << "Load palette...";
    QTest::newRow("combo item") << "FitMode" << "Crop height and width";
}

void TestTextFit::aTextTooWideIsFound()
{
    QFETCH(QString, oName);
    QFETCH(QString, oText);
    std::unique_ptr<Window> pWindow = poOpenWindow();
    QWidget *pWidget = poFind<QWidget>(*pWindow, oName);
    if (QLabel *pLabel = qobject_cast<QLabel *>(pWidget))
        pLabel->setText(oText);
    else if (QAbstractButton *pButton = qobject_cast<QAbstractButton *>(pWidget))
        pButton->setText(oText);
    else if (QComboBox *pBox = qobject_cast<QComboBox *>(pWidget))
        pBox->addItem(oText);
    const QStringList oCut = oOverflows(*pWindow);
    QCOMPARE(oCut.size(), 1);
    QVERIFY2(oCut.first().startsWith(oName + " \""), qPrintable(oCut.first()));
}

ZUVUI_TEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
