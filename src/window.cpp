/*
 * The main window keeps one ConversionSettings record that the controls edit, and at each paint
 * compares it with a copy of the last painted record to decide whether the controls must be
 * refreshed and whether the preview must be converted again. A conversion runs 250 ms after the
 * last change, or at once in camera mode, and fits a clone of the converted picture into the
 * render area. Pictures come from dropped files, the clipboard or the camera; tables of member
 * pointers tie each control to its slot and settings field.
 */
#include "window.h"

#include <QCamera>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageCapture>
#include <QKeyEvent>
#include <QMediaDevices>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardPaths>
#include <QUrl>
#include <QVideoSink>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QPermissions>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "buildinfo.h"
#include "colorbutton.h"
#include "retrodecoder.h"
#include "settingsstore.h"
#include "ui_window.h"
#include "zuv/commandline.h"
#include "zuv/convert.h"
#include "zuv/format_png.h"
#include "zuv/format_qav.h"
#include "zuv/image.h"
#include "zuv/palette.h"
#include "zuv/readerwriter.h"
#include "zuv/report.h"
#include "zuv/settingslimits.h"
#include "zuv/yjk.h"

namespace
{

const char g_acWindowTitle[] = "ZUVui 3.4";
const int g_iPreviewDelay = 250;   // ms after the last change before converting

// Size of the buffer that vGetCommandLine writes the current settings into.
const int g_iCommandLineSize = 16384;
// Dropped files are read whole; anything larger is no picture file worth reading.
const qint64 g_iMaxDroppedFileSize = qint64(256) << 20;
const char g_acCaptureText[] = "Capture from camera...";
const char g_acSnapshotText[] = "Take snapshot!";

// Item indexes of the combo boxes as filled in vFillComboBoxes: for example CONVERSION_QAV 6 is
// "QAV" in the conversion list and SCREEN_10 6 is "Screen 10" in the screen list.
enum
{
    CONVERSION_PNG = 0,
    CONVERSION_SR = 2,
    CONVERSION_SC = 3,
    CONVERSION_QAV = 6,
    PALETTE_CUSTOM = 1,
    SIZE_CUSTOM = 0,
    SIZE_ORIGINAL = 1,
    ASPECT_CUSTOM = 1,
    DITHERING_DIFFUSION = 1,
    DELTA_TUK9918 = 4,
    SCREEN_2 = 0,
    SCREEN_3 = 1,
    SCREEN_10 = 6,
    SCREEN_12 = 7
};

// The box within the form, the settings byte it holds as 0 or 1, and the slot that writes it.
struct CheckBoxControl
{
    QCheckBox *Ui::Window::*m_pBox;
    unsigned char ConversionSettings::*m_pField;
    void (Window::*m_pSlot)(bool);
};

// In the order of connection and of update.
const CheckBoxControl g_aCheckBoxes[] = {
    {&Ui::Window::InterlacedMode, &ConversionSettings::m_bInterlacedMode, &Window::InterlacedMode},
    {&Ui::Window::RealMSXAspectRatio, &ConversionSettings::m_bRealMSXAspectRatio, &Window::RealMSXAspectRatio},
    {&Ui::Window::Screen10Palette, &ConversionSettings::m_bScreen10Palette, &Window::Screen10Palette},
};

struct ComboBoxControl
{
    // The stored int is the item index; vUpdateControls writes it back through setCurrentIndex.
    QComboBox *Ui::Window::*m_pBox;
    int ConversionSettings::*m_pField;
    void (Window::*m_pSlot)(int);
};

// In the order of connection and of update; an item's index is the value stored.
const ComboBoxControl g_aComboBoxes[] = {
    {&Ui::Window::ConversionType, &ConversionSettings::m_iConversionType, &Window::ConversionType},
    {&Ui::Window::DeltaMethod, &ConversionSettings::m_iDeltaMethod, &Window::DeltaMethod},
    {&Ui::Window::DisplayFilter, &ConversionSettings::m_iDisplayFilter, &Window::DisplayFilter},
    {&Ui::Window::FitMode, &ConversionSettings::m_iFitMode, &Window::FitMode},
    {&Ui::Window::InputAspectRatioType, &ConversionSettings::m_iInputAspectRatioType, &Window::InputAspectRatioType},
    {&Ui::Window::OutputAspectRatioType, &ConversionSettings::m_iOutputAspectRatioType, &Window::OutputAspectRatioType},
    {&Ui::Window::OutputSizeType, &ConversionSettings::m_iOutputSizeType, &Window::OutputSizeType},
    {&Ui::Window::DitheringMode, &ConversionSettings::m_iDitheringMode, &Window::DitheringMode},
    {&Ui::Window::PaletteType, &ConversionSettings::m_iPaletteType, &Window::PaletteType},
    {&Ui::Window::RGB2YJKMethod, &ConversionSettings::m_iRGB2YJKMethod, &Window::RGB2YJKMethod},
    {&Ui::Window::ResizeFilter, &ConversionSettings::m_iResizeFilter, &Window::ResizeFilter},
    {&Ui::Window::ScreenMode, &ConversionSettings::m_iScreenMode, &Window::ScreenMode},
    {&Ui::Window::YJK2RGBInterpolation, &ConversionSettings::m_iYJK2RGBInterpolation, &Window::YJK2RGBInterpolation},
};

// No field here: each slot parses the text and stores only a value the engine accepts.
struct LineEditControl
{
    QLineEdit *Ui::Window::*m_pEdit;
    void (Window::*m_pSlot)();
};

const LineEditControl g_aLineEdits[] = {
    {&Ui::Window::CustomInputAspectRatio, &Window::CustomInputAspectRatio},
    {&Ui::Window::CustomOutputAspectRatio, &Window::CustomOutputAspectRatio},
    {&Ui::Window::OutputHeight, &Window::OutputHeight},
    {&Ui::Window::OutputWidth, &Window::OutputWidth},
};

// Sliders that hold a setting in thousandths, in the order of connection and of update.
struct ScaledSliderControl
{
    QSlider *Ui::Window::*m_pSlider;
    QLabel *Ui::Window::*m_pValue;
    double ConversionSettings::*m_pField;
    void (Window::*m_pSlot)(int);
};

// The slider's int is the setting times 1000, and the label beside it shows the setting with three
// decimals.
const ScaledSliderControl g_aScaledSliders[] = {
    {&Ui::Window::BrightnessWeight, &Ui::Window::BrightnessWeight_value, &ConversionSettings::m_dBrightnessWeight, &Window::BrightnessWeight},
    {&Ui::Window::BayerLowThreshold, &Ui::Window::BayerLowThreshold_value, &ConversionSettings::m_dBayerLowThreshold, &Window::BayerLowThreshold},
    {&Ui::Window::BayerHighThreshold, &Ui::Window::BayerHighThreshold_value, &ConversionSettings::m_dBayerHighThreshold, &Window::BayerHighThreshold},
    {&Ui::Window::ErrorDiffusionFactor, &Ui::Window::ErrorDiffusionFactor_value, &ConversionSettings::m_dErrorDiffusionFactor, &Window::ErrorDiffusionFactor},
    {&Ui::Window::PaletteDetailsEnhancement, &Ui::Window::PaletteDetailsEnhancement_value, &ConversionSettings::m_dPaletteDetailsEnhancement, &Window::PaletteDetailsEnhancement},
    {&Ui::Window::Screen2DetailsEnhancement, &Ui::Window::Screen2DetailsEnhancement_value, &ConversionSettings::m_dScreen2DetailsEnhancement, &Window::Screen2DetailsEnhancement},
    {&Ui::Window::YJKDetailsEnhancement, &Ui::Window::YJKDetailsEnhancement_value, &ConversionSettings::m_dYJKDetailsEnhancement, &Window::YJKDetailsEnhancement},
    {&Ui::Window::BayerFactor, &Ui::Window::BayerFactor_value, &ConversionSettings::m_dBayerFactor, &Window::BayerFactor},
};

struct PlainSliderControl
{
    QSlider *Ui::Window::*m_pSlider;
    void (Window::*m_pSlot)(int);
};

// HorizontalShift stores its value as is; R, G and B are the 0 to 7 levels of the selected
// custom-palette entry.
const PlainSliderControl g_aPlainSliders[] = {
    {&Ui::Window::HorizontalShift, &Window::HorizontalShift},
    {&Ui::Window::R, &Window::R},
    {&Ui::Window::G, &Window::G},
    {&Ui::Window::B, &Window::B},
};

struct ButtonControl
{
    QPushButton *Ui::Window::*m_pButton;
    void (Window::*m_pSlot)();
};

// The camera button is not listed, so no click ever reaches CaptureFromCamera.
const ButtonControl g_aButtons[] = {
    {&Ui::Window::GetFromImage, &Window::GetFromImage},
    {&Ui::Window::ResetToDefaults, &Window::ResetToDefaults},
    {&Ui::Window::SaveImage, &Window::SaveImage},
    {&Ui::Window::LoadPalette, &Window::LoadPalette},
    {&Ui::Window::SavePalette, &Window::SavePalette},
    {&Ui::Window::Copy, &Window::Copy},
    {&Ui::Window::Paste, &Window::Paste},
    {&Ui::Window::About, &Window::About},
};

// Settings reach the controls range-checked (settingslimits), so the thousandfold fits an int.
int iThousandths(double dValue)
{
    // The cast truncates toward zero: 0.0019 gives 1.
    return static_cast<int>(dValue * 1000.0);
}

double dFromThousandths(int iValue)
{
    // A multiplication, not a division by 1000: the stored doubles depend on it.
    return static_cast<double>(iValue) * 0.001;
}

QString oThousandthsText(double dValue)
{
    // Three decimals, the slider's resolution.
    return QString::asprintf("%.3f", dValue);
}

void vSetEnabled(bool bEnabled, std::initializer_list<QWidget *> oWidgets)
{
    for (QWidget *pWidget : oWidgets)
        pWidget->setEnabled(bEnabled);
}

// Items 1, 2, 3 and 6 of the conversion list; PNG (0) and SPR, RAW and RES (4, 5 and 7) are not.
bool bIsMSXOutput(const ConversionSettings &oSettings)
{
    const int iType = oSettings.m_iConversionType;
    return iType == 1 || iType == 2 || iType == 3 || iType == 6;   // ZUV, SR, SC, QAV
}

// Every output type but PNG is previewed through the same conversion, which tells them apart only
// by the interlacing that the MSX containers alone carry.
bool bPreviewedAlike(const ConversionSettings &oNow, const ConversionSettings &oLast)
{
    // PNG to ZUV gives false and a new conversion; ZUV to SC with the same interlacing gives true.
    const bool bNowPNG = oNow.m_iConversionType == CONVERSION_PNG;
    const bool bLastPNG = oLast.m_iConversionType == CONVERSION_PNG;
    if (bNowPNG || bLastPNG)
        return bNowPNG == bLastPNG;
    return oNow.bIsInterlaced() == oLast.bIsInterlaced();
}

// Whether the rendering of the preview conversion reads the custom palette.
bool bRendersCustomPalette(const ConversionSettings &oSettings)
{
    // PNG renders no palette, and only the "Custom" palette type reads the custom entries.
    if (oSettings.m_iConversionType == CONVERSION_PNG || oSettings.m_iPaletteType != PALETTE_CUSTOM)
        return false;
    const ScreenModeInfo *pScreen = pGetScreenModeInfo(oSettings.m_iScreenMode);
    if (!pScreen || pScreen->m_iPaletteSize == 0)
        return false;
    // Screen 10 reads the custom palette only with its palette option on; every other screen that
    // has a palette reads it always.
    return pScreen->m_iScreenNumber != 10 || oSettings.m_bScreen10Palette;
}

QString oSizeText(int iSize)
{
    return QString::asprintf("%d", iSize);
}

QString oRatioText(double dRatio)
{
    return QString::asprintf("%.3f", dRatio);
}

// The wait cursor while a load or a conversion runs on the GUI thread, restored however the work
// ends. Not in camera mode, where conversions follow one another for as long as it lasts.
class BusyCursor
{
public:
    // The cursor is pushed only when bShow and popped only then, so pushes and pops stay paired.
    explicit BusyCursor(bool bShow = true) : m_bShown(bShow)
    {
        if (m_bShown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor()
    {
        if (m_bShown)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    bool m_bShown;
};

// A dropped file that gives no picture, with the reason; a list of many is cut short.
QString oFailureList(const QStringList &oFailures)
{
    // With 11 failures, the first 8 are listed and then "... and 3 more.", each entry apart by a
    // blank line.
    const int iShown = 8;
    QStringList oLines = oFailures.mid(0, iShown);
    if (oFailures.size() > iShown)
        oLines << QString("... and %1 more.").arg(oFailures.size() - iShown);
    return oLines.join("\n\n");
}

// Why the engine refused: its last report, when it made one.
QString oEngineReason(const QString &oOtherwise)
{
    const QString oReport = QString::fromLocal8Bit(pcGetLastReport());
    // The engine's report is read as it stands, so callers clear it before the call whose failure
    // it should explain.
    return oReport.isEmpty() ? oOtherwise : oReport;
}

QString oDirectoryAndCompleteBaseName(const QString &oPath)
{
    const QFileInfo oInfo(oPath);
    // completeBaseName drops only the last extension: "/a/b.x.png" gives "/a/b.x".
    return oInfo.absolutePath() + "/" + oInfo.completeBaseName();
}

// The pointer is nulled as well, because the window tests these members for null to know whether a
// picture exists.
template <typename T>
void vDelete(T *&pObject)
{
    delete pObject;
    pObject = nullptr;
}

} // namespace

Window::Window(QWidget *pParent)
    : QWidget(pParent),
      m_pUi(new Ui::Window),
      m_apColorButtons{},
      m_pSourceImage(nullptr),
      m_pConvertedImage(nullptr),
      m_pDefaultImage(nullptr),
      m_pHourglassImage(nullptr),
      m_pPreviewImage(nullptr),
      m_oPreviewTimer(),
      m_bCameraMode(false),
      m_bPreviewPending(false),
      m_bClipboardHasImage(false),
      m_oSaveName(),
      m_oPaletteFile(),
      m_oSourceFile(),
      m_oSettingsStore(),
      m_oCaptureSession(),
      m_pVideoSink(nullptr),
      m_pImageCapture(nullptr),
      m_pCamera(nullptr),
      m_iConversionCount(0),
      m_bCaptureWaiting(false)
{
    // The form's widgets exist only after setupUi, and everything below reads them.
    m_pUi->setupUi(this);
    setAcceptDrops(true);
    m_pDefaultImage = new QImage(":/DefaultImage.png");
    m_pHourglassImage = new QImage(":/HourGlass.png");
    // Read once here, so Paste is enabled rightly before the clipboard first reports a change.
    m_bClipboardHasImage = !QGuiApplication::clipboard()->image().isNull();
    m_oPreviewTimer.setSingleShot(true);
    // Called once, before any conversion can run.
    vInitYJKTable();

    ColorButton *const apButtons[16] = {
        m_pUi->color0, m_pUi->color1, m_pUi->color2, m_pUi->color3, m_pUi->color4, m_pUi->color5,
        m_pUi->color6, m_pUi->color7, m_pUi->color8, m_pUi->color9, m_pUi->color10, m_pUi->color11,
        m_pUi->color12, m_pUi->color13, m_pUi->color14, m_pUi->color15};
    for (int i = 0; i < 16; i++)
    {
        m_apColorButtons[i] = apButtons[i];
        // Each button learns its slot, which its signals report back.
        m_apColorButtons[i]->m_iIndex = i;
        connect(m_apColorButtons[i], &ColorButton::vClicked, this, &Window::vColorButtonClicked);
        connect(m_apColorButtons[i], &ColorButton::vDragAndDropped, this, &Window::vColorButtonDragAndDropped);
    }

    // Filled before vConnectControls: the first item added to an empty combo box changes its
    // index, and no slot runs for it.
    vFillComboBoxes();
    vConnectControls();
    // The camera is reached only through the slot's name, never from a control.
    m_pUi->CaptureFromCamera->hide();
    vSetToolTips();
    // Defaults first, then the stored values over them; ResetToDefaults also zeroes the last
    // record, so the first paint refreshes every control from the loaded settings.
    ResetToDefaults();
    vLoadSettings(m_oSettings, m_oSettingsStore);
    setWindowTitle(g_acWindowTitle);
}

Window::~Window()
{
    // Saved first, while everything is intact.
    vSaveSettings(m_oSettings, m_oSettingsStore, true);
    // Destroying a visible window moves the keyboard focus, and a line edit losing it would run
    // its slot on the freed form: from here on no signal reaches this window.
    for (QObject *pChild : findChildren<QObject *>())
        disconnect(pChild, nullptr, this, nullptr);
    // The clipboard is no child of this window, so its connection is cut on its own.
    disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
    vDelete(m_pDefaultImage);
    vDelete(m_pHourglassImage);
    vDelete(m_pSourceImage);
    vDelete(m_pConvertedImage);
    vDelete(m_pPreviewImage);
    vDelete(m_pCamera);
    vDelete(m_pImageCapture);
    vDelete(m_pVideoSink);
    // The form goes last; the widgets it points to are children of the window and are destroyed
    // with it.
    vDelete(m_pUi);
}

void Window::vFillComboBoxes()
{
    // Shared by two boxes each; item order is the value stored, and must stay in step with the
    // enum constants above.
    const QStringList oAspectRatioTypes = {"Auto", "Custom", "60Hz", "50Hz", "1:1", "60Hz IL", "60Hz HR", "50Hz IL", "50Hz HR"};
    const QStringList oFilters = {"Auto", "Nearest", "Linear", "Box", "Bicubic"};
    const struct
    {
        QComboBox *pBox;
        QStringList oItems;
    } aLists[] = {
        {m_pUi->ScreenMode, {"Screen 2", "Screen 3", "Screen 5", "Screen 6", "Screen 7", "Screen 8", "Screen 10", "Screen 12"}},
        {m_pUi->DeltaMethod, {"RGB", "XYZ", "LAB", "CIEDE2000", "Tuk9918", "Oklab"}},
        {m_pUi->PaletteType, {"Auto", "Custom", "MSX1", "MSX2", "Grey"}},
        {m_pUi->FitMode, {"None", "Fit", "Crop", "Crop width", "Crop height", "Fill"}},
        {m_pUi->ConversionType, {"PNG", "ZUV", "SR", "SC", "SPR", "RAW", "QAV", "RES"}},
        {m_pUi->ResizeFilter, oFilters},
        {m_pUi->DisplayFilter, oFilters},
        {m_pUi->RGB2YJKMethod, {"Standard", "Least squares", "Gradient descent", "Area search", "Brute force"}},
        {m_pUi->YJK2RGBInterpolation, {"None", "Linear", "Lanczos2", "Lanczos3"}},
        {m_pUi->InputAspectRatioType, oAspectRatioTypes},
        {m_pUi->OutputAspectRatioType, oAspectRatioTypes},
        {m_pUi->OutputSizeType, {"Custom", "Original", "256x192", "256x212", "512x424", "640x480", "800x600", "1024x768"}},
        {m_pUi->DitheringMode, {"None", "Error diffusion", "Bayer 2x2", "Bayer 4x4", "Bayer 8x8"}},
    };
    for (const auto &oList : aLists)
        oList.pBox->addItems(oList.oItems);
}

void Window::vConnectControls()
{
    for (const CheckBoxControl &oControl : g_aCheckBoxes)
        connect(m_pUi->*oControl.m_pBox, &QCheckBox::toggled, this, oControl.m_pSlot);
    for (const ComboBoxControl &oControl : g_aComboBoxes)
        connect(m_pUi->*oControl.m_pBox, &QComboBox::currentIndexChanged, this, oControl.m_pSlot);
    for (const LineEditControl &oControl : g_aLineEdits)
    {
        // Return ends the editing too, so it runs the slot twice; storing is idempotent.
        connect(m_pUi->*oControl.m_pEdit, &QLineEdit::returnPressed, this, oControl.m_pSlot);
        connect(m_pUi->*oControl.m_pEdit, &QLineEdit::editingFinished, this, oControl.m_pSlot);
    }
    for (const ScaledSliderControl &oControl : g_aScaledSliders)
        connect(m_pUi->*oControl.m_pSlider, &QSlider::valueChanged, this, oControl.m_pSlot);
    for (const PlainSliderControl &oControl : g_aPlainSliders)
        connect(m_pUi->*oControl.m_pSlider, &QSlider::valueChanged, this, oControl.m_pSlot);
    for (const ButtonControl &oControl : g_aButtons)
        connect(m_pUi->*oControl.m_pButton, &QPushButton::clicked, this, oControl.m_pSlot);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &Window::processClipboardChange);
    // Each timeout runs one conversion; the timer is single-shot, so it runs once per start.
    connect(&m_oPreviewTimer, &QTimer::timeout, this, &Window::vDoUpdatePreviewImage);
}

void Window::vSetToolTips()
{
    const struct
    {
        QWidget *pWidget;
        const char *pcToolTip;
    } aToolTips[] = {
        {m_pUi->CommandLine, "Command line equivalent of the current settings."},
        {m_pUi->ConversionType, "Type of file to convert to.\nAlso determines what is displayed."},
        {m_pUi->ResetToDefaults, "Restore settings to default."},
        {m_pUi->DisplayFilter, "Display-only enhancement.\nDoes not affect saved files."},
        {m_pUi->BrightnessWeight, "Coefficient applied to color delta computation in TUK9918 mode."},
        {m_pUi->DeltaMethod, "Method used to compute deltas between colors."},
        {m_pUi->ErrorDiffusionFactor, "Distribute error to neighboring pixels. A good value is around 0.8."},
        {m_pUi->FitMode, "Set how images are scaled to fit output image size."},
        {m_pUi->GetFromImage, "Get custom palette from the image's automatically generated one."},
        {m_pUi->HorizontalShift, "Horizontal shift (useful for screen 2 and 10 conversion)."},
        {m_pUi->InputAspectRatioType, "Aspect ratio of input image."},
        {m_pUi->InterlacedMode, "Generate interlaced image (height of 424 pixels).\nCauses some flickering on a real MSX!"},
        {m_pUi->RealMSXAspectRatio, "Use real MSX aspect ratio"},
        {m_pUi->LoadPalette, "Load custom palette from a GIMP .GPL file."},
        {m_pUi->OutputAspectRatioType, "Aspect ratio of output image."},
        {m_pUi->OutputSizeType, "Size of generated PNG images."},
        {m_pUi->DitheringMode, "Type of dithering to apply."},
        {m_pUi->PaletteDetailsEnhancement, "Allow to consider smaller areas when generating palette."},
        {m_pUi->PaletteType, "Type of palette to use in screens 2,3,5,6,7 and 10."},
        {m_pUi->ResizeFilter, "Filter used when resizing output image."},
        {m_pUi->RGB2YJKMethod, "Quality of RGB to YJK conversion.\nWarning: Brute force is slow!"},
        {m_pUi->SaveImage, "Save image to a file."},
        {m_pUi->SavePalette, "Save custom palette to a GIMP (.GPL) file."},
        {m_pUi->Screen2DetailsEnhancement, "Experimental : change the way borders are generated in screen 2."},
        {m_pUi->ScreenMode,
         "Screen  2 : 256x192, 16 palette colors\n"
         "Screen  3 : 64x48, 16 palette colors\n"
         "Screen  5 : 256x212, 16 palette colors\n"
         "Screen  6 : 512x212, 4 palette colors\n"
         "Screen  7 : 512x212, 16 palette colors\n"
         "Screen  8 : 256x212, 256 RGB colors\n"
         "Screen 10 : 256x212, 12499 YJK colors + 16 palette colors\n"
         "Screen 12 : 256x212, 19268 YJK colors"},
        {m_pUi->Screen10Palette, "Use palette colors to improve conversion to screen 10."},
        {m_pUi->YJK2RGBInterpolation, "Enhancements when loading\na YJK (screen 10 or 12) file."},
        {m_pUi->YJKDetailsEnhancement, "Experimental : change the way borders are generated in screen 10 and 12."},
    };
    for (const auto &oToolTip : aToolTips)
        oToolTip.pWidget->setToolTip(oToolTip.pcToolTip);
}

void Window::ResetToDefaults()
{
    // The default record; nothing on screen changes until the paint that update() asks for.
    m_oSettings = ConversionSettings();
    // Differs from any real settings, so the next paint refreshes every control.
    std::memset(static_cast<void *>(&m_oLastSettings), 0, sizeof(m_oLastSettings));
    update();
}

// ---- Change detection at paint time ----

bool Window::bControlSettingsChanged() const
{
    // Only these fields bring a refresh of every control; any other change leads only to a new
    // preview, through the whole-record compare in paintEvent.
    const ConversionSettings &oNow = m_oSettings;
    const ConversionSettings &oLast = m_oLastSettings;
    return oNow.m_iScreenMode != oLast.m_iScreenMode || oNow.m_iDeltaMethod != oLast.m_iDeltaMethod
           || oNow.m_iDitheringMode != oLast.m_iDitheringMode || oNow.m_iPaletteType != oLast.m_iPaletteType
           || oNow.m_iConversionType != oLast.m_iConversionType || oNow.m_bScreen10Palette != oLast.m_bScreen10Palette
           || oNow.m_iSelectedColor != oLast.m_iSelectedColor
           || oNow.m_iInputAspectRatioType != oLast.m_iInputAspectRatioType
           || oNow.m_iOutputAspectRatioType != oLast.m_iOutputAspectRatioType
           || oNow.m_iOutputSizeType != oLast.m_iOutputSizeType
           || std::memcmp(oNow.m_aCustomPalette, oLast.m_aCustomPalette, sizeof(oNow.m_aCustomPalette)) != 0;
}

void Window::paintEvent(QPaintEvent *)
{
    QPainter oPainter;
    if (bControlSettingsChanged())
    {
        // The setters here run slots that can snap settings again, which is why this comes before
        // the compare below.
        vUpdateControls();
        // Every output type but PNG is previewed through the same conversion: switching among
        // them converts nothing unless the interlacing changes with it (see bPreviewedAlike);
        // switching to or from PNG does, and so does a switch that turns interlacing on or off.
        if (bPreviewedAlike(m_oSettings, m_oLastSettings))
            m_oLastSettings.m_iConversionType = m_oSettings.m_iConversionType;
    }
    else
    {
        // Equal here already, since the conversion type is among the fields compared.
        m_oLastSettings.m_iConversionType = m_oSettings.m_iConversionType;
    }
    // Palette edits matter while the output carries a palette or the rendering uses the custom
    // one; selecting a slot never does.
    if (!bHasPalette(m_oSettings) && !bRendersCustomPalette(m_oSettings))
        std::memcpy(m_oLastSettings.m_aCustomPalette, m_oSettings.m_aCustomPalette, sizeof(m_oSettings.m_aCustomPalette));
    m_oLastSettings.m_iSelectedColor = m_oSettings.m_iSelectedColor;
    // Byte for byte over the whole record: a slider, a line edit or the file name also schedules a
    // conversion.
    if (std::memcmp(&m_oSettings, &m_oLastSettings, sizeof(m_oSettings)) != 0)
        vSchedulePreviewUpdate();
    // From here the current record counts as painted.
    m_oLastSettings = m_oSettings;

    oPainter.begin(this);
    const QRect oArea = m_pUi->renderArea->geometry();
    // The preview is drawn at its own size at the render area's corner; the default panel is left
    // out while a conversion is pending.
    if (m_pPreviewImage)
        oPainter.drawImage(oArea.topLeft(), *m_pPreviewImage);
    else if (!m_bPreviewPending)
        oPainter.drawImage(oArea.topLeft(), *m_pDefaultImage);
    // Centred on the area: in a 1024 x 768 area the 310 x 232 hourglass goes at (357, 268) from
    // its corner.
    if (m_bPreviewPending)
        oPainter.drawImage(QPoint(oArea.x() + (oArea.width() - m_pHourglassImage->width()) / 2,
                                  oArea.y() + (oArea.height() - m_pHourglassImage->height()) / 2),
                           *m_pHourglassImage);
    oPainter.end();
    // The live loop: each paint asks for the next frame, each frame converts and repaints.
    if (m_bCameraMode && m_pImageCapture)
        m_pImageCapture->capture();
}

void Window::vSchedulePreviewUpdate()
{
    // Without a source picture there is nothing to convert and no hourglass is shown.
    if (!m_pSourceImage)
        return;
    // Restarting the timer means changes closer than 250 ms apart lead to one conversion, after
    // the last of them.
    m_oPreviewTimer.stop();
    if (m_bCameraMode)
    {
        // Camera frames are converted at once, each one as it comes, without the hourglass.
        vDoUpdatePreviewImage();
        return;
    }
    // Repainted at once so the hourglass shows during the wait.
    m_pUi->renderArea->update();
    m_bPreviewPending = true;
    m_oPreviewTimer.start(g_iPreviewDelay);
}

// ---- Settings to controls ----

void Window::vUpdateControls()
{
    // Each setter below runs the control's slot when the value changes, which brings the
    // setting into the control's resolution and range.
    for (const CheckBoxControl &oControl : g_aCheckBoxes)
        (m_pUi->*oControl.m_pBox)->setCheckState(m_oSettings.*oControl.m_pField != 0 ? Qt::Checked : Qt::Unchecked);
    for (const ComboBoxControl &oControl : g_aComboBoxes)
        (m_pUi->*oControl.m_pBox)->setCurrentIndex(m_oSettings.*oControl.m_pField);
    // setText runs no editingFinished, so these fields are not parsed again here.
    m_pUi->CustomInputAspectRatio->setText(oRatioText(m_oSettings.m_dCustomInputAspectRatio));
    m_pUi->CustomOutputAspectRatio->setText(oRatioText(m_oSettings.m_dCustomOutputAspectRatio));
    m_pUi->OutputHeight->setText(oSizeText(m_oSettings.m_iOutputHeight));
    m_pUi->OutputWidth->setText(oSizeText(m_oSettings.m_iOutputWidth));
    vUpdateSliders();
    vUpdateEnabledStates();

    // With no selection (-1) the R, G and B sliders keep their last positions.
    const int iSelected = m_oSettings.m_iSelectedColor;
    if (iSelected >= 0 && iSelected < 16)
    {
        const unsigned char *pucColor = m_oSettings.m_aCustomPalette[iSelected];
        // Bytes map to the nearest of 8 levels: 255 gives (1785 + 127) / 255 = 7, 128 gives 1023 /
        // 255 = 4, and 0 gives 0.
        m_pUi->R->setValue((pucColor[0] * 7 + 127) / 255);
        m_pUi->G->setValue((pucColor[1] * 7 + 127) / 255);
        m_pUi->B->setValue((pucColor[2] * 7 + 127) / 255);
    }
    // Last: the sliders above may have snapped the selected entry to the MSX levels, and the
    // slots show the entries as stored.
    vUpdateColorButtons();
}

void Window::vUpdateSliders()
{
    // A slider that does not move runs no slot, so its read-out is written here: every read-out
    // then shows its slider's value.
    for (const ScaledSliderControl &oControl : g_aScaledSliders)
    {
        QSlider *pSlider = m_pUi->*oControl.m_pSlider;
        const int iValue = iThousandths(m_oSettings.*oControl.m_pField);
        // When the clamped value equals the slider's position, setValue would emit nothing;
        // otherwise it emits valueChanged and the slot stores and shows the value.
        if (qBound(pSlider->minimum(), iValue, pSlider->maximum()) == pSlider->value())
            (m_pUi->*oControl.m_pValue)->setText(oThousandthsText(dFromThousandths(pSlider->value())));
        else
            pSlider->setValue(iValue);
    }
    QSlider *pShift = m_pUi->HorizontalShift;
    const int iShift = m_oSettings.m_iHShift;
    // The shift has no scaling, and the same rule applies: its read-out is written here only when
    // the slider stays put.
    if (qBound(pShift->minimum(), iShift, pShift->maximum()) == pShift->value())
        m_pUi->HorizontalShift_value->setText(QString::asprintf("%d", pShift->value()));
    else
        pShift->setValue(iShift);
}

void Window::vUpdateEnabledStates()
{
    const ConversionSettings &oSettings = m_oSettings;
    Ui::Window *const p = m_pUi;
    const bool bMSX = bIsMSXOutput(oSettings);
    const bool bPalette = bHasPalette(oSettings);
    const int iDithering = oSettings.m_iDitheringMode;
    const int iScreen = oSettings.m_iScreenMode;
    const bool bYJK = iScreen == SCREEN_10 || iScreen == SCREEN_12;
    // Bayer items are 2 to 4 of the dithering list, and dithering applies to MSX output only.
    const bool bBayer = bMSX && iDithering >= 2 && iDithering <= 4;
    const bool bSelected = oSettings.m_iSelectedColor >= 0;
    const bool bHasSource = m_pSourceImage != nullptr;

    vSetEnabled(bMSX, {p->ScreenMode, p->ScreenMode_label, p->DitheringMode});
    vSetEnabled(bMSX, {p->DeltaMethod, p->DeltaMethod_label});
    vSetEnabled(bMSX, {p->HorizontalShift, p->HorizontalShift_label, p->HorizontalShift_value});
    vSetEnabled(bMSX, {p->AverageError_label, p->AverageErrorR, p->AverageErrorG, p->AverageErrorB, p->AverageErrorRGB,
                       p->AverageErrorR_label, p->AverageErrorG_label, p->AverageErrorB_label, p->AverageErrorRGB_label});
    vSetEnabled(bBayer, {p->BayerFactor, p->BayerFactor_label, p->BayerFactor_value,
                         p->BayerLowThreshold, p->BayerLowThreshold_label, p->BayerLowThreshold_value,
                         p->BayerHighThreshold, p->BayerHighThreshold_label, p->BayerHighThreshold_value});
    vSetEnabled(bMSX && iDithering == DITHERING_DIFFUSION,
                {p->ErrorDiffusionFactor, p->ErrorDiffusionFactor_label, p->ErrorDiffusionFactor_value});
    vSetEnabled(!bMSX, {p->OutputSizeType, p->OutputSizeType_label});
    // Width and height are typed only for non-MSX output with the "Custom" size.
    vSetEnabled(!bMSX && oSettings.m_iOutputSizeType == SIZE_CUSTOM, {p->OutputWidth, p->OutputHeight});
    // Fitting is switched off only for non-MSX output kept at its original size.
    vSetEnabled(bMSX || oSettings.m_iOutputSizeType != SIZE_ORIGINAL, {p->FitMode, p->FitMode_label});
    vSetEnabled(oSettings.m_iInputAspectRatioType == ASPECT_CUSTOM, {p->CustomInputAspectRatio});
    vSetEnabled(oSettings.m_iOutputAspectRatioType == ASPECT_CUSTOM, {p->CustomOutputAspectRatio});
    vSetEnabled(oSettings.m_iDeltaMethod == DELTA_TUK9918, {p->BrightnessWeight, p->BrightnessWeight_label, p->BrightnessWeight_value});
    vSetEnabled(iScreen == SCREEN_10, {p->Screen10Palette});
    vSetEnabled(bYJK, {p->RGB2YJKMethod, p->RGB2YJKMethod_label});
    vSetEnabled(bMSX && iScreen == SCREEN_2,
                {p->Screen2DetailsEnhancement, p->Screen2DetailsEnhancement_label, p->Screen2DetailsEnhancement_value});
    vSetEnabled(bMSX && bYJK, {p->YJKDetailsEnhancement, p->YJKDetailsEnhancement_label, p->YJKDetailsEnhancement_value});
    // Interlacing is offered from Screen 5 up, above the first two screens of the list.
    vSetEnabled(bMSX && iScreen > SCREEN_3, {p->InterlacedMode});
    vSetEnabled(bPalette, {p->PaletteType, p->PaletteType_label, p->GetFromImage});
    // Item 0 of the palette types is "Auto", the only one built from the picture.
    vSetEnabled(bPalette && oSettings.m_iPaletteType == 0,
                {p->PaletteDetailsEnhancement, p->PaletteDetailsEnhancement_label, p->PaletteDetailsEnhancement_value});
    vSetEnabled(bSelected, {p->R, p->G, p->B, p->R_label, p->G_label, p->B_label, p->R_value, p->G_value, p->B_value});
    // In camera mode the picture changes with every frame, so saving, copying and pasting are off.
    vSetEnabled(bHasSource && !m_bCameraMode, {p->SaveImage, p->Copy});
    vSetEnabled(m_bClipboardHasImage && !m_bCameraMode, {p->Paste});
    vSetEnabled(!m_bCameraMode, {p->LoadPalette, p->SavePalette});
}

void Window::vUpdateColorButtons()
{
    for (int i = 0; i < 16; i++)
    {
        ColorButton *pButton = m_apColorButtons[i];
        // All four bytes, although a button paints only three.
        std::memcpy(pButton->m_oColor, m_oSettings.m_aCustomPalette[i], sizeof(pButton->m_oColor));
        pButton->m_bSelected = i == m_oSettings.m_iSelectedColor;
        pButton->update();
    }
}

// ---- Controls to settings ----

void Window::InterlacedMode(bool bChecked) { m_oSettings.m_bInterlacedMode = bChecked ? 1 : 0; }
void Window::RealMSXAspectRatio(bool bChecked) { m_oSettings.m_bRealMSXAspectRatio = bChecked ? 1 : 0; }
void Window::Screen10Palette(bool bChecked) { m_oSettings.m_bScreen10Palette = bChecked ? 1 : 0; }

// The index is stored as given, including -1 when a box has no current item.
void Window::ConversionType(int iIndex) { m_oSettings.m_iConversionType = iIndex; }
void Window::DeltaMethod(int iIndex) { m_oSettings.m_iDeltaMethod = iIndex; }
void Window::DisplayFilter(int iIndex) { m_oSettings.m_iDisplayFilter = iIndex; }
void Window::FitMode(int iIndex) { m_oSettings.m_iFitMode = iIndex; }
void Window::InputAspectRatioType(int iIndex) { m_oSettings.m_iInputAspectRatioType = iIndex; }
void Window::OutputAspectRatioType(int iIndex) { m_oSettings.m_iOutputAspectRatioType = iIndex; }
void Window::OutputSizeType(int iIndex) { m_oSettings.m_iOutputSizeType = iIndex; }
void Window::DitheringMode(int iIndex) { m_oSettings.m_iDitheringMode = iIndex; }
void Window::PaletteType(int iIndex) { m_oSettings.m_iPaletteType = iIndex; }
void Window::RGB2YJKMethod(int iIndex) { m_oSettings.m_iRGB2YJKMethod = iIndex; }
void Window::ResizeFilter(int iIndex) { m_oSettings.m_iResizeFilter = iIndex; }
void Window::ScreenMode(int iIndex) { m_oSettings.m_iScreenMode = iIndex; }
void Window::YJK2RGBInterpolation(int iIndex) { m_oSettings.m_iYJK2RGBInterpolation = iIndex; }

// Whatever was typed, a field shows the value in effect once its editing ends: a refused text
// does not stay on screen as if it had been taken.
void Window::vStoreAspectRatio(double &dField, QLineEdit *pEdit)
{
    // Not a number gives 0, which is refused like every other ratio that is not finite and positive.
    const double dValue = pEdit->text().toDouble();
    // "abc" gives 0 and is refused: the field keeps its value and the edit shows it again, as
    // "1.500" for 1.5.
    if (bIsUsableAspectRatio(dValue))
        dField = dValue;
    pEdit->setText(oRatioText(dField));
}

void Window::vStoreSize(int &iField, QLineEdit *pEdit)
{
    // Not an int gives 0, which is refused like sizes the engine cannot allocate.
    const int iValue = pEdit->text().toInt(nullptr, 10);
    // "12x" does not convert as a whole, gives 0, and is refused like an unusable size.
    if (bIsUsableOutputSize(iValue))
        iField = iValue;
    pEdit->setText(oSizeText(iField));
}

void Window::CustomInputAspectRatio() { vStoreAspectRatio(m_oSettings.m_dCustomInputAspectRatio, m_pUi->CustomInputAspectRatio); }
void Window::CustomOutputAspectRatio() { vStoreAspectRatio(m_oSettings.m_dCustomOutputAspectRatio, m_pUi->CustomOutputAspectRatio); }
void Window::OutputHeight() { vStoreSize(m_oSettings.m_iOutputHeight, m_pUi->OutputHeight); }
void Window::OutputWidth() { vStoreSize(m_oSettings.m_iOutputWidth, m_pUi->OutputWidth); }

void Window::vStoreThousandths(double &dField, QLabel *pValue, int iValue)
{
    // The field holds the value as the slider gives it, and the read-out shows that value.
    dField = dFromThousandths(iValue);
    pValue->setText(oThousandthsText(dField));
}

void Window::BrightnessWeight(int iValue) { vStoreThousandths(m_oSettings.m_dBrightnessWeight, m_pUi->BrightnessWeight_value, iValue); }
void Window::ErrorDiffusionFactor(int iValue) { vStoreThousandths(m_oSettings.m_dErrorDiffusionFactor, m_pUi->ErrorDiffusionFactor_value, iValue); }
void Window::PaletteDetailsEnhancement(int iValue) { vStoreThousandths(m_oSettings.m_dPaletteDetailsEnhancement, m_pUi->PaletteDetailsEnhancement_value, iValue); }
void Window::Screen2DetailsEnhancement(int iValue) { vStoreThousandths(m_oSettings.m_dScreen2DetailsEnhancement, m_pUi->Screen2DetailsEnhancement_value, iValue); }
void Window::YJKDetailsEnhancement(int iValue) { vStoreThousandths(m_oSettings.m_dYJKDetailsEnhancement, m_pUi->YJKDetailsEnhancement_value, iValue); }
void Window::BayerFactor(int iValue) { vStoreThousandths(m_oSettings.m_dBayerFactor, m_pUi->BayerFactor_value, iValue); }

void Window::BayerLowThreshold(int iValue)
{
    // The slider moved past the high threshold goes back to it; the high threshold stays.
    double dValue = dFromThousandths(iValue);
    if (dValue > m_oSettings.m_dBayerHighThreshold)
    {
        // setValue runs this slot again with the high threshold, which passes; this call then
        // stores that same value. With the high at 0.6, moving the low slider to 700 puts it back
        // at 600.
        m_pUi->BayerLowThreshold->setValue(iThousandths(m_oSettings.m_dBayerHighThreshold));
        dValue = m_oSettings.m_dBayerHighThreshold;
    }
    m_oSettings.m_dBayerLowThreshold = dValue;
    m_pUi->BayerLowThreshold_value->setText(oThousandthsText(dValue));
}

void Window::BayerHighThreshold(int iValue)
{
    double dValue = dFromThousandths(iValue);
    if (m_oSettings.m_dBayerLowThreshold > dValue)
    {
        // The same as for the low slider: the high slider cannot go below the low threshold, which
        // stays.
        m_pUi->BayerHighThreshold->setValue(iThousandths(m_oSettings.m_dBayerLowThreshold));
        dValue = m_oSettings.m_dBayerLowThreshold;
    }
    m_oSettings.m_dBayerHighThreshold = dValue;
    m_pUi->BayerHighThreshold_value->setText(oThousandthsText(dValue));
}

void Window::HorizontalShift(int iValue)
{
    m_oSettings.m_iHShift = iValue;
    m_pUi->HorizontalShift_value->setText(QString::asprintf("%d", iValue));
}

// ---- Preview road ----

void Window::vDoUpdatePreviewImage()
{
    // The cursor is shown only when a conversion will really run outside camera mode.
    const BusyCursor oBusy(m_pSourceImage && !m_bCameraMode);
    char *pcCommandLine = new char[g_iCommandLineSize];
    // The command line follows the settings even when there is no picture to convert.
    vGetCommandLine(m_oSettings, pcCommandLine);
    m_pUi->CommandLine->setText(QString::fromUtf8(pcCommandLine));
    delete[] pcCommandLine;

    // With no source the converted picture stays null, and vUpdateDisplayImage clears the preview
    // with it.
    vDelete(m_pConvertedImage);
    if (m_pSourceImage)
    {
        m_iConversionCount++;
        if (m_oSettings.m_iConversionType != CONVERSION_PNG)
        {
            // Every MSX type is previewed through the QAV writer, which fills m_pConvertedImage
            // and gives per-channel errors; the RGB figure is their sum.
            const ConversionStats oStats =
                oWriteImageToQAVFile(m_pSourceImage, &m_oSettings, nullptr, &m_pConvertedImage, nullptr, 0);
            m_pUi->AverageErrorR->setText(QString::asprintf("%.3f", oStats.m_dErrorR));
            m_pUi->AverageErrorG->setText(QString::asprintf("%.3f", oStats.m_dErrorG));
            m_pUi->AverageErrorB->setText(QString::asprintf("%.3f", oStats.m_dErrorB));
            m_pUi->AverageErrorRGB->setText(
                QString::asprintf("%.3f", oStats.m_dErrorR + oStats.m_dErrorG + oStats.m_dErrorB));
        }
        else
        {
            oWriteImageToPNGFile(m_pSourceImage, &m_oSettings, nullptr, &m_pConvertedImage);
        }
    }
    vUpdateDisplayImage();
    m_pUi->renderArea->update();
    // Cleared last, so the next paint drops the hourglass and shows the new preview.
    m_bPreviewPending = false;
}

void Window::vUpdateDisplayImage()
{
    vDelete(m_pPreviewImage);
    if (!m_pConvertedImage)
        return;
    // A clone: the converted picture keeps its output size for Copy.
    Image *pCanvas = m_pConvertedImage->poClone();
    if (!pCanvas)
        return;
    const QSize oArea = m_pUi->renderArea->size();
    FitRect oRect;
    // Fitted to the render area's size with the display filter, so the preview fills the area
    // while the saved output keeps its own size.
    pCanvas->vFit(oArea.width(), oArea.height(), 1, m_oSettings.m_iDisplayFilter, oRect, 1.0, 1, 0);
    m_pPreviewImage = poQImageFromImage(*pCanvas);
    delete pCanvas;
}

Image *Window::poImageFromQImage(const QImage &oImage)
{
    if (oImage.isNull())
        return nullptr;
    // Any format becomes 3 bytes per pixel, the texel size of the Image built below.
    const QImage oRGB = oImage.convertToFormat(QImage::Format_RGB888);
    const int iWidth = oRGB.width();
    const int iHeight = oRGB.height();
    Image *pImage = new Image(iWidth, iHeight, 3, 2, 1.0);
    if (oRGB.isNull() || !pImage->m_pPixels || pImage->m_iWidth != iWidth || pImage->m_iHeight != iHeight)
    {
        delete pImage;
        return nullptr;
    }
    // QImage rows are padded to 4 bytes: each row is read through its own scan line.
    const size_t uRowBytes = static_cast<size_t>(iWidth) * 3;
    for (int y = 0; y < iHeight; y++)
        std::memcpy(pImage->m_pPixels + static_cast<size_t>(iHeight - 1 - y) * uRowBytes, oRGB.constScanLine(y),
                    uRowBytes);
    return pImage;
}

QImage *Window::poQImageFromImage(const Image &oImage)
{
    // An Image without pixels gives a 0 x 0 QImage, which is null and returned as is; callers test
    // isNull and delete it.
    const int iWidth = oImage.m_pPixels ? oImage.m_iWidth : 0;
    const int iHeight = oImage.m_pPixels ? oImage.m_iHeight : 0;
    QImage *pImage = new QImage(iWidth, iHeight, QImage::Format_RGB888);
    if (pImage->isNull())
        return pImage;
    // Texel 3 is copied a row at a time; any other size goes pixel by pixel below.
    const size_t uTexel = static_cast<size_t>(oImage.m_iTexelSize);
    const size_t uRowBytes = static_cast<size_t>(iWidth) * uTexel;
    for (int y = 0; y < iHeight; y++)
    {
        const unsigned char *pucIn = oImage.m_pPixels + static_cast<size_t>(iHeight - 1 - y) * uRowBytes;
        uchar *pucOut = pImage->scanLine(y);
        if (uTexel == 3)
        {
            std::memcpy(pucOut, pucIn, uRowBytes);
            continue;
        }
        // Grey (and grey with alpha) spreads to the three channels; alpha is dropped.
        for (int x = 0; x < iWidth; x++, pucIn += uTexel, pucOut += 3)
        {
            // Texel sizes 1 and 2 are grey; from 3 up the first three bytes are red, green and
            // blue and any further byte is dropped.
            const bool bGrey = uTexel < 3;
            pucOut[0] = pucIn[0];
            pucOut[1] = bGrey ? pucIn[0] : pucIn[1];
            pucOut[2] = bGrey ? pucIn[0] : pucIn[2];
        }
    }
    return pImage;
}

// ---- Custom palette ----

void Window::vColorButtonClicked(int iIndex)
{
    // Out-of-range indexes are ignored; the selection appears at the next paint.
    if (iIndex >= 0 && iIndex < 16)
        m_oSettings.m_iSelectedColor = iIndex;
}

void Window::vColorButtonDragAndDropped(int iTarget, int iSource)
{
    // The source index comes from the drag's payload, which any application can send.
    if (iTarget < 0 || iTarget > 15 || iSource < 0 || iSource > 15)
        return;
    // A swap through a copy of the target; dropping a slot on itself changes nothing.
    unsigned char(*paPalette)[4] = m_oSettings.m_aCustomPalette;
    unsigned char aucTarget[4];
    std::memcpy(aucTarget, paPalette[iTarget], sizeof(aucTarget));
    std::memcpy(paPalette[iTarget], paPalette[iSource], sizeof(aucTarget));
    std::memcpy(paPalette[iSource], aucTarget, sizeof(aucTarget));
    // The palette compare at paint time then refreshes the buttons.
    update();
}

void Window::vSetSelectedComponent(int iComponent, QLabel *pValue, int iValue)
{
    pValue->setText(QString::asprintf("%d", iValue));
    const int iSelected = m_oSettings.m_iSelectedColor;
    if (iSelected >= 0 && iSelected < 16)
        m_oSettings.m_aCustomPalette[iSelected][iComponent] = static_cast<unsigned char>((iValue * 255 + 3) / 7);
}

void Window::R(int iValue) { vSetSelectedComponent(0, m_pUi->R_value, iValue); }
void Window::G(int iValue) { vSetSelectedComponent(1, m_pUi->G_value, iValue); }
void Window::B(int iValue) { vSetSelectedComponent(2, m_pUi->B_value, iValue); }

void Window::mousePressEvent(QMouseEvent *pEvent)
{
    // Clicks count only on a preview that is shown.
    if (!m_pPreviewImage)
        return;
    // The render area mapped into window coordinates, where the event's position lies.
    const QRect oArea(m_pUi->renderArea->mapTo(this, QPoint(0, 0)), m_pUi->renderArea->size());
    const QPoint oPosition = pEvent->position().toPoint();
    if (!oArea.contains(oPosition))
        return;
    // The preview is drawn at the area's corner at its own size: window and preview pixels match.
    const QPoint oPixel = oPosition - oArea.topLeft();
    // The area can be larger than the preview, and a click beside the picture does nothing.
    if (!m_pPreviewImage->valid(oPixel))
        return;
    const QRgb uColor = m_pPreviewImage->pixel(oPixel);
    const int iSelected = m_oSettings.m_iSelectedColor;
    // Right-click with an entry selected copies the colour; any other click, or a right-click
    // without a selection, selects the nearest entry.
    if (pEvent->button() == Qt::RightButton && iSelected >= 0 && iSelected < 16)
    {
        unsigned char *pucEntry = m_oSettings.m_aCustomPalette[iSelected];
        pucEntry[0] = static_cast<unsigned char>(qRed(uColor));
        pucEntry[1] = static_cast<unsigned char>(qGreen(uColor));
        pucEntry[2] = static_cast<unsigned char>(qBlue(uColor));
        // The fourth byte is cleared along with the new colour.
        pucEntry[3] = 0;
    }
    else
    {
        // Always the plain RGB distance, whatever the conversion's delta method.
        const Palette oPalette(m_oSettings.m_aCustomPalette);
        // Packed with red in the lowest byte and blue in the third.
        const uint32_t uPacked = static_cast<uint32_t>(qRed(uColor)) | static_cast<uint32_t>(qGreen(uColor)) << 8
                                 | static_cast<uint32_t>(qBlue(uColor)) << 16;
        m_oSettings.m_iSelectedColor = oPalette.iGetNearest(uPacked, 0, 0.0);
    }
    // The buttons change at once; the settings change is taken up at the next paint.
    vUpdateColorButtons();
}

void Window::GetFromImage()
{
    // Only a conversion that stores a palette hands one out; the button is disabled otherwise.
    if (!m_pSourceImage || !bHasPalette(m_oSettings))
        return;
    Palette oPalette;
    {
        const BusyCursor oBusy;
        // A conversion run only to obtain the palette; the busy cursor covers just that.
        oWriteImageToQAVFile(m_pSourceImage, &m_oSettings, nullptr, nullptr, &oPalette, 0);
    }
    // All 16 entries are replaced with the image's palette.
    std::memcpy(m_oSettings.m_aCustomPalette, oPalette.m_aColors, sizeof(m_oSettings.m_aCustomPalette));
    update();
}

// A dialog starts in the directory of the last file while it exists, else in the documents directory
// while that exists, else at home, offering the last file's name (or none). A directory that does not
// exist would otherwise become the offered file name.
QString Window::oGetStartPath(const QString &oLastPath) const
{
    const QFileInfo oLast(oLastPath);
    const QString oName = oLastPath.isEmpty() ? QString() : oLast.fileName();
    QString oDirectory;
    // A relative path or a directory that no longer exists falls back to the documents directory
    // or home.
    if (!oLastPath.isEmpty() && oLast.isAbsolute() && QFileInfo(oLast.absolutePath()).isDir())
        oDirectory = oLast.absolutePath();
    if (oDirectory.isEmpty())
    {
        const QString oDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        oDirectory = !oDocuments.isEmpty() && QFileInfo(oDocuments).isDir() ? oDocuments : QDir::homePath();
    }
    // A last path "/x/pic.png" with /x present gives "/x/pic.png"; an empty one gives the
    // documents directory alone.
    return oName.isEmpty() ? oDirectory : QDir(oDirectory).filePath(oName);
}

void Window::LoadPalette()
{
    if (m_bCameraMode)
        return;
    const QString oAnswer = QFileDialog::getOpenFileName(this, "Load...", oGetStartPath(m_oPaletteFile), "*.gpl");
    if (oAnswer.isEmpty())
        return;
    // Loaded over the current colours with no count: a file that gives no colour (or cannot be
    // opened, which the loader reports) leaves the count at 0 and the custom palette as it was.
    Palette oPalette(m_oSettings.m_aCustomPalette);
    // The count starts at 0, so the colours already in the palette do not count as loaded.
    oPalette.m_iColorCount = 0;
    // Cleared, so the warning shows only what this load reported.
    vClearLastReport();
    oPalette.vLoadFromTextFile(oAnswer.toLocal8Bit().constData());
    // Remembered even when loading fails, so the next dialog starts there.
    m_oPaletteFile = oAnswer;
    if (oPalette.m_iColorCount <= 0)
    {
        vShowWarning("Load...",
                     "No palette was loaded from:\n\n" + QDir::toNativeSeparators(oAnswer) + "\n"
                         + oEngineReason("It holds no colour."),
                     "PaletteLoadFailed");
        return;
    }
    std::memcpy(m_oSettings.m_aCustomPalette, oPalette.m_aColors, sizeof(m_oSettings.m_aCustomPalette));
    update();
}

void Window::SavePalette()
{
    if (m_bCameraMode)
        return;
    // Copied before the dialog runs; the palette saved is the one at the moment Save was pressed.
    const Palette oPalette(m_oSettings.m_aCustomPalette);
    const QString oAnswer = QFileDialog::getSaveFileName(nullptr, "Save as...", oGetStartPath(m_oPaletteFile), "*.gpl",
                                                         nullptr, QFileDialog::DontConfirmOverwrite);
    if (oAnswer.isEmpty())
        return;
    // The writer forces the extension; the next dialog offers the file as written. A file of that
    // name which the dialog did not show is asked about before it is replaced.
    const QByteArray oName = oAnswer.toLocal8Bit();
    QString oWritten = oAnswer;
    // "pal.txt" is written as "pal.gpl", and an existing "pal.gpl" is asked about first.
    if (!bHasExtension(oName.constData(), ".gpl"))
    {
        char *pcWritten = pcReplaceExtension(oName.constData(), "gpl");
        oWritten = QString::fromLocal8Bit(pcWritten);
        std::free(pcWritten);
        if (QFileInfo::exists(oWritten) && !bConfirmSave(QStringList(oWritten), false))
            return;
    }
    m_oPaletteFile = oWritten;
    bool bWritten = false;
    // Passed the dialog's name; the written name is the one shown in any warning.
    oPalette.vSaveToTextFile(nullptr, oName.constData(), &bWritten);
    if (!bWritten)
        vShowWarning("Save as...", "The file was not written:\n" + QDir::toNativeSeparators(oWritten),
                     "PaletteSaveFailed");
}

// ---- Loading and clipboard ----

void Window::dragEnterEvent(QDragEnterEvent *pEvent)
{
    // Drops are refused in camera mode, and so are drags that carry no URLs.
    if (!m_bCameraMode && pEvent->mimeData()->hasUrls())
        pEvent->acceptProposedAction();
    else
        pEvent->ignore();
}

Image *Window::poReadDroppedFile(const QString &oPath, QString &oReason) const
{
    // Only regular files of a sane size are read (a pipe or a device could block or never end).
    const QFileInfo oInfo(oPath);
    // Checked in order, so only the first reason found is given; one over the limit reads "It is
    // larger than 256 MB.".
    if (oPath.isEmpty())
        oReason = "It is not a local file.";
    else if (!oInfo.exists())
        oReason = "The file does not exist.";
    else if (!oInfo.isFile())
        oReason = "It is not a regular file.";
    else if (oInfo.size() > g_iMaxDroppedFileSize)
        oReason = QString("It is larger than %1 MB.").arg(g_iMaxDroppedFileSize >> 20);
    if (!oReason.isEmpty())
        return nullptr;
    QFile oFile(oPath);
    if (!oFile.open(QIODevice::ReadOnly))
    {
        oReason = oFile.errorString() + ".";
        return nullptr;
    }
    const QByteArray oContents = oFile.readAll();
    if (oFile.error() != QFileDevice::NoError)
    {
        oReason = oFile.errorString() + ".";
        return nullptr;
    }
    oFile.close();
    // An empty file gets its own reason rather than reaching the decoders.
    if (oContents.isEmpty())
    {
        oReason = "The file is empty.";
        return nullptr;
    }

    // The same local 8-bit name serves both readers; RetroDecoder goes by its extension.
    const QByteArray oName = oPath.toLocal8Bit();
    Image *pImage = nullptr;
    RetroDecoder oDecoder;
    // The size fits an int, since files above 256 MB were refused above.
    if (oDecoder.bDecode(oName.constData(), reinterpret_cast<const unsigned char *>(oContents.constData()),
                         static_cast<int>(oContents.size())))
        pImage = poImageFromRGBPixels(oDecoder.iGetWidth(), oDecoder.iGetHeight(), oDecoder.piGetPixels());
    // A picture without pixels counts as not decoded.
    if (!pImage)
    {
        // Cleared, so any reason given comes from this read alone.
        vClearLastReport();
        pImage = poReadImageFromFile(oName.constData(), &m_oSettings);
        if (!pImage)
            // The PNG and JPEG readers tell their library's words on standard output only.
            oReason = oEngineReason("It is no picture that ZUVui reads, or it is damaged.");
    }
    // Checked after either reader, so an empty picture from both is refused alike.
    if (pImage && (pImage->m_iWidth <= 0 || pImage->m_iHeight <= 0 || !pImage->m_pPixels))
    {
        vDelete(pImage);
        oReason = "It holds an empty picture.";
    }
    return pImage;
}

void Window::vReplaceSourceImage(Image *pImage, const QString &oFile)
{
    // The old picture is freed here and the window owns the new one from now on.
    delete m_pSourceImage;
    m_pSourceImage = pImage;
    m_oSourceFile = oFile;
}

void Window::vSetFileName(const QString &oBaseName)
{
    // Zeroed whole, so that records holding the same name compare equal byte for byte.
    char *pcField = m_oSettings.m_acFileName;
    const QByteArray oName = oBaseName.toLocal8Bit();
    // A name longer than the field is cut one byte short of it, so the field always ends in a
    // zero.
    const size_t uLength = std::min(static_cast<size_t>(oName.size()), sizeof(m_oSettings.m_acFileName) - 1);
    std::memset(pcField, 0, sizeof(m_oSettings.m_acFileName));
    std::memcpy(pcField, oName.constData(), uLength);
}

void Window::dropEvent(QDropEvent *pEvent)
{
    if (m_bCameraMode)
        return;
    const BusyCursor oBusy;
    const QList<QUrl> oUrls = pEvent->mimeData()->urls();
    QStringList oFailures;
    // The first URL that gives a picture wins and the rest are not read; failures before it are
    // then not shown.
    for (const QUrl &oUrl : oUrls)
    {
        const QString oPath = oUrl.toLocalFile();
        QString oReason;
        Image *pImage = poReadDroppedFile(oPath, oReason);
        if (!pImage)
        {
            oFailures << (oPath.isEmpty() ? oUrl.toDisplayString() : QDir::toNativeSeparators(oPath)) + "\n" + oReason;
            continue;
        }
        // Stored absolute, for the comparisons of bIsSourceFile.
        vReplaceSourceImage(pImage, QFileInfo(oPath).absoluteFilePath());
        m_oSaveName = oDirectoryAndCompleteBaseName(oPath);
        // baseName drops every extension: "pic.sc5.bak" gives "pic", while the save name keeps
        // "pic.sc5".
        vSetFileName(QFileInfo(oPath).baseName());
        pEvent->acceptProposedAction();
        // Converted at once, with no timer, and then the controls that depend on a loaded picture
        // are enabled.
        vDoUpdatePreviewImage();
        vUpdateControls();
        return;
    }
    // The drag source must not take the drop for done.
    pEvent->setDropAction(Qt::IgnoreAction);
    pEvent->ignore();
    // With no file in the drop, the box says so instead of listing reasons.
    vShowWarning("Load",
                 oFailures.isEmpty() ? QString("The drop holds no file.")
                                     : "No picture was loaded from:\n\n" + oFailureList(oFailures),
                 "LoadFailed");
}

void Window::Paste()
{
    const BusyCursor oBusy;
    const QImage oImage = QGuiApplication::clipboard()->image();
    // No picture on the clipboard: the Paste button is disabled then, and there is nothing to tell.
    if (oImage.isNull())
        return;
    vClearLastReport();
    // A picture the Image cannot allocate gives null, and the engine may report why.
    Image *pImage = poImageFromQImage(oImage);
    if (!pImage)
    {
        vShowWarning("Paste",
                     "The picture on the clipboard could not be taken.\n" + oEngineReason("It is too large."),
                     "PasteFailed");
        return;
    }
    vReplaceSourceImage(pImage);
    // Not absolute, so oGetStartPath offers "PastedImage" in the documents directory or at home.
    m_oSaveName = "PastedImage";
    vDoUpdatePreviewImage();
    vUpdateControls();
}

void Window::Copy()
{
    // Null before the first conversion, or when the last one gave no picture.
    if (!m_pConvertedImage)
        return;
    // At the conversion's output size, not the enlarged preview.
    QImage *pImage = poQImageFromImage(*m_pConvertedImage);
    // poQImageFromImage always returns an object, which is deleted here.
    if (!pImage->isNull())
        QGuiApplication::clipboard()->setImage(*pImage);
    delete pImage;
}

void Window::processClipboardChange()
{
    m_bClipboardHasImage = !QGuiApplication::clipboard()->image().isNull();
    // Refreshes the Paste button, which depends on this flag.
    vUpdateControls();
}

void Window::keyPressEvent(QKeyEvent *pEvent)
{
    if (pEvent->type() != QEvent::KeyPress)
        return;
    if (pEvent->matches(QKeySequence::Copy))
        Copy();
    else if (pEvent->matches(QKeySequence::Paste))
        Paste();
}

// ---- Saving and About ----

QString Window::oGetSaveFilter() const
{
    // One filter per conversion type; SR and SC (2 and 3) are built below from the screen.
    static const char *const s_apcFilters[8] = {"PNG file (*.png)", "ZUV file (*.zuv)", nullptr, nullptr,
                                                "SPR file (*.spr)", "RAW file (*.raw)", "QAV file (*.qav)",
                                                "RES file (*.res)"};
    const int iType = m_oSettings.m_iConversionType;
    if (iType == CONVERSION_SR || iType == CONVERSION_SC)
    {
        const bool bInterlaced = bIsInterlaced(m_oSettings);
        // Interlaced SR becomes "SI" and interlaced SC "SK"; with a screen suffix L the filter
        // reads "SRL file (*.srL)".
        const QString oKind = iType == CONVERSION_SR ? (bInterlaced ? "SI" : "SR") : (bInterlaced ? "SK" : "SC");
        const QString oLetter = QString::fromLatin1(pcGetScreenSuffix(m_oSettings.m_iScreenMode));
        return oKind + oLetter + " file (*." + oKind.toLower() + oLetter + ")";
    }
    // A type outside the list gets no filter.
    if (iType < 0 || iType > 7)
        return QString();
    return s_apcFilters[iType];
}

void Window::SaveImage()
{
    // The button is disabled without a picture, but the slot can be reached by name.
    if (m_bCameraMode || !m_pSourceImage)
        return;
    // The dialog itself asks nothing (a name picked there was seen there); what else this save
    // would change is asked below.
    const QString oAnswer = QFileDialog::getSaveFileName(this, "Save as...", oGetStartPath(m_oSaveName),
                                                         oGetSaveFilter(), nullptr, QFileDialog::DontConfirmOverwrite);
    if (oAnswer.isEmpty())
        return;
    // Only files the dialog did not show, or the loaded picture itself, are asked about.
    const QStringList oChanged = oGetFilesToConfirm(oAnswer);
    // A QAV save adds to the end of an existing file, and the question says so.
    if (!oChanged.isEmpty() && !bConfirmSave(oChanged, m_oSettings.m_iConversionType == CONVERSION_QAV))
        return;
    bool bWritten = false;
    {
        const BusyCursor oBusy;
        oWriteImageToFile(m_pSourceImage, oAnswer.toLocal8Bit().constData(), &m_oSettings, nullptr, nullptr, &bWritten);
    }
    if (!bWritten)
    {
        vShowWarning("Save as...", "The file was not written:\n" + QDir::toNativeSeparators(oAnswer), "SaveFailed");
        return;
    }
    // The save name moves only after a successful write, so a failed save does not change where
    // the next dialog starts.
    m_oSaveName = oDirectoryAndCompleteBaseName(oAnswer);
}

bool Window::bIsSourceFile(const QString &oPath) const
{
    if (m_oSourceFile.isEmpty())
        return false;
    // canonicalFilePath is empty for a file that no longer exists, so a missing source never
    // matches, and links resolve to the same path.
    const QString oSource = QFileInfo(m_oSourceFile).canonicalFilePath();
    return !oSource.isEmpty() && QFileInfo(oPath).canonicalFilePath() == oSource;
}

// The existing files that saving under the dialog's answer would replace (or, for QAV, append to)
// and that the user has not seen: every one but a file of exactly the name picked in the dialog,
// and that one too when it holds the picture loaded now. Empty: nothing to ask.
QStringList Window::oGetFilesToConfirm(const QString &oAnswer) const
{
    const QByteArray oName = oAnswer.toLocal8Bit();
    char *apcNames[3] = {nullptr, nullptr, nullptr};
    // The engine names each file that saving would write, at most 3; each name is freed here.
    const int iCount = iGetOutputFileNames(oName.constData(), &m_oSettings, apcNames);
    QStringList oResult;
    for (int i = 0; i < iCount; i++)
    {
        const QString oFile = QString::fromLocal8Bit(apcNames[i]);
        std::free(apcNames[i]);
        // A file of exactly the dialog's name was seen there and is not asked about unless it
        // holds the loaded picture.
        if (QFileInfo::exists(oFile) && (oFile != oAnswer || bIsSourceFile(oFile)))
            oResult << oFile;
    }
    return oResult;
}

// Asked once for all the files; No (also the default) writes nothing.
bool Window::bConfirmSave(const QStringList &oFiles, bool bAppends)
{
    QString oText = bAppends ? QString("The picture will be added to the end of this QAV file:")
                             : QString(oFiles.size() == 1 ? "This file exists and will be replaced:"
                                                          : "These files exist and will be replaced:");
    for (const QString &oFile : oFiles)
        oText += "\n" + QDir::toNativeSeparators(oFile) + (bIsSourceFile(oFile) ? " (the picture loaded now)" : "");
    oText += bAppends ? "\n\nAdd it?" : "\n\nReplace?";
    QMessageBox oBox(QMessageBox::Question, "Save as...", oText, QMessageBox::Yes | QMessageBox::No, this);
    oBox.setObjectName("ConfirmSave");
    oBox.setDefaultButton(QMessageBox::No);
    return oBox.exec() == QMessageBox::Yes;
}

void Window::vShowWarning(const QString &oTitle, const QString &oText, const QString &oName)
{
    // Not modal: the window goes on, and the box goes when it is closed or with the window.
    QMessageBox *pBox = new QMessageBox(QMessageBox::Warning, oTitle, oText, QMessageBox::Ok, this);
    pBox->setObjectName(oName);
    // Deleted when closed, and with the window as its parent at the latest.
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->setWindowModality(Qt::NonModal);
    pBox->show();
}

void Window::About()
{
    // No parent: the box is freed through deleteLater once it finishes.
    QMessageBox *pBox = new QMessageBox();
    pBox->setWindowTitle("About ZUVui...");
    pBox->setText(QString("Version: %1\nHash: %2\nDate: %3").arg(g_acBuildVersion, g_acBuildRevision, g_acBuildDate));
    connect(pBox, &QMessageBox::finished, pBox, &QObject::deleteLater);
    pBox->show();
}

// ---- Camera ----

void Window::CaptureFromCamera()
{
    // The camera, capture and sink are set up on the first call only; later calls just switch
    // camera mode.
    if (!m_pImageCapture)
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#if QT_CONFIG(permissions)
        const QCameraPermission oPermission;
        switch (qApp->checkPermission(oPermission))
        {
        case Qt::PermissionStatus::Undetermined:
            // The callback runs this slot again after the answer, which then finds the permission
            // granted or denied.
            qApp->requestPermission(oPermission, this, [this](const QPermission &) { CaptureFromCamera(); });
            return;
        case Qt::PermissionStatus::Denied:
            qWarning("Camera permission is not granted!");
            return;
        case Qt::PermissionStatus::Granted:
            break;
        }
#endif
#endif
        // Without a camera camera mode never starts: it would wait for frames that never come,
        // with the controls disabled.
        const QCameraDevice oDevice = QMediaDevices::defaultVideoInput();
        if (oDevice.isNull())
        {
            qWarning("No camera found.");
            return;
        }
        // The sink is a child of the window; the camera and capture are deleted in the destructor.
        m_pVideoSink = new QVideoSink(this);
        m_pCamera = new QCamera(oDevice);
        m_oCaptureSession.setCamera(m_pCamera);
        m_pImageCapture = new QImageCapture();
        m_oCaptureSession.setImageCapture(m_pImageCapture);
        connect(m_pImageCapture, &QImageCapture::imageCaptured, this, &Window::imageCaptured);
        m_oCaptureSession.setVideoOutput(m_pVideoSink);
        // A failing camera or capture ends camera mode rather than leaving it waiting. A capture
        // asked for before the camera is ready is asked again once it is.
        connect(m_pCamera, &QCamera::errorOccurred, this, [this](QCamera::Error eError, const QString &oText) {
            if (eError == QCamera::NoError)
                return;
            qWarning("Camera error: %s", qPrintable(oText));
            vStopCameraMode();
        });
        connect(m_pImageCapture, &QImageCapture::errorOccurred, this,
                [this](int, QImageCapture::Error eError, const QString &oText) {
                    if (eError == QImageCapture::NoError)
                        return;
                    if (eError == QImageCapture::NotReadyError)
                    {
                        // Remembered, so the capture is retried once the camera reports it is
                        // ready.
                        m_bCaptureWaiting = true;
                        return;
                    }
                    qWarning("Capture error: %s", qPrintable(oText));
                    vStopCameraMode();
                });
        connect(m_pImageCapture, &QImageCapture::readyForCaptureChanged, this, [this](bool bReady) {
            if (!bReady || !m_bCaptureWaiting)
                return;
            m_bCaptureWaiting = false;
            if (m_bCameraMode)
                m_pImageCapture->capture();
        });
        // The camera is switched on once and stays on.
        m_pCamera->setActive(true);
    }
    // A second call while camera mode runs ends it.
    if (m_bCameraMode)
    {
        vStopCameraMode();
        return;
    }
    // The first capture starts the loop: each frame converts and repaints, and each paint asks for
    // the next frame.
    m_pImageCapture->capture();
    m_bCameraMode = true;
    m_pUi->CaptureFromCamera->setText(g_acSnapshotText);
    vUpdateControls();
}

void Window::vStopCameraMode()
{
    // The camera stays active; the last frame stays the source picture.
    m_bCameraMode = false;
    m_pUi->CaptureFromCamera->setText(g_acCaptureText);
    vUpdateControls();
}

void Window::imageCaptured(int, QImage img)
{
    // A frame arriving after camera mode has ended, or an empty one, does not replace the source
    // picture, but a conversion still runs.
    if (m_bCameraMode && img.width() != 0 && img.height() != 0)
    {
        // Mirrored left to right, so the picture acts like a mirror.
        Image *pImage = poImageFromQImage(img.mirrored(true, false));
        if (pImage)
        {
            vReplaceSourceImage(pImage);
            m_oSaveName = "CapturedImage";
        }
    }
    // Converted at once, and repainted so paintEvent asks for the next frame.
    vDoUpdatePreviewImage();
    m_pUi->renderArea->update();
}
