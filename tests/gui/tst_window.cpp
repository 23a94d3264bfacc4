/*
 * Tests the main Window through its widgets, found by object name. Settings persist in the
 * QSettings group "ZUV": most tests open a window in an inner scope and read the store only after
 * it is destroyed, since the expected values are checked then. The expectations include that a
 * value equal to its default leaves no key. A repaint follows each control change before enabled
 * states or texts are checked. init and cleanup clear the store and the clipboard, so each test
 * starts from defaults. The data-driven tests cover the enabling rules, slider clamping to
 * thousandths, Bayer threshold coupling, and which typed sizes and ratios are accepted.
 */
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <cstring>
#include <memory>

#include "colorbutton.h"
#include "guitest.h"
#include "window.h"
#include "zuv/settings.h"

namespace
{

// Searches all descendants by type and object name. A missing widget ends the whole test run
// through qFatal rather than failing one test, so the returned pointer is never null.
template <typename T>
T *poFind(QWidget &oWindow, const QString &oName)
{
    T *pWidget = oWindow.findChild<T *>(oName);
    if (!pWidget)
        qFatal("no widget %s", qPrintable(oName));
    return pWidget;
}

// A shown window that has painted once, so that its controls show its settings.
std::unique_ptr<Window> poOpenWindow()
{
    // The caller owns the window; destroying it is what the tests treat as closing. qFatal stops
    // the run if the window is not exposed within QTest's default timeout.
    std::unique_ptr<Window> pWindow(new Window);
    pWindow->show();
    if (!QTest::qWaitForWindowExposed(pWindow.get()))
        qFatal("window not exposed");
    // repaint() paints synchronously, so the window's paint-time updates have run when this
    // returns.
    pWindow->repaint();
    return pWindow;
}

// Used after every control change, because the controls' enabled states and texts are checked only
// after a paint.
void vRepaint(Window &oWindow)
{
    oWindow.repaint();
}

// Returns an invalid QVariant when the key is absent, which is how tests check that no value was
// saved.
QVariant oStored(const QString &oKey)
{
    QSettings oStore;
    oStore.beginGroup("ZUV");
    return oStore.value(oKey);
}

// Only the direct keys of the "ZUV" group are listed, not subgroups.
QStringList oStoredKeys()
{
    QSettings oStore;
    oStore.beginGroup("ZUV");
    return oStore.childKeys();
}

// sync() writes the value out before the next window is created and reads its settings.
void vStore(const QString &oKey, const QVariant &oValue)
{
    QSettings oStore;
    oStore.beginGroup("ZUV");
    oStore.setValue(oKey, oValue);
    oStore.endGroup();
    oStore.sync();
}

// Makes the window rewrite every control from its settings: a change of a setting that steers
// the controls, painted, then undone and painted again.
void vRefreshControls(Window &oWindow)
{
    // Steps to the next item, wrapping: index 5 of 6 becomes 0. It is then restored, so the
    // setting ends where it was and adds no key if it was the default.
    QComboBox *pDelta = poFind<QComboBox>(oWindow, "DeltaMethod");
    const int iDelta = pDelta->currentIndex();
    pDelta->setCurrentIndex((iDelta + 1) % pDelta->count());
    vRepaint(oWindow);
    pDelta->setCurrentIndex(iDelta);
    vRepaint(oWindow);
}

// An empty text gives an empty list; runs of spaces give no empty words.
QStringList oWords(const char *pcText)
{
    return QString(pcText).split(' ', Qt::SkipEmptyParts);
}

// One combo box's object name with its expected items, in order; the table also drives
// comboIndexIsTheStoredValue, whose loop bound 9 is the longest list here.
struct ComboList
{
    const char *m_pcName;
    QStringList m_oItems;
};

// Shared by the input and output aspect-ratio boxes, which must list the same nine items.
const QStringList g_oAspectItems = {"Auto", "Custom", "60Hz", "50Hz", "1:1", "60Hz IL", "60Hz HR", "50Hz IL", "50Hz HR"};
const QStringList g_oFilterItems = {"Auto", "Nearest", "Linear", "Box", "Bicubic"};

const ComboList g_aComboLists[] = {
    {"ScreenMode", {"Screen 2", "Screen 3", "Screen 5", "Screen 6", "Screen 7", "Screen 8", "Screen 10", "Screen 12"}},
    {"DeltaMethod", {"RGB", "XYZ", "LAB", "CIEDE2000", "Tuk9918", "Oklab"}},
    {"PaletteType", {"Auto", "Custom", "MSX1", "MSX2", "Grey"}},
    {"FitMode", {"None", "Fit", "Crop", "Crop width", "Crop height", "Fill"}},
    {"ConversionType", {"PNG", "ZUV", "SR", "SC", "SPR", "RAW", "QAV", "RES"}},
    {"ResizeFilter", g_oFilterItems},
    {"DisplayFilter", g_oFilterItems},
    {"RGB2YJKMethod", {"Standard", "Least squares", "Gradient descent", "Area search", "Brute force"}},
    {"YJK2RGBInterpolation", {"None", "Linear", "Lanczos2", "Lanczos3"}},
    {"InputAspectRatioType", g_oAspectItems},
    {"OutputAspectRatioType", g_oAspectItems},
    {"OutputSizeType", {"Custom", "Original", "256x192", "256x212", "512x424", "640x480", "800x600", "1024x768"}},
    {"DitheringMode", {"None", "Error diffusion", "Bayer 2x2", "Bayer 4x4", "Bayer 8x8"}},
};

// Default value (index) of each combo box's setting.
int iDefaultIndex(const QString &oName)
{
    // Boxes not listed default to index 0. For example, ScreenMode defaults to 5 ("Screen 8") and
    // FitMode to 1 ("Fit") in the table above.
    const QHash<QString, int> oDefaults = {{"ScreenMode", 5}, {"FitMode", 1}, {"RGB2YJKMethod", 3}, {"OutputSizeType", 1}, {"DitheringMode", 1}};
    return oDefaults.value(oName, 0);
}

// Space-separated object names of widgets that the enabling rules switch together;
// enabledStates_data combines them with oWords.
const char g_acAverageError[] =
    "AverageError_label AverageErrorR AverageErrorG AverageErrorB AverageErrorRGB AverageErrorR_label "
    "AverageErrorG_label AverageErrorB_label AverageErrorRGB_label";
const char g_acBayer[] =
    "BayerFactor BayerFactor_label BayerFactor_value BayerLowThreshold BayerLowThreshold_label BayerLowThreshold_value "
    "BayerHighThreshold BayerHighThreshold_label BayerHighThreshold_value";
const char g_acDiffusion[] = "ErrorDiffusionFactor ErrorDiffusionFactor_label ErrorDiffusionFactor_value";
const char g_acPaletteDetails[] = "PaletteDetailsEnhancement PaletteDetailsEnhancement_label PaletteDetailsEnhancement_value";
const char g_acScreen2Details[] = "Screen2DetailsEnhancement Screen2DetailsEnhancement_label Screen2DetailsEnhancement_value";
const char g_acYJKDetails[] = "YJKDetailsEnhancement YJKDetailsEnhancement_label YJKDetailsEnhancement_value";
const char g_acBrightness[] = "BrightnessWeight BrightnessWeight_label BrightnessWeight_value";
const char g_acPaletteSliders[] = "R G B R_label G_label B_label R_value G_value B_value";
// Widgets disabled while the conversion type writes a PNG.
const char g_acMSXOnly[] =
    "ScreenMode ScreenMode_label DitheringMode DeltaMethod DeltaMethod_label HorizontalShift HorizontalShift_label "
    "HorizontalShift_value";
// Widgets that no rule touches keep the form's enabled state.
const char g_acAlwaysEnabled[] =
    "DitheringMode_label RealMSXAspectRatio RealMSXAspectRatio_label ConversionType ConversionType_label ResizeFilter "
    "ResizeFilter_label DisplayFilter DisplayFilter_label YJK2RGBInterpolation YJK2RGBInterpolation_label "
    "InputAspectRatioType InputAspectRatioType_label OutputAspectRatioType OutputAspectRatioType_label "
    "ResetToDefaults About CommandLine LoadPalette SavePalette";

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void slotsInDeclarationOrder();
    void constructionSetsTitleDropsAndCamera();
    void comboItemLists();
    void toolTips();
    void firstPaintShowsTheDefaults();
    void comboIndexIsTheStoredValue();
    void enabledStates_data();
    void enabledStates();
    void pasteFollowsTheClipboardAtStart();
    void sliderNormalisation_data();
    void sliderNormalisation();
    void thresholdPushBack_data();
    void thresholdPushBack();
    void crossedStoredThresholdsMeet();
    void lineEditAcceptance_data();
    void lineEditAcceptance();
    void resetToDefaults();
    void refusedTextGoesWhenTheFocusLeaves();
    void destroyedWhileALineEditHasFocus();
};

// Clearing the clipboard matters because Paste's enabled state follows it when a window opens.
void TestWindow::init()
{
    vClearSettingsStore();
    QGuiApplication::clipboard()->clear();
}

void TestWindow::cleanup()
{
    vClearSettingsStore();
}

// Starting at methodOffset skips QWidget's own methods, so only Window's are listed. Every one
// must be a slot, Window may declare no properties, and the order must match the declaration order
// moc records. Adding, renaming or reordering a slot fails this test.
void TestWindow::slotsInDeclarationOrder()
{
    const QMetaObject &oMeta = Window::staticMetaObject;
    QStringList oSignatures;
    for (int i = oMeta.methodOffset(); i < oMeta.methodCount(); i++)
    {
        QCOMPARE(oMeta.method(i).methodType(), QMetaMethod::Slot);
        oSignatures << oMeta.method(i).methodSignature();
    }
    // Equal counts mean Window adds no properties of its own.
    QCOMPARE(oMeta.propertyCount(), oMeta.propertyOffset());
    QCOMPARE(oSignatures,
             QStringList({"vDoUpdatePreviewImage()", "B(int)", "BrightnessWeight(int)", "ConversionType(int)",
                          "CustomInputAspectRatio()", "CustomOutputAspectRatio()", "DeltaMethod(int)", "DisplayFilter(int)",
                          "BayerLowThreshold(int)", "BayerHighThreshold(int)", "ErrorDiffusionFactor(int)", "FitMode(int)",
                          "G(int)", "GetFromImage()", "HorizontalShift(int)", "InputAspectRatioType(int)",
                          "InterlacedMode(bool)", "OutputAspectRatioType(int)", "OutputHeight()", "OutputSizeType(int)",
                          "OutputWidth()", "DitheringMode(int)", "BayerFactor(int)", "PaletteDetailsEnhancement(int)",
                          "PaletteType(int)", "R(int)", "RGB2YJKMethod(int)", "RealMSXAspectRatio(bool)",
                          "ResizeFilter(int)", "Screen10Palette(bool)", "Screen2DetailsEnhancement(int)", "ScreenMode(int)",
                          "YJK2RGBInterpolation(int)", "YJKDetailsEnhancement(int)", "ResetToDefaults()", "SaveImage()",
                          "LoadPalette()", "SavePalette()", "Copy()", "Paste()", "About()",
                          "vColorButtonDragAndDropped(int,int)", "vColorButtonClicked(int)", "CaptureFromCamera()",
                          "imageCaptured(int,QImage)", "processClipboardChange()"}));
}

void TestWindow::constructionSetsTitleDropsAndCamera()
{
    std::unique_ptr<Window> pWindow = poOpenWindow();
    QCOMPARE(pWindow->windowTitle(), QString("ZUVui 3.4"));
    QVERIFY(pWindow->acceptDrops());
    QPushButton *pCamera = poFind<QPushButton>(*pWindow, "CaptureFromCamera");
    // isHidden() is true only for a widget hidden explicitly, so the camera button must be hidden
    // by the window itself, not merely through a hidden parent.
    QVERIFY(pCamera->isHidden());
    QVERIFY(!pCamera->isVisible());
    // The only hidden widget.
    for (QWidget *pWidget : pWindow->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (pWidget != pCamera)
            QVERIFY2(pWidget->isVisible(), qPrintable(pWidget->objectName()));
    // The colour slots know their numbers.
    for (int i = 0; i < 16; i++)
        QCOMPARE(poFind<ColorButton>(*pWindow, QString("color%1").arg(i))->m_iIndex, i);
}

void TestWindow::comboItemLists()
{
    // Never shown: the item lists must already exist after construction, without a paint.
    Window oWindow;
    for (const ComboList &oList : g_aComboLists)
    {
        QComboBox *pBox = poFind<QComboBox>(oWindow, oList.m_pcName);
        QStringList oItems;
        for (int i = 0; i < pBox->count(); i++)
            oItems << pBox->itemText(i);
        QCOMPARE(oItems, oList.m_oItems);
    }
}

void TestWindow::toolTips()
{
    Window oWindow;
    // Every widget, named or not, is compared; a widget absent from this table must have an empty
    // tooltip, since value() returns an empty string for an unknown name.
    const QHash<QString, QString> oExpected = {
        {"CommandLine", "Command line equivalent of the current settings."},
        {"ConversionType", "Type of file to convert to.\nAlso determines what is displayed."},
        {"ResetToDefaults", "Restore settings to default."},
        {"DisplayFilter", "Display-only enhancement.\nDoes not affect saved files."},
        {"BrightnessWeight", "Coefficient applied to color delta computation in TUK9918 mode."},
        {"DeltaMethod", "Method used to compute deltas between colors."},
        {"ErrorDiffusionFactor", "Distribute error to neighboring pixels. A good value is around 0.8."},
        {"FitMode", "Set how images are scaled to fit output image size."},
        {"GetFromImage", "Get custom palette from the image's automatically generated one."},
        {"HorizontalShift", "Horizontal shift (useful for screen 2 and 10 conversion)."},
        {"InputAspectRatioType", "Aspect ratio of input image."},
        {"InterlacedMode", "Generate interlaced image (height of 424 pixels).\nCauses some flickering on a real MSX!"},
        {"RealMSXAspectRatio", "Use real MSX aspect ratio"},
        {"LoadPalette", "Load custom palette from a GIMP .GPL file."},
        {"OutputAspectRatioType", "Aspect ratio of output image."},
        {"OutputSizeType", "Size of generated PNG images."},
        {"DitheringMode", "Type of dithering to apply."},
        {"PaletteDetailsEnhancement", "Allow to consider smaller areas when generating palette."},
        {"PaletteType", "Type of palette to use in screens 2,3,5,6,7 and 10."},
        {"ResizeFilter", "Filter used when resizing output image."},
        {"RGB2YJKMethod", "Quality of RGB to YJK conversion.\nWarning: Brute force is slow!"},
        {"SaveImage", "Save image to a file."},
        {"SavePalette", "Save custom palette to a GIMP (.GPL) file."},
        {"Screen2DetailsEnhancement", "Experimental : change the way borders are generated in screen 2."},
        {"ScreenMode", "Screen  2 : 256x192, 16 palette colors\nScreen  3 : 64x48, 16 palette colors\n"
                       "Screen  5 : 256x212, 16 palette colors\nScreen  6 : 512x212, 4 palette colors\n"
                       "Screen  7 : 512x212, 16 palette colors\nScreen  8 : 256x212, 256 RGB colors\n"
                       "Screen 10 : 256x212, 12499 YJK colors + 16 palette colors\nScreen 12 : 256x212, 19268 YJK colors"},
        {"Screen10Palette", "Use palette colors to improve conversion to screen 10."},
        {"YJK2RGBInterpolation", "Enhancements when loading\na YJK (screen 10 or 12) file."},
        {"YJKDetailsEnhancement", "Experimental : change the way borders are generated in screen 10 and 12."},
    };
    // A duplicated key in the initializer would collapse into one entry, so the count guards
    // against a lost row.
    QCOMPARE(oExpected.size(), 28);
    for (QWidget *pWidget : oWindow.findChildren<QWidget *>())
        QCOMPARE(pWidget->toolTip(), oExpected.value(pWidget->objectName()));
}

void TestWindow::firstPaintShowsTheDefaults()
{
    std::unique_ptr<Window> pWindow = poOpenWindow();
    Window &oWindow = *pWindow;
    for (const ComboList &oList : g_aComboLists)
        QCOMPARE(poFind<QComboBox>(oWindow, oList.m_pcName)->currentIndex(), iDefaultIndex(oList.m_pcName));
    for (const char *pcBox : {"InterlacedMode", "RealMSXAspectRatio", "Screen10Palette"})
        QVERIFY(!poFind<QCheckBox>(oWindow, pcBox)->isChecked());
    QCOMPARE(poFind<QLineEdit>(oWindow, "CustomInputAspectRatio")->text(), QString("1.000"));
    QCOMPARE(poFind<QLineEdit>(oWindow, "CustomOutputAspectRatio")->text(), QString("1.000"));
    QCOMPARE(poFind<QLineEdit>(oWindow, "OutputWidth")->text(), QString("256"));
    QCOMPARE(poFind<QLineEdit>(oWindow, "OutputHeight")->text(), QString("212"));
    // Read-outs show their sliders, moved or not.
    const QHash<QString, QString> oReadOuts = {
        {"BrightnessWeight", "1.000"}, {"PaletteDetailsEnhancement", "1.000"}, {"Screen2DetailsEnhancement", "1.000"},
        {"YJKDetailsEnhancement", "1.000"}, {"ErrorDiffusionFactor", "0.800"}, {"BayerFactor", "0.100"},
        {"BayerLowThreshold", "0.000"}, {"BayerHighThreshold", "1.000"}, {"HorizontalShift", "0"}};
    // Slider values are thousandths, so ErrorDiffusionFactor at 800 reads "0.800"; HorizontalShift
    // shows its plain integer.
    for (auto it = oReadOuts.begin(); it != oReadOuts.end(); ++it)
        QCOMPARE(poFind<QLabel>(oWindow, it.key() + "_value")->text(), it.value());
    QCOMPARE(poFind<QSlider>(oWindow, "ErrorDiffusionFactor")->value(), 800);
    QCOMPARE(poFind<QSlider>(oWindow, "BayerHighThreshold")->value(), 1000);
    // The custom palette starts as the MSX1 colours with no slot selected.
    for (int i = 0; i < 16; i++)
    {
        ColorButton *pButton = poFind<ColorButton>(oWindow, QString("color%1").arg(i));
        // Compares the first four raw bytes of each colour with the MSX1 table entry, without
        // relying on a comparison operator for the colour type.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(pButton->m_oColor), 4),
                 QByteArray(reinterpret_cast<const char *>(g_aMSX1Palette[i]), 4));
        QVERIFY(!pButton->m_bSelected);
    }
    QCOMPARE(poFind<QLineEdit>(oWindow, "CommandLine")->text(), QString());
    // Destroying the window triggers its save; the check below expects it to store nothing for
    // unchanged defaults.
    pWindow.reset();
    // Nothing changed: the group holds no key.
    QCOMPARE(oStoredKeys(), QStringList());
}

void TestWindow::comboIndexIsTheStoredValue()
{
    // Round i sets every box that has an item i to it; the others keep their defaults.
    for (int i = 0; i < 9; i++)
    {
        // Each round starts from an empty store and a fresh window, so keys from earlier rounds
        // cannot remain.
        vClearSettingsStore();
        {
            std::unique_ptr<Window> pWindow = poOpenWindow();
            // Boxes shorter than i+1 items are left alone; at i = 8, only the two aspect-ratio
            // boxes have an item 8.
            for (const ComboList &oList : g_aComboLists)
                if (i < oList.m_oItems.size())
                    poFind<QComboBox>(*pWindow, oList.m_pcName)->setCurrentIndex(i);
        }
        QStringList oExpectedKeys;
        // A box set to its own default is expected to leave no key: at i = 5, ScreenMode (default
        // 5) has none, while FitMode stores 5.
        for (const ComboList &oList : g_aComboLists)
            if (i < oList.m_oItems.size() && i != iDefaultIndex(oList.m_pcName))
            {
                QCOMPARE(oStored(oList.m_pcName).toInt(), i);
                oExpectedKeys << oList.m_pcName;
            }
        // Both lists are sorted, so only the set of keys matters, not the order the store lists
        // them in.
        QStringList oKeys = oStoredKeys();
        oKeys.sort();
        oExpectedKeys.sort();
        QCOMPARE(oKeys, oExpectedKeys);
    }
}

void TestWindow::enabledStates_data()
{
    QTest::addColumn<QString>("oSettings");   // "Name=index ..." for combo boxes, "Name=0/1" for check boxes
    QTest::addColumn<QStringList>("oEnabled");
    QTest::addColumn<QStringList>("oDisabled");

    // With the default PNG conversion these two lists together name every widget whose state the
    // rules set; the other rows list only the widgets their settings affect.
    const QStringList oPNGEnabled = oWords("OutputSizeType OutputSizeType_label") + oWords(g_acAlwaysEnabled);
    const QStringList oPNGDisabled = oWords(g_acMSXOnly) + oWords(g_acAverageError) + oWords(g_acBayer)
                                     + oWords(g_acDiffusion) + oWords(g_acPaletteDetails) + oWords(g_acScreen2Details)
                                     + oWords(g_acYJKDetails) + oWords(g_acBrightness) + oWords(g_acPaletteSliders)
                                     + oWords("OutputWidth OutputHeight FitMode FitMode_label Screen10Palette RGB2YJKMethod "
                                              "RGB2YJKMethod_label InterlacedMode PaletteType PaletteType_label GetFromImage "
                                              "SaveImage Copy Paste CustomInputAspectRatio CustomOutputAspectRatio");
    QTest::newRow("defaults: PNG") << "" << oPNGEnabled << oPNGDisabled;
    // Combo indices follow the ConversionType list: 4 is SPR, 5 RAW, 7 RES; each must leave the
    // same states as PNG.
    QTest::newRow("SPR as PNG") << "ConversionType=4" << oPNGEnabled << oPNGDisabled;
    QTest::newRow("RAW as PNG") << "ConversionType=5" << oPNGEnabled << oPNGDisabled;
    QTest::newRow("RES as PNG") << "ConversionType=7" << oPNGEnabled << oPNGDisabled;

    // ConversionType 3 is SC, ScreenMode 2 is Screen 5, DitheringMode 1 is error diffusion.
    QTest::newRow("SC, Screen 5, Auto, error diffusion")
        << "ConversionType=3 ScreenMode=2 PaletteType=0 DitheringMode=1"
        << oWords(g_acMSXOnly) + oWords(g_acAverageError) + oWords(g_acDiffusion) + oWords(g_acPaletteDetails)
               + oWords("PaletteType PaletteType_label GetFromImage InterlacedMode FitMode FitMode_label")
               + oWords(g_acAlwaysEnabled)
        << oWords(g_acBayer) + oWords(g_acScreen2Details) + oWords(g_acYJKDetails) + oWords(g_acBrightness)
               + oWords("OutputSizeType OutputSizeType_label OutputWidth OutputHeight Screen10Palette RGB2YJKMethod "
                        "RGB2YJKMethod_label SaveImage Copy Paste");
    // DeltaMethod 4 is Tuk9918: its brightness weight is enabled even for PNG output, while the
    // MSX-only boxes stay disabled.
    QTest::newRow("Tuk9918 with PNG") << "DeltaMethod=4" << oWords(g_acBrightness) << oWords("DeltaMethod ScreenMode");
    QTest::newRow("Screen 10 with PNG") << "ScreenMode=6" << oWords("Screen10Palette RGB2YJKMethod RGB2YJKMethod_label")
                                        << oWords(g_acYJKDetails) + oWords("PaletteType GetFromImage InterlacedMode");
    QTest::newRow("SC, Screen 8") << "ConversionType=3 ScreenMode=5" << oWords("InterlacedMode DitheringMode")
                                  << oWords(g_acPaletteDetails) + oWords("PaletteType PaletteType_label GetFromImage Screen10Palette RGB2YJKMethod");
    // ScreenMode 6 is Screen 10; the next two rows differ only in the Screen10Palette check box.
    QTest::newRow("SC, Screen 10 without its palette")
        << "ConversionType=3 ScreenMode=6 Screen10Palette=0"
        << oWords(g_acYJKDetails) + oWords("Screen10Palette RGB2YJKMethod RGB2YJKMethod_label InterlacedMode")
        << oWords(g_acPaletteDetails) + oWords("PaletteType PaletteType_label GetFromImage");
    QTest::newRow("SC, Screen 10 with its palette")
        << "ConversionType=3 ScreenMode=6 Screen10Palette=1"
        << oWords(g_acPaletteDetails) + oWords("PaletteType PaletteType_label GetFromImage Screen10Palette")
        << oWords(g_acScreen2Details);
    QTest::newRow("QAV, Screen 12") << "ConversionType=6 ScreenMode=7"
                                    << oWords(g_acYJKDetails) + oWords("RGB2YJKMethod InterlacedMode")
                                    << oWords("Screen10Palette PaletteType GetFromImage OutputSizeType");
    QTest::newRow("ZUV, Screen 2, Bayer 4x4, custom palette")
        << "ConversionType=1 ScreenMode=0 DitheringMode=3 PaletteType=1"
        << oWords(g_acScreen2Details) + oWords(g_acBayer) + oWords("PaletteType GetFromImage DitheringMode")
        << oWords(g_acDiffusion) + oWords(g_acPaletteDetails) + oWords(g_acYJKDetails) + oWords("InterlacedMode");
    QTest::newRow("SR, Screen 3, no dithering") << "ConversionType=2 ScreenMode=1 DitheringMode=0"
                                               << oWords("DitheringMode PaletteType")
                                               << oWords(g_acDiffusion) + oWords(g_acBayer) + oWords(g_acScreen2Details) + oWords("InterlacedMode");
    QTest::newRow("SR, Screen 6, Bayer 8x8") << "ConversionType=2 ScreenMode=3 DitheringMode=4"
                                            << oWords(g_acBayer) + oWords("InterlacedMode PaletteType")
                                            << oWords(g_acDiffusion);
    // With PNG output neither dithering parameter group is enabled, whichever dithering mode is
    // chosen.
    QTest::newRow("Bayer 2x2 with PNG") << "DitheringMode=2" << QStringList() << oWords(g_acBayer) + oWords(g_acDiffusion);
    // OutputSizeType 0 is Custom, which enables the width and height fields; 5 is 640x480, which
    // disables them.
    QTest::newRow("PNG, custom size") << "OutputSizeType=0" << oWords("OutputWidth OutputHeight FitMode FitMode_label OutputSizeType")
                                      << QStringList();
    QTest::newRow("PNG, 640x480") << "OutputSizeType=5" << oWords("FitMode FitMode_label") << oWords("OutputWidth OutputHeight");
    QTest::newRow("SC, custom size type") << "ConversionType=3 OutputSizeType=0" << oWords("FitMode")
                                          << oWords("OutputWidth OutputHeight OutputSizeType OutputSizeType_label");
    // Aspect-ratio index 1 is Custom and enables that side's ratio field; index 2 (60Hz) leaves it
    // disabled.
    QTest::newRow("custom aspect ratios") << "InputAspectRatioType=1 OutputAspectRatioType=1"
                                          << oWords("CustomInputAspectRatio CustomOutputAspectRatio") << QStringList();
    QTest::newRow("custom input aspect only") << "InputAspectRatioType=1 OutputAspectRatioType=2"
                                              << oWords("CustomInputAspectRatio") << oWords("CustomOutputAspectRatio");
}

void TestWindow::enabledStates()
{
    QFETCH(QString, oSettings);
    QFETCH(QStringList, oEnabled);
    QFETCH(QStringList, oDisabled);
    std::unique_ptr<Window> pWindow = poOpenWindow();
    // Settings are applied in the order written, so the conversion type can be chosen before the
    // screen mode.
    for (const QString &oSetting : oSettings.split(' ', Qt::SkipEmptyParts))
    {
        const QString oName = oSetting.section('=', 0, 0);
        // A value that is not a number reads as 0.
        const int iValue = oSetting.section('=', 1, 1).toInt();
        // A missing check box is not fatal here, so a name that is not a check box falls through
        // to poFind, which must find a combo box.
        if (QCheckBox *pBox = pWindow->findChild<QCheckBox *>(oName))
            pBox->setChecked(iValue != 0);
        else
            poFind<QComboBox>(*pWindow, oName)->setCurrentIndex(iValue);
    }
    // The enabled states are checked only after a paint.
    vRepaint(*pWindow);
    for (const QString &oName : oEnabled)
        QVERIFY2(poFind<QWidget>(*pWindow, oName)->isEnabled(), qPrintable(oName + " should be enabled"));
    for (const QString &oName : oDisabled)
        QVERIFY2(!poFind<QWidget>(*pWindow, oName)->isEnabled(), qPrintable(oName + " should be disabled"));
}

void TestWindow::pasteFollowsTheClipboardAtStart()
{
    // Any non-null picture on the clipboard suffices; a 3x2 red one is used.
    QImage oPicture(3, 2, QImage::Format_RGB32);
    oPicture.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(oPicture);
    // Platforms that cannot hold an image on the clipboard return a null image, and the test is
    // skipped there.
    if (QGuiApplication::clipboard()->image().isNull())
        QSKIP("this platform keeps no clipboard");
    {
        // The first window is destroyed before the clipboard is cleared, so each window only sees
        // the clipboard state at its own start.
        std::unique_ptr<Window> pWindow = poOpenWindow();
        QVERIFY(poFind<QPushButton>(*pWindow, "Paste")->isEnabled());
        // No source picture yet.
        QVERIFY(!poFind<QPushButton>(*pWindow, "SaveImage")->isEnabled());
        QVERIFY(!poFind<QPushButton>(*pWindow, "Copy")->isEnabled());
    }
    QGuiApplication::clipboard()->clear();
    // A new window opened on an empty clipboard starts with Paste disabled.
    std::unique_ptr<Window> pWindow = poOpenWindow();
    QVERIFY(!poFind<QPushButton>(*pWindow, "Paste")->isEnabled());
}

void TestWindow::sliderNormalisation_data()
{
    QTest::addColumn<QString>("oKey");
    QTest::addColumn<QVariant>("oStoredValue");
    QTest::addColumn<QString>("oSlider");
    QTest::addColumn<int>("iSliderValue");
    QTest::addColumn<QString>("oReadOut");
    // An expected value of invalid means the window is expected to remove the key when it closes.
    QTest::addColumn<QVariant>("oSavedValue");   // invalid: key removed at exit
    // Slider values are whole thousandths and are truncated: 0.7005 becomes 700; the saved value
    // is then 700 * 0.001.
    QTest::newRow("cut to thousandths") << "BayerFactor" << QVariant(0.7005) << "BayerFactor" << 700 << "0.700" << QVariant(700 * 0.001);
    // The double nearest 1.005 lies slightly below it, so truncation gives 1004, not 1005.
    QTest::newRow("1.005 is 1004 thousandths") << "BrightnessWeight" << QVariant(1.005) << "BrightnessWeight" << 1004 << "1.004" << QVariant(1004 * 0.001);
    // The slider's maximum is 41000, so 50.0 is clamped and 41.0 is saved.
    QTest::newRow("bounded above") << "PaletteDetailsEnhancement" << QVariant(50.0) << "PaletteDetailsEnhancement" << 41000 << "41.000" << QVariant(41000 * 0.001);
    QTest::newRow("brightness bounded") << "BrightnessWeight" << QVariant(12.0) << "BrightnessWeight" << 10000 << "10.000" << QVariant(10000 * 0.001);
    // The slider already stands at its minimum: it does not move, the setting keeps its value.
    QTest::newRow("below a slider that does not move") << "PaletteDetailsEnhancement" << QVariant(0.5) << "PaletteDetailsEnhancement" << 1000 << "1.000" << QVariant(0.5);
    // 0.8004 truncates to 800, the default, so the expectation is that no key remains at exit.
    QTest::newRow("back to the default") << "ErrorDiffusionFactor" << QVariant(0.8004) << "ErrorDiffusionFactor" << 800 << "0.800" << QVariant();
    // The setting key is HShift while the slider is HorizontalShift; its range is -4 to 4.
    QTest::newRow("shift bounded above") << "HShift" << QVariant(7) << "HorizontalShift" << 4 << "4" << QVariant(4);
    QTest::newRow("shift bounded below") << "HShift" << QVariant(-9) << "HorizontalShift" << -4 << "-4" << QVariant(-4);
    QTest::newRow("shift in range") << "HShift" << QVariant(-3) << "HorizontalShift" << -3 << "-3" << QVariant(-3);
}

void TestWindow::sliderNormalisation()
{
    QFETCH(QString, oKey);
    QFETCH(QVariant, oStoredValue);
    QFETCH(QString, oSlider);
    QFETCH(int, iSliderValue);
    QFETCH(QString, oReadOut);
    QFETCH(QVariant, oSavedValue);
    // Stored before the window exists, so the window reads the value when it is built.
    vStore(oKey, oStoredValue);
    {
        std::unique_ptr<Window> pWindow = poOpenWindow();
        QCOMPARE(poFind<QSlider>(*pWindow, oSlider)->value(), iSliderValue);
        QCOMPARE(poFind<QLabel>(*pWindow, oSlider + "_value")->text(), oReadOut);
    }
    // Read after the inner scope, once the window has saved on destruction.
    const QVariant oSaved = oStored(oKey);
    QCOMPARE(oSaved.isValid(), oSavedValue.isValid());
    if (oSavedValue.isValid())
        QCOMPARE(oSaved.toDouble(), oSavedValue.toDouble());   // exact: both are the same product
}

void TestWindow::thresholdPushBack_data()
{
    QTest::addColumn<QString>("oMoved");
    QTest::addColumn<int>("iTo");
    QTest::addColumn<int>("iLowSlider");
    QTest::addColumn<int>("iHighSlider");
    QTest::addColumn<QString>("oLowText");
    QTest::addColumn<QString>("oHighText");
    // Each row starts with low at 300 and high at 500. Dragging high to 200 below low stops it at
    // low's 300, and low is unchanged.
    QTest::newRow("high dragged below low") << "BayerHighThreshold" << 200 << 300 << 300 << "0.300" << "0.300";
    // Dragging low to 800 above high stops it at high's 500.
    QTest::newRow("low dragged above high") << "BayerLowThreshold" << 800 << 500 << 500 << "0.500" << "0.500";
    QTest::newRow("equal thresholds allowed") << "BayerLowThreshold" << 500 << 500 << 500 << "0.500" << "0.500";
    QTest::newRow("high moved freely") << "BayerHighThreshold" << 900 << 300 << 900 << "0.300" << "0.900";
}

void TestWindow::thresholdPushBack()
{
    QFETCH(QString, oMoved);
    QFETCH(int, iTo);
    QFETCH(int, iLowSlider);
    QFETCH(int, iHighSlider);
    QFETCH(QString, oLowText);
    QFETCH(QString, oHighText);
    {
        std::unique_ptr<Window> pWindow = poOpenWindow();
        QSlider *pLow = poFind<QSlider>(*pWindow, "BayerLowThreshold");
        QSlider *pHigh = poFind<QSlider>(*pWindow, "BayerHighThreshold");
        // These two moves set the starting state; 300 and 500 are in order, so neither pushes the
        // other.
        pLow->setValue(300);
        pHigh->setValue(500);
        poFind<QSlider>(*pWindow, oMoved)->setValue(iTo);
        QCOMPARE(pLow->value(), iLowSlider);
        QCOMPARE(pHigh->value(), iHighSlider);
        QCOMPARE(poFind<QLabel>(*pWindow, "BayerLowThreshold_value")->text(), oLowText);
        QCOMPARE(poFind<QLabel>(*pWindow, "BayerHighThreshold_value")->text(), oHighText);
    }
    // The thresholds that were kept are exactly the other slider's setting.
    QCOMPARE(oStored("BayerLowThreshold").toDouble(), iLowSlider * 0.001);
    QCOMPARE(oStored("BayerHighThreshold").toDouble(), iHighSlider * 0.001);
}

void TestWindow::crossedStoredThresholdsMeet()
{
    // Stored crossed: low 0.9 above high 0.5. The window is expected to bring low down to high, so
    // both meet at 500.
    vStore("BayerLowThreshold", 0.9);
    vStore("BayerHighThreshold", 0.5);
    {
        std::unique_ptr<Window> pWindow = poOpenWindow();
        QCOMPARE(poFind<QSlider>(*pWindow, "BayerLowThreshold")->value(), 500);
        QCOMPARE(poFind<QSlider>(*pWindow, "BayerHighThreshold")->value(), 500);
        QCOMPARE(poFind<QLabel>(*pWindow, "BayerLowThreshold_value")->text(), QString("0.500"));
        QCOMPARE(poFind<QLabel>(*pWindow, "BayerHighThreshold_value")->text(), QString("0.500"));
    }
    QCOMPARE(oStored("BayerLowThreshold").toDouble(), 0.5);
    QCOMPARE(oStored("BayerHighThreshold").toDouble(), 0.5);
}

void TestWindow::lineEditAcceptance_data()
{
    QTest::addColumn<QString>("oEdit");
    QTest::addColumn<QString>("oTyped");
    QTest::addColumn<QString>("oShownAfter");   // the text of the value in effect
    QTest::addColumn<QVariant>("oSaved");       // invalid: unchanged, so no key
    // A single-field struct gives each refused text its own named row through addRow.
    const struct
    {
        const char *pcTyped;
    } aRefusedSizes[] = {{"0"}, {"abc"}, {""}, {"12.5"}, {"3000000000"}, {"-5"}, {"8193"}, {"1e3"}};
    for (const auto &oRow : aRefusedSizes)
        QTest::addRow("width \"%s\" refused", oRow.pcTyped) << "OutputWidth" << oRow.pcTyped << "256" << QVariant();
    QTest::newRow("width 300") << "OutputWidth" << "300" << "300" << QVariant(300);
    QTest::newRow("width 1") << "OutputWidth" << "1" << "1" << QVariant(1);
    QTest::newRow("width 8192") << "OutputWidth" << "8192" << "8192" << QVariant(8192);
    QTest::newRow("height 480") << "OutputHeight" << "480" << "480" << QVariant(480);
    QTest::newRow("height -212 refused") << "OutputHeight" << "-212" << "212" << QVariant();
    const struct
    {
        const char *pcTyped;
    } aRefusedRatios[] = {{"0"}, {"abc"}, {""}, {"-1.5"}, {"inf"}, {"nan"}, {"1e999"}, {"-0"}};
    for (const auto &oRow : aRefusedRatios)
        QTest::addRow("ratio \"%s\" refused", oRow.pcTyped) << "CustomInputAspectRatio" << oRow.pcTyped << "1.000" << QVariant();
    QTest::newRow("ratio 1.2") << "CustomInputAspectRatio" << "1.2" << "1.200" << QVariant(1.2);
    // A tiny ratio is accepted and saved exactly, although the field shows it rounded to three
    // decimals as "0.000".
    QTest::newRow("ratio 0.0001") << "CustomOutputAspectRatio" << "0.0001" << "0.000" << QVariant(0.0001);
    QTest::newRow("output ratio 2") << "CustomOutputAspectRatio" << "2" << "2.000" << QVariant(2.0);
}

void TestWindow::lineEditAcceptance()
{
    QFETCH(QString, oEdit);
    QFETCH(QString, oTyped);
    QFETCH(QString, oShownAfter);
    QFETCH(QVariant, oSaved);
    {
        std::unique_ptr<Window> pWindow = poOpenWindow();
        // Enable the line edits for typing: PNG with a custom size, custom aspect ratios.
        poFind<QComboBox>(*pWindow, "OutputSizeType")->setCurrentIndex(0);
        poFind<QComboBox>(*pWindow, "InputAspectRatioType")->setCurrentIndex(1);
        poFind<QComboBox>(*pWindow, "OutputAspectRatioType")->setCurrentIndex(1);
        vRepaint(*pWindow);
        QLineEdit *pEdit = poFind<QLineEdit>(*pWindow, oEdit);
        QVERIFY(pEdit->isEnabled());
        pEdit->setFocus();
        pEdit->clear();
        // keyClicks sends the typed characters, then Return commits the edit.
        QTest::keyClicks(pEdit, oTyped);
        QTest::keyClick(pEdit, Qt::Key_Return);
        // A refused text does not stay: the field shows the value in effect at once.
        QCOMPARE(pEdit->text(), oShownAfter);
        // Rewriting the controls from the settings must give the same text, showing that the shown
        // value is the one in effect.
        vRefreshControls(*pWindow);
        QCOMPARE(pEdit->text(), oShownAfter);
        // Undo the enabling choices, so only the typed value can remain in the store.
        poFind<QComboBox>(*pWindow, "OutputSizeType")->setCurrentIndex(1);
        poFind<QComboBox>(*pWindow, "InputAspectRatioType")->setCurrentIndex(0);
        poFind<QComboBox>(*pWindow, "OutputAspectRatioType")->setCurrentIndex(0);
    }
    const QStringList oKeys = oStoredKeys();
    if (oSaved.isValid())
    {
        // The edit's object name is also its settings key, so exactly that one key may remain.
        QCOMPARE(oKeys, QStringList{oEdit});
        QCOMPARE(oStored(oEdit).toDouble(), oSaved.toDouble());
    }
    else
    {
        QCOMPARE(oKeys, QStringList());
    }
}

void TestWindow::resetToDefaults()
{
    // Stored before the window opens, so the boxes start at these indices rather than at the
    // defaults.
    vStore("ScreenMode", 7);
    vStore("PaletteType", 3);
    vStore("ConversionType", 3);
    std::unique_ptr<Window> pWindow = poOpenWindow();
    QCOMPARE(poFind<QComboBox>(*pWindow, "ScreenMode")->currentIndex(), 7);
    QCOMPARE(poFind<QComboBox>(*pWindow, "PaletteType")->currentIndex(), 3);
    QCOMPARE(poFind<QComboBox>(*pWindow, "ConversionType")->currentIndex(), 3);
    poFind<QSlider>(*pWindow, "BayerFactor")->setValue(250);
    // A real mouse click goes through the button's clicked signal, not a direct slot call.
    QTest::mouseClick(poFind<QPushButton>(*pWindow, "ResetToDefaults"), Qt::LeftButton);
    vRepaint(*pWindow);
    QCOMPARE(poFind<QComboBox>(*pWindow, "ScreenMode")->currentIndex(), 5);
    QCOMPARE(poFind<QComboBox>(*pWindow, "PaletteType")->currentIndex(), 0);
    QCOMPARE(poFind<QComboBox>(*pWindow, "ConversionType")->currentIndex(), 0);
    QCOMPARE(poFind<QSlider>(*pWindow, "BayerFactor")->value(), 100);
    QCOMPARE(poFind<QLabel>(*pWindow, "BayerFactor_value")->text(), QString("0.100"));
    // With PaletteType back at Auto, the palette sliders and the R read-out are expected to be
    // disabled.
    for (const char *pcName : {"R", "G", "B", "R_value"})
        QVERIFY(!poFind<QWidget>(*pWindow, pcName)->isEnabled());
    for (int i = 0; i < 16; i++)
        QVERIFY(!poFind<ColorButton>(*pWindow, QString("color%1").arg(i))->m_bSelected);
    // Reset is expected to leave the store empty, even for the values stored before the window
    // opened.
    pWindow.reset();
    QCOMPARE(oStoredKeys(), QStringList());
}

void TestWindow::refusedTextGoesWhenTheFocusLeaves()
{
    std::unique_ptr<Window> pWindow = poOpenWindow();
    // Keyboard focus goes only to widgets of the active window, so without this the focus checks
    // below could not succeed.
    QApplication::setActiveWindow(pWindow.get());
    poFind<QComboBox>(*pWindow, "OutputSizeType")->setCurrentIndex(0);
    vRepaint(*pWindow);
    QLineEdit *pWidth = poFind<QLineEdit>(*pWindow, "OutputWidth");
    QLineEdit *pHeight = poFind<QLineEdit>(*pWindow, "OutputHeight");
    pWidth->setFocus();
    // QTRY_VERIFY polls while events are processed, since focus can change through queued events.
    QTRY_VERIFY(pWidth->hasFocus());
    pWidth->selectAll();
    // 99999 is above the 8192 maximum, so it is typed but must not be kept.
    QTest::keyClicks(pWidth, "99999");
    QCOMPARE(pWidth->text(), QString("99999"));
    // Leaving the field ends the editing without Return.
    pHeight->setFocus();
    QTRY_VERIFY(pHeight->hasFocus());
    QCOMPARE(pWidth->text(), QString("256"));
    pHeight->selectAll();
    QTest::keyClicks(pHeight, "300");
    // The same focus change is expected to accept an in-range height of 300.
    pWidth->setFocus();
    QTRY_VERIFY(pWidth->hasFocus());
    QCOMPARE(pHeight->text(), QString("300"));
}

void TestWindow::destroyedWhileALineEditHasFocus()
{
    {
        std::unique_ptr<Window> pWindow = poOpenWindow();
        // OutputSizeType is set to Custom and painted, then set back to its default, so no
        // size-type key should remain.
        poFind<QComboBox>(*pWindow, "OutputSizeType")->setCurrentIndex(0);
        vRepaint(*pWindow);
        poFind<QComboBox>(*pWindow, "OutputSizeType")->setCurrentIndex(1);
        QLineEdit *pEdit = poFind<QLineEdit>(*pWindow, "OutputWidth");
        pEdit->setFocus();
        QTest::keyClicks(pEdit, "1234");
        // Closing loses the focus only after the settings are saved: the typed text was never
        // committed and must not reach the freed form either.
    }
    // After destruction with uncommitted text in a line edit, nothing is expected in the store.
    QCOMPARE(oStoredKeys(), QStringList());
}

ZUVUI_TEST_MAIN(TestWindow)
#include "tst_window.moc"
