/*
 * Builds the generated Ui::Window form on a fresh QWidget before each test and checks it against
 * fixed expectations: a table of every named widget with its class, parent, geometry and text, a
 * slider table, the sixteen colour slots, per-class counts, fonts and alignments, child stacking
 * order, tab order and the plain state setupUi leaves. init and cleanup run around every test, so
 * each test sees a newly set up window and no changes carry over. The widget table plus the
 * sixteen colour buttons is asserted to cover all 117 descendants of the window.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "colorbutton.h"
#include "guitest.h"
#include "ui_window.h"

namespace
{

// One expected widget: object name, exact class name, the parent's object name, geometry and text.
struct WidgetRow
{
    const char *m_pcName;
    const char *m_pcClass;
    const char *m_pcParent;
    // Compared with QWidget::geometry, so the position is relative to the parent frame, not to the
    // window.
    int m_iX, m_iY, m_iWidth, m_iHeight;
    const char *m_pcText;   // label, button and check-box text; null for none
};

// Parent names are compared with parentWidget()->objectName(); W is the top-level window's own
// name, checked in windowIsFixedSize.
const char W[] = "Window";
const char GO[] = "GlobalOptions_frame";
const char CP[] = "CustomPalette_frame";
const char PO[] = "PNGOptions_frame";
const char MO[] = "MSXFormatsOption_frame";
const char AE[] = "AverageError_frame";

// 101 rows: the 20 direct children of the window, then the contents of each frame (18, 12, 4, 39
// and 8 rows); the colour slots are left to colourSlotsInTwoRowsOfEight.
const WidgetRow g_aWidgets[] = {
    {"renderArea", "QWidget", W, 0, 0, 1024, 768, nullptr},
    {"GlobalOptions_frame", "QFrame", W, 1030, 20, 331, 201, nullptr},
    {"GlobalOptions", "QLabel", W, 1040, 10, 111, 21, "Global settings"},
    {"CustomPalette_frame", "QFrame", W, 1030, 240, 331, 161, nullptr},
    {"CustomPalette", "QLabel", W, 1040, 230, 111, 17, "Custom palette"},
    {"ResetToDefaults", "QPushButton", W, 1130, 430, 131, 25, "Reset to defaults"},
    {"AverageError_frame", "QFrame", W, 1130, 500, 131, 121, nullptr},
    {"AverageError_label", "QLabel", W, 1140, 490, 101, 21, "Average error"},
    {"PNGOptions_frame", "QFrame", W, 1370, 20, 271, 61, nullptr},
    {"PNGOptions", "QLabel", W, 1380, 10, 101, 21, "PNG settings"},
    {"OutputSizeType", "QComboBox", W, 1380, 50, 101, 25, nullptr},
    {"MSXFormatsOption_frame", "QFrame", W, 1370, 100, 271, 551, nullptr},
    {"MSXFormatsOption", "QLabel", W, 1380, 90, 101, 21, "MSX settings"},
    {"CommandLine_label", "QLabel", W, 1030, 670, 611, 21, "Command line equivalent"},
    {"CommandLine", "QLineEdit", W, 1030, 690, 611, 25, nullptr},
    {"Copy", "QPushButton", W, 1030, 730, 91, 25, "Copy"},
    {"Paste", "QPushButton", W, 1130, 730, 91, 25, "Paste"},
    {"About", "QPushButton", W, 1230, 730, 91, 25, "About"},
    {"CaptureFromCamera", "QPushButton", W, 1330, 730, 171, 25, "Capture from camera..."},
    {"SaveImage", "QPushButton", W, 1510, 730, 131, 25, "Save image..."},

    {"ConversionType", "QComboBox", GO, 10, 30, 91, 25, nullptr},
    {"ConversionType_label", "QLabel", GO, 10, 10, 91, 21, "Convert to"},
    {"FitMode", "QComboBox", GO, 120, 30, 91, 25, nullptr},
    {"FitMode_label", "QLabel", GO, 120, 10, 91, 21, "Fit mode"},
    {"YJK2RGBInterpolation", "QComboBox", GO, 230, 50, 91, 25, nullptr},
    {"YJK2RGBInterpolation_label", "QLabel", GO, 230, 10, 91, 41, "YJK2RGB \ninterpolation"},
    {"ResizeFilter", "QComboBox", GO, 10, 100, 91, 25, nullptr},
    {"ResizeFilter_label", "QLabel", GO, 10, 60, 91, 41, "Resize filter"},
    {"DisplayFilter", "QComboBox", GO, 120, 100, 91, 25, nullptr},
    {"DisplayFilter_label", "QLabel", GO, 120, 60, 91, 41, "Display\nfilter"},
    {"RealMSXAspectRatio", "QCheckBox", GO, 240, 100, 16, 16, ""},
    {"RealMSXAspectRatio_label", "QLabel", GO, 250, 90, 67, 41, "MSX\nreal A.R."},
    {"InputAspectRatioType", "QComboBox", GO, 10, 160, 81, 25, nullptr},
    {"InputAspectRatioType_label", "QLabel", GO, 10, 140, 81, 20, "Input A.R."},
    {"CustomInputAspectRatio", "QLineEdit", GO, 100, 160, 51, 25, nullptr},
    {"OutputAspectRatioType", "QComboBox", GO, 170, 160, 81, 25, nullptr},
    {"OutputAspectRatioType_label", "QLabel", GO, 170, 140, 81, 17, "Output A.R."},
    {"CustomOutputAspectRatio", "QLineEdit", GO, 260, 160, 51, 25, nullptr},

    {"R", "QSlider", CP, 30, 70, 131, 20, nullptr},
    {"R_label", "QLabel", CP, 10, 70, 21, 21, "R"},
    {"R_value", "QLabel", CP, 160, 70, 31, 21, "0"},
    {"G", "QSlider", CP, 30, 100, 131, 20, nullptr},
    {"G_label", "QLabel", CP, 10, 100, 21, 21, "G"},
    {"G_value", "QLabel", CP, 160, 100, 31, 21, "0"},
    {"B", "QSlider", CP, 30, 130, 131, 20, nullptr},
    {"B_label", "QLabel", CP, 10, 130, 21, 21, "B"},
    {"B_value", "QLabel", CP, 160, 130, 31, 21, "0"},
    {"GetFromImage", "QPushButton", CP, 190, 70, 121, 25, "Get from image"},
    {"LoadPalette", "QPushButton", CP, 220, 100, 61, 25, "Load..."},
    {"SavePalette", "QPushButton", CP, 220, 130, 61, 25, "Save..."},

    {"OutputSizeType_label", "QLabel", PO, 10, 10, 101, 17, "Output size"},
    {"OutputWidth", "QLineEdit", PO, 120, 30, 61, 25, nullptr},
    {"x_label", "QLabel", PO, 180, 30, 21, 21, "x"},
    {"OutputHeight", "QLineEdit", PO, 200, 30, 61, 25, nullptr},

    {"ScreenMode", "QComboBox", MO, 10, 30, 121, 25, nullptr},
    {"ScreenMode_label", "QLabel", MO, 10, 10, 121, 21, "Screen"},
    {"PaletteType", "QComboBox", MO, 140, 30, 121, 25, nullptr},
    {"PaletteType_label", "QLabel", MO, 140, 10, 121, 21, "Palette type"},
    {"InterlacedMode", "QCheckBox", MO, 10, 60, 92, 21, "Interlaced"},
    {"Screen10Palette", "QCheckBox", MO, 140, 60, 111, 21, "SC10 palette"},
    {"RGB2YJKMethod", "QComboBox", MO, 10, 110, 121, 25, nullptr},
    {"RGB2YJKMethod_label", "QLabel", MO, 10, 90, 121, 21, "RGB2YJK method"},
    {"DeltaMethod", "QComboBox", MO, 140, 110, 121, 25, nullptr},
    {"DeltaMethod_label", "QLabel", MO, 140, 90, 121, 21, "Delta method"},
    {"HorizontalShift", "QSlider", MO, 130, 140, 91, 20, nullptr},
    {"HorizontalShift_label", "QLabel", MO, 10, 140, 121, 21, "Horizontal scroll"},
    {"HorizontalShift_value", "QLabel", MO, 220, 140, 41, 21, "0"},
    {"BrightnessWeight", "QSlider", MO, 10, 190, 251, 20, nullptr},
    {"BrightnessWeight_label", "QLabel", MO, 10, 170, 201, 21, "Brightness coeff."},
    {"BrightnessWeight_value", "QLabel", MO, 210, 170, 51, 21, "0"},
    {"PaletteDetailsEnhancement", "QSlider", MO, 10, 230, 251, 20, nullptr},
    {"PaletteDetailsEnhancement_label", "QLabel", MO, 10, 210, 201, 21, "Palette details"},
    {"PaletteDetailsEnhancement_value", "QLabel", MO, 210, 210, 51, 21, "0"},
    {"Screen2DetailsEnhancement", "QSlider", MO, 10, 270, 251, 20, nullptr},
    {"Screen2DetailsEnhancement_label", "QLabel", MO, 10, 250, 201, 21, "Screen 2 details"},
    {"Screen2DetailsEnhancement_value", "QLabel", MO, 210, 250, 51, 21, "0"},
    {"YJKDetailsEnhancement", "QSlider", MO, 9, 310, 251, 20, nullptr},
    {"YJKDetailsEnhancement_label", "QLabel", MO, 10, 290, 201, 21, "YJK details"},
    {"YJKDetailsEnhancement_value", "QLabel", MO, 210, 290, 51, 21, "0"},
    {"DitheringMode", "QComboBox", MO, 70, 350, 131, 25, nullptr},
    {"DitheringMode_label", "QLabel", MO, 70, 330, 131, 21, "Dithering mode"},
    {"ErrorDiffusionFactor", "QSlider", MO, 10, 400, 251, 20, nullptr},
    {"ErrorDiffusionFactor_label", "QLabel", MO, 10, 380, 201, 21, "Error diffusion factor"},
    {"ErrorDiffusionFactor_value", "QLabel", MO, 210, 380, 51, 21, "0"},
    {"BayerFactor", "QSlider", MO, 10, 440, 251, 20, nullptr},
    {"BayerFactor_label", "QLabel", MO, 10, 420, 201, 21, "Bayer factor"},
    {"BayerFactor_value", "QLabel", MO, 210, 420, 51, 21, "0"},
    {"BayerLowThreshold", "QSlider", MO, 10, 480, 251, 20, nullptr},
    {"BayerLowThreshold_label", "QLabel", MO, 10, 460, 201, 21, "Bayer low threshold"},
    {"BayerLowThreshold_value", "QLabel", MO, 210, 460, 51, 21, "0"},
    {"BayerHighThreshold", "QSlider", MO, 10, 520, 251, 20, nullptr},
    {"BayerHighThreshold_label", "QLabel", MO, 10, 500, 201, 21, "Bayer high threshold"},
    {"BayerHighThreshold_value", "QLabel", MO, 210, 500, 51, 21, "0"},

    {"AverageErrorR_label", "QLabel", AE, 10, 20, 51, 21, "R"},
    {"AverageErrorR", "QLabel", AE, 70, 20, 51, 21, "0.000"},
    {"AverageErrorG_label", "QLabel", AE, 10, 40, 51, 21, "G"},
    {"AverageErrorG", "QLabel", AE, 70, 40, 51, 21, "0.000"},
    {"AverageErrorB_label", "QLabel", AE, 10, 60, 51, 21, "B"},
    {"AverageErrorB", "QLabel", AE, 70, 60, 51, 21, "0.000"},
    {"AverageErrorRGB_label", "QLabel", AE, 10, 90, 51, 21, "R+G+B"},
    {"AverageErrorRGB", "QLabel", AE, 70, 90, 51, 21, "0.000"},
};

// Expected range, page step, whether ticks are drawn below, and starting value of one slider.
struct SliderRow
{
    const char *m_pcName;
    int m_iMinimum, m_iMaximum, m_iPageStep;
    bool m_bTicks;
    int m_iInitialValue;
};

// HorizontalShift is the only row whose starting value is not its minimum: it starts at 0, in the
// middle of -4..4.
const SliderRow g_aSliders[] = {
    {"R", 0, 7, 2, true, 0},
    {"G", 0, 7, 2, true, 0},
    {"B", 0, 7, 2, true, 0},
    {"HorizontalShift", -4, 4, 2, true, 0},
    {"BrightnessWeight", 0, 10000, 100, false, 0},
    {"PaletteDetailsEnhancement", 1000, 41000, 100, false, 1000},
    {"Screen2DetailsEnhancement", 1000, 41000, 100, false, 1000},
    {"YJKDetailsEnhancement", 1000, 41000, 100, false, 1000},
    {"ErrorDiffusionFactor", 0, 1000, 100, false, 0},
    {"BayerFactor", 0, 1000, 100, false, 0},
    {"BayerLowThreshold", 0, 1000, 100, false, 0},
    {"BayerHighThreshold", 0, 1000, 100, false, 0},
};

// The bold section titles; AverageError_label is the one whose frame is not its name plus _frame,
// which propertiesOfEachKind handles apart.
const char *const g_apcTitles[] = {"GlobalOptions", "CustomPalette", "AverageError_label", "PNGOptions", "MSXFormatsOption"};

// Object names in list order, so a widget chain can be compared as a string list.
QStringList oNames(const QList<QWidget *> &oWidgets)
{
    QStringList oResult;
    for (QWidget *pWidget : oWidgets)
        oResult << pWidget->objectName();
    return oResult;
}

QStringList oChildOrder(QWidget *pParent)
{
    // Children in stacking order, bottom first.
    QStringList oResult;
    // children() can also hold objects that are not widgets; isWidgetType keeps them out of the
    // order.
    for (QObject *pChild : pParent->children())
        if (pChild->isWidgetType())
            oResult << pChild->objectName();
    return oResult;
}

} // namespace

class TestForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void windowIsFixedSize();
    void widgetTable();
    void colourSlotsInTwoRowsOfEight();
    void kindCounts();
    void sliders();
    void propertiesOfEachKind();
    void stackingOrder();
    void focusOrder();
    void setupLeavesEverythingPlain();

private:
    // Both are made in init and deleted in cleanup for every test; m_pUi only holds pointers to
    // widgets that m_pWindow owns through parenting.
    QWidget *m_pWindow = nullptr;
    Ui::Window *m_pUi = nullptr;
};

void TestForm::init()
{
    m_pWindow = new QWidget;
    m_pUi = new Ui::Window;
    m_pUi->setupUi(m_pWindow);
}

void TestForm::cleanup()
{
    // Ui::Window only holds pointers, so deleting it first frees no widgets; deleting the window
    // then destroys every child widget.
    delete m_pUi;
    delete m_pWindow;
    m_pUi = nullptr;
    m_pWindow = nullptr;
}

void TestForm::windowIsFixedSize()
{
    QCOMPARE(m_pWindow->objectName(), QString("Window"));
    // Size, minimum and maximum are all 1648 x 768 with fixed policies, so the window cannot be
    // resized.
    QCOMPARE(m_pWindow->size(), QSize(1648, 768));
    QCOMPARE(m_pWindow->minimumSize(), QSize(1648, 768));
    QCOMPARE(m_pWindow->maximumSize(), QSize(1648, 768));
    QCOMPARE(m_pWindow->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(m_pWindow->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QWidget *pArea = m_pUi->renderArea;
    // The render area is pinned to the same 1024 x 768 that its table row gives as geometry.
    QCOMPARE(pArea->minimumSize(), QSize(1024, 768));
    QCOMPARE(pArea->maximumSize(), QSize(1024, 768));
    QCOMPARE(pArea->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(pArea->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}

void TestForm::widgetTable()
{
    for (const WidgetRow &oRow : g_aWidgets)
    {
        const QString oName = oRow.m_pcName;
        // findChild searches recursively, so widgets inside frames are found from the window.
        QWidget *pWidget = m_pWindow->findChild<QWidget *>(oName);
        QVERIFY2(pWidget, qPrintable(oName));
        // Exact class name, so a subclass in place of the listed class fails the row.
        QCOMPARE(QString(pWidget->metaObject()->className()), QString(oRow.m_pcClass));
        QCOMPARE(pWidget->parentWidget()->objectName(), QString(oRow.m_pcParent));
        QCOMPARE(pWidget->geometry(), QRect(oRow.m_iX, oRow.m_iY, oRow.m_iWidth, oRow.m_iHeight));
        QString oText;
        // Labels, buttons and check boxes (as QAbstractButton) and line edits report text; combo
        // boxes, sliders, frames and the plain widget leave it empty, so a null and an empty
        // m_pcText both mean no text.
        if (QLabel *pLabel = qobject_cast<QLabel *>(pWidget))
            oText = pLabel->text();
        else if (QAbstractButton *pButton = qobject_cast<QAbstractButton *>(pWidget))
            oText = pButton->text();
        else if (QLineEdit *pEdit = qobject_cast<QLineEdit *>(pWidget))
            oText = pEdit->text();
        QCOMPARE(oText, QString(oRow.m_pcText ? oRow.m_pcText : ""));
    }
}

void TestForm::colourSlotsInTwoRowsOfEight()
{
    ColorButton *const apButtons[16] = {
        m_pUi->color0, m_pUi->color1, m_pUi->color2, m_pUi->color3, m_pUi->color4, m_pUi->color5,
        m_pUi->color6, m_pUi->color7, m_pUi->color8, m_pUi->color9, m_pUi->color10, m_pUi->color11,
        m_pUi->color12, m_pUi->color13, m_pUi->color14, m_pUi->color15};
    for (int i = 0; i < 16; i++)
    {
        QCOMPARE(apButtons[i]->objectName(), QString("color%1").arg(i));
        QCOMPARE(apButtons[i]->parentWidget(), static_cast<QWidget *>(m_pUi->CustomPalette_frame));
        // Eight 25-pixel slots 30 pixels apart in each row: slot 7 lands at (260, 10) and slot 9
        // at (80, 40).
        QCOMPARE(apButtons[i]->geometry(), QRect(50 + 30 * (i % 8), 10 + 30 * (i / 8), 25, 25));
        // Every slot starts unselected.
        QVERIFY(!apButtons[i]->m_bSelected);
    }
}

void TestForm::kindCounts()
{
    const QList<QWidget *> oAll = m_pWindow->findChildren<QWidget *>();
    // findChildren is recursive, so frame contents count too.
    QCOMPARE(oAll.size(), 117);
    // Every widget of the form is in the table or is a colour slot.
    QCOMPARE(int(sizeof(g_aWidgets) / sizeof(g_aWidgets[0])) + 16, 117);
    QHash<QString, int> oKinds;
    for (QWidget *pWidget : oAll)
        oKinds[pWidget->metaObject()->className()]++;
    // These nine counts sum to 117, the total above, so no other class can appear.
    QCOMPARE(oKinds.value("QFrame"), 5);
    QCOMPARE(oKinds.value("QLabel"), 53);
    QCOMPARE(oKinds.value("QComboBox"), 13);
    QCOMPARE(oKinds.value("QSlider"), 12);
    QCOMPARE(oKinds.value("QPushButton"), 9);
    QCOMPARE(oKinds.value("QLineEdit"), 5);
    QCOMPARE(oKinds.value("QCheckBox"), 3);
    QCOMPARE(oKinds.value("QWidget"), 1);
    QCOMPARE(oKinds.value("ColorButton"), 16);
}

void TestForm::sliders()
{
    for (const SliderRow &oRow : g_aSliders)
    {
        QSlider *pSlider = m_pWindow->findChild<QSlider *>(oRow.m_pcName);
        QVERIFY2(pSlider, oRow.m_pcName);
        QCOMPARE(pSlider->orientation(), Qt::Horizontal);
        QCOMPARE(pSlider->minimum(), oRow.m_iMinimum);
        QCOMPARE(pSlider->maximum(), oRow.m_iMaximum);
        QCOMPARE(pSlider->pageStep(), oRow.m_iPageStep);
        QCOMPARE(pSlider->singleStep(), 1);
        // Only R, G, B and HorizontalShift draw ticks; the tick interval is checked only where
        // ticks are drawn.
        QCOMPARE(pSlider->tickPosition(), oRow.m_bTicks ? QSlider::TicksBelow : QSlider::NoTicks);
        if (oRow.m_bTicks)
            QCOMPARE(pSlider->tickInterval(), 1);
        // The value as setupUi leaves it, before any user change.
        QCOMPARE(pSlider->value(), oRow.m_iInitialValue);
    }
}

void TestForm::propertiesOfEachKind()
{
    for (QFrame *pFrame : m_pWindow->findChildren<QFrame *>())
    {
        if (QString(pFrame->metaObject()->className()) != "QFrame")
            continue;   // labels are frames too
        // Every plain frame is a raised styled panel.
        QCOMPARE(pFrame->frameShape(), QFrame::StyledPanel);
        QCOMPARE(pFrame->frameShadow(), QFrame::Raised);
    }
    QStringList oTitles;
    for (const char *pcTitle : g_apcTitles)
        oTitles << pcTitle;
    for (QLabel *pLabel : m_pWindow->findChildren<QLabel *>())
    {
        // Titles are bold, fill their own background and are left-aligned; every other label is
        // centred and transparent.
        const bool bTitle = oTitles.contains(pLabel->objectName());
        QCOMPARE(pLabel->font().bold(), bTitle);
        QCOMPARE(pLabel->autoFillBackground(), bTitle);
        QCOMPARE(pLabel->alignment(), bTitle ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter) : Qt::Alignment(Qt::AlignCenter));
        if (bTitle)
        {
            // Across the top border of its frame, 10 pixels right of the frame's left edge.
            QWidget *pFrame = m_pWindow->findChild<QWidget *>(pLabel->objectName() == "AverageError_label"
                                                                  ? QString("AverageError_frame")
                                                                  : pLabel->objectName() + "_frame");
            QVERIFY(pFrame);
            // GlobalOptions sits at (1040, 10) against its frame at (1030, 20), so it straddles
            // the frame's top border.
            QCOMPARE(pLabel->x(), pFrame->x() + 10);
            QCOMPARE(pLabel->y(), pFrame->y() - 10);
            QCOMPARE(pLabel->font().weight(), QFont::Bold);
            // Family and size come from the application font.
            QVERIFY(!(pLabel->font().resolveMask() & (QFont::FamilyResolved | QFont::SizeResolved)));
        }
    }
    // The four numeric edits are centred and have no validator, so any text can be typed into
    // them.
    for (const char *pcName : {"OutputWidth", "OutputHeight", "CustomInputAspectRatio", "CustomOutputAspectRatio"})
    {
        QLineEdit *pEdit = m_pWindow->findChild<QLineEdit *>(pcName);
        QCOMPARE(pEdit->alignment(), Qt::Alignment(Qt::AlignCenter));
        QVERIFY(pEdit->validator() == nullptr);
    }
    // The command line stays left-aligned and editable.
    QCOMPARE(m_pUi->CommandLine->alignment(), Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    QVERIFY(!m_pUi->CommandLine->isReadOnly());
}

void TestForm::stackingOrder()
{
    // Each title comes after its frame in this order, so it is drawn over the frame's top border
    // it straddles, with its filled background hiding the line beneath.
    QCOMPARE(oChildOrder(m_pWindow),
             QStringList({"AverageError_frame", "PNGOptions_frame", "MSXFormatsOption_frame", "CustomPalette_frame",
                          "CustomPalette", "GlobalOptions_frame", "GlobalOptions", "PNGOptions", "MSXFormatsOption",
                          "OutputSizeType", "SaveImage", "CommandLine_label", "CommandLine", "renderArea",
                          "ResetToDefaults", "CaptureFromCamera", "AverageError_label", "Copy", "Paste", "About"}));
    QCOMPARE(oChildOrder(m_pUi->GlobalOptions_frame),
             QStringList({"YJK2RGBInterpolation", "ConversionType", "ConversionType_label", "FitMode_label",
                          "ResizeFilter_label", "DisplayFilter_label", "FitMode", "DisplayFilter", "ResizeFilter",
                          "InputAspectRatioType_label", "OutputAspectRatioType_label", "InputAspectRatioType",
                          "OutputAspectRatioType", "RealMSXAspectRatio", "RealMSXAspectRatio_label",
                          "CustomInputAspectRatio", "CustomOutputAspectRatio", "YJK2RGBInterpolation_label"}));
    // Inside each frame the order differs from the table's order, so both are checked.
    QCOMPARE(oChildOrder(m_pUi->PNGOptions_frame), QStringList({"OutputSizeType_label", "OutputWidth", "x_label", "OutputHeight"}));
    QCOMPARE(oChildOrder(m_pUi->AverageError_frame),
             QStringList({"AverageErrorR_label", "AverageErrorR", "AverageErrorG_label", "AverageErrorG",
                          "AverageErrorB_label", "AverageErrorB", "AverageErrorRGB_label", "AverageErrorRGB"}));
    // The check box lies under the right part of its caption.
    QVERIFY(m_pUi->RealMSXAspectRatio->geometry().intersects(m_pUi->RealMSXAspectRatio_label->geometry()));
}

void TestForm::focusOrder()
{
    QList<QWidget *> oChain;
    // The focus chain is circular, so the walk stops on returning to the window; only widgets that
    // take tab focus are kept, which leaves out labels, frames, the render area and the NoFocus
    // colour buttons.
    for (QWidget *pWidget = m_pWindow->nextInFocusChain(); pWidget != m_pWindow; pWidget = pWidget->nextInFocusChain())
        if (pWidget->focusPolicy() & Qt::TabFocus)
            oChain << pWidget;
    // The expected order follows the form's own tab order rather than screen position: the PNG
    // size edits come first and OutputSizeType near the end.
    QCOMPARE(oNames(oChain),
             QStringList({"OutputWidth", "OutputHeight", "ConversionType", "FitMode", "DisplayFilter", "ResizeFilter",
                          "YJK2RGBInterpolation", "InputAspectRatioType", "OutputAspectRatioType", "RealMSXAspectRatio",
                          "CustomInputAspectRatio", "CustomOutputAspectRatio", "R", "G", "B", "GetFromImage",
                          "LoadPalette", "SavePalette", "BrightnessWeight", "HorizontalShift",
                          "PaletteDetailsEnhancement", "Screen2DetailsEnhancement", "YJKDetailsEnhancement",
                          "RGB2YJKMethod", "DeltaMethod", "ScreenMode", "PaletteType", "InterlacedMode",
                          "Screen10Palette", "ErrorDiffusionFactor", "BayerFactor", "BayerLowThreshold",
                          "BayerHighThreshold", "DitheringMode", "OutputSizeType", "SaveImage", "CommandLine",
                          "ResetToDefaults", "CaptureFromCamera", "Copy", "Paste", "About"}));
}

void TestForm::setupLeavesEverythingPlain()
{
    for (QWidget *pWidget : m_pWindow->findChildren<QWidget *>())
    {
        // isHidden rather than isVisible: the window is never shown, so isVisible would be false
        // for every widget, while isHidden is true only after an explicit hide.
        QVERIFY2(pWidget->isEnabled(), qPrintable(pWidget->objectName()));
        QVERIFY2(!pWidget->isHidden(), qPrintable(pWidget->objectName()));
        QVERIFY2(pWidget->toolTip().isEmpty(), qPrintable(pWidget->objectName()));
        QVERIFY2(pWidget->styleSheet().isEmpty(), qPrintable(pWidget->objectName()));
    }
    for (QComboBox *pBox : m_pWindow->findChildren<QComboBox *>())
    {
        // Combo boxes come out of setupUi with no items and no current index.
        QCOMPARE(pBox->count(), 0);
        QCOMPARE(pBox->currentIndex(), -1);
    }
    for (QCheckBox *pBox : m_pWindow->findChildren<QCheckBox *>())
        QVERIFY(!pBox->isChecked());
    for (QLineEdit *pEdit : m_pWindow->findChildren<QLineEdit *>())
        QVERIFY(pEdit->text().isEmpty());
    // The window title is left empty.
    QVERIFY(m_pWindow->windowTitle().isEmpty());
}

ZUVUI_TEST_MAIN(TestForm)
#include "tst_form.moc"
