#include "window.h"

#include <QCamera>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageCapture>
#include <QKeyEvent>
#include <QPainter>
#include <QVideoSink>

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "colorbutton.h"
#include "zuv/settingslimits.h"
#include "settingsstore.h"
#include "ui_window.h"
#include "zuv/image.h"
#include "zuv/yjk.h"

namespace
{

const char g_acWindowTitle[] = "ZUVui 3.4";
const int g_iPreviewDelay = 250;   // ms after the last change before converting

enum
{
    CONVERSION_PNG = 0,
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
    return static_cast<int>(dValue * 1000.0);
}

double dFromThousandths(int iValue)
{
    // A multiplication, not a division by 1000: the stored doubles depend on it.
    return static_cast<double>(iValue) * 0.001;
}

QString oThousandthsText(double dValue)
{
    return QString::asprintf("%.3f", dValue);
}

void vSetEnabled(bool bEnabled, std::initializer_list<QWidget *> oWidgets)
{
    for (QWidget *pWidget : oWidgets)
        pWidget->setEnabled(bEnabled);
}

bool bIsMSXOutput(const ConversionSettings &oSettings)
{
    const int iType = oSettings.m_iConversionType;
    return iType == 1 || iType == 2 || iType == 3 || iType == 6;   // ZUV, SR, SC, QAV
}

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
      m_oSettingsStore(),
      m_oCaptureSession(),
      m_pVideoSink(nullptr),
      m_pImageCapture(nullptr),
      m_pCamera(nullptr)
{
    m_pUi->setupUi(this);
    setAcceptDrops(true);
    m_pDefaultImage = new QImage(":/DefaultImage.png");
    m_pHourglassImage = new QImage(":/HourGlass.png");
    m_bClipboardHasImage = !QGuiApplication::clipboard()->image().isNull();
    m_oPreviewTimer.setSingleShot(true);
    vInitYJKTable();

    ColorButton *const apButtons[16] = {
        m_pUi->color0, m_pUi->color1, m_pUi->color2, m_pUi->color3, m_pUi->color4, m_pUi->color5,
        m_pUi->color6, m_pUi->color7, m_pUi->color8, m_pUi->color9, m_pUi->color10, m_pUi->color11,
        m_pUi->color12, m_pUi->color13, m_pUi->color14, m_pUi->color15};
    for (int i = 0; i < 16; i++)
    {
        m_apColorButtons[i] = apButtons[i];
        m_apColorButtons[i]->m_iIndex = i;
        connect(m_apColorButtons[i], &ColorButton::vClicked, this, &Window::vColorButtonClicked);
        connect(m_apColorButtons[i], &ColorButton::vDragAndDropped, this, &Window::vColorButtonDragAndDropped);
    }

    vFillComboBoxes();
    vConnectControls();
    // The camera is reached only through the slot's name, never from a control.
    m_pUi->CaptureFromCamera->hide();
    vSetToolTips();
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
    disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
    vDelete(m_pDefaultImage);
    vDelete(m_pHourglassImage);
    vDelete(m_pSourceImage);
    vDelete(m_pConvertedImage);
    vDelete(m_pPreviewImage);
    vDelete(m_pCamera);
    vDelete(m_pImageCapture);
    vDelete(m_pVideoSink);
    vDelete(m_pUi);
}

void Window::vFillComboBoxes()
{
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
    m_oSettings = ConversionSettings();
    // Differs from any real settings, so the next paint refreshes every control.
    std::memset(static_cast<void *>(&m_oLastSettings), 0, sizeof(m_oLastSettings));
    update();
}

// ---- Change detection at paint time ----

bool Window::bControlSettingsChanged() const
{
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
        vUpdateControls();
        // Every output type but PNG is previewed through the same conversion: switching among
        // them converts nothing, switching to or from PNG does.
        const bool bNowPNG = m_oSettings.m_iConversionType == CONVERSION_PNG;
        const bool bLastPNG = m_oLastSettings.m_iConversionType == CONVERSION_PNG;
        if (bNowPNG == bLastPNG)
            m_oLastSettings.m_iConversionType = m_oSettings.m_iConversionType;
    }
    else
    {
        m_oLastSettings.m_iConversionType = m_oSettings.m_iConversionType;
    }
    // Palette edits matter only while the output carries a palette; selecting a slot never does.
    if (!bHasPalette(m_oSettings))
        std::memcpy(m_oLastSettings.m_aCustomPalette, m_oSettings.m_aCustomPalette, sizeof(m_oSettings.m_aCustomPalette));
    m_oLastSettings.m_iSelectedColor = m_oSettings.m_iSelectedColor;
    if (std::memcmp(&m_oSettings, &m_oLastSettings, sizeof(m_oSettings)) != 0)
        vSchedulePreviewUpdate();
    m_oLastSettings = m_oSettings;

    oPainter.begin(this);
    const QRect oArea = m_pUi->renderArea->geometry();
    if (m_pPreviewImage)
        oPainter.drawImage(oArea.topLeft(), *m_pPreviewImage);
    else if (!m_bPreviewPending)
        oPainter.drawImage(oArea.topLeft(), *m_pDefaultImage);
    if (m_bPreviewPending)
        oPainter.drawImage(QPoint(oArea.x() + (oArea.width() - m_pHourglassImage->width()) / 2,
                                  oArea.y() + (oArea.height() - m_pHourglassImage->height()) / 2),
                           *m_pHourglassImage);
    oPainter.end();
    // Hook: in camera mode each paint will ask the capture for the next frame.
}

void Window::vSchedulePreviewUpdate()
{
    if (!m_pSourceImage)
        return;
    m_oPreviewTimer.stop();
    if (m_bCameraMode)
    {
        vDoUpdatePreviewImage();
        return;
    }
    m_pUi->renderArea->update();
    m_bPreviewPending = true;
    m_oPreviewTimer.start(g_iPreviewDelay);
}

// ---- Settings to controls ----

void Window::vUpdateControls()
{
    vUpdateColorButtons();
    // Each setter below runs the control's slot when the value changes, which brings the
    // setting into the control's resolution and range.
    for (const CheckBoxControl &oControl : g_aCheckBoxes)
        (m_pUi->*oControl.m_pBox)->setCheckState(m_oSettings.*oControl.m_pField != 0 ? Qt::Checked : Qt::Unchecked);
    for (const ComboBoxControl &oControl : g_aComboBoxes)
        (m_pUi->*oControl.m_pBox)->setCurrentIndex(m_oSettings.*oControl.m_pField);
    m_pUi->CustomInputAspectRatio->setText(QString::asprintf("%.3f", m_oSettings.m_dCustomInputAspectRatio));
    m_pUi->CustomOutputAspectRatio->setText(QString::asprintf("%.3f", m_oSettings.m_dCustomOutputAspectRatio));
    m_pUi->OutputHeight->setText(QString::asprintf("%d", m_oSettings.m_iOutputHeight));
    m_pUi->OutputWidth->setText(QString::asprintf("%d", m_oSettings.m_iOutputWidth));
    vUpdateSliders();
    vUpdateEnabledStates();

    const int iSelected = m_oSettings.m_iSelectedColor;
    if (iSelected >= 0 && iSelected < 16)
    {
        const unsigned char *pucColor = m_oSettings.m_aCustomPalette[iSelected];
        m_pUi->R->setValue((pucColor[0] * 7 + 127) / 255);
        m_pUi->G->setValue((pucColor[1] * 7 + 127) / 255);
        m_pUi->B->setValue((pucColor[2] * 7 + 127) / 255);
    }
}

void Window::vUpdateSliders()
{
    // A slider that does not move runs no slot, so its read-out is written here: every read-out
    // then shows its slider's value.
    for (const ScaledSliderControl &oControl : g_aScaledSliders)
    {
        QSlider *pSlider = m_pUi->*oControl.m_pSlider;
        const int iValue = iThousandths(m_oSettings.*oControl.m_pField);
        if (qBound(pSlider->minimum(), iValue, pSlider->maximum()) == pSlider->value())
            (m_pUi->*oControl.m_pValue)->setText(oThousandthsText(dFromThousandths(pSlider->value())));
        else
            pSlider->setValue(iValue);
    }
    QSlider *pShift = m_pUi->HorizontalShift;
    const int iShift = m_oSettings.m_iHShift;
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
    vSetEnabled(!bMSX && oSettings.m_iOutputSizeType == SIZE_CUSTOM, {p->OutputWidth, p->OutputHeight});
    vSetEnabled(bMSX || oSettings.m_iOutputSizeType != SIZE_ORIGINAL, {p->FitMode, p->FitMode_label});
    vSetEnabled(oSettings.m_iInputAspectRatioType == ASPECT_CUSTOM, {p->CustomInputAspectRatio});
    vSetEnabled(oSettings.m_iOutputAspectRatioType == ASPECT_CUSTOM, {p->CustomOutputAspectRatio});
    vSetEnabled(oSettings.m_iDeltaMethod == DELTA_TUK9918, {p->BrightnessWeight, p->BrightnessWeight_label, p->BrightnessWeight_value});
    vSetEnabled(iScreen == SCREEN_10, {p->Screen10Palette});
    vSetEnabled(bYJK, {p->RGB2YJKMethod, p->RGB2YJKMethod_label});
    vSetEnabled(bMSX && iScreen == SCREEN_2,
                {p->Screen2DetailsEnhancement, p->Screen2DetailsEnhancement_label, p->Screen2DetailsEnhancement_value});
    vSetEnabled(bMSX && bYJK, {p->YJKDetailsEnhancement, p->YJKDetailsEnhancement_label, p->YJKDetailsEnhancement_value});
    vSetEnabled(bMSX && iScreen > SCREEN_3, {p->InterlacedMode});
    vSetEnabled(bPalette, {p->PaletteType, p->PaletteType_label, p->GetFromImage});
    vSetEnabled(bPalette && oSettings.m_iPaletteType == 0,
                {p->PaletteDetailsEnhancement, p->PaletteDetailsEnhancement_label, p->PaletteDetailsEnhancement_value});
    vSetEnabled(bSelected, {p->R, p->G, p->B, p->R_label, p->G_label, p->B_label, p->R_value, p->G_value, p->B_value});
    vSetEnabled(bHasSource && !m_bCameraMode, {p->SaveImage, p->Copy});
    vSetEnabled(m_bClipboardHasImage && !m_bCameraMode, {p->Paste});
    vSetEnabled(!m_bCameraMode, {p->LoadPalette, p->SavePalette});
}

void Window::vUpdateColorButtons()
{
    for (int i = 0; i < 16; i++)
    {
        ColorButton *pButton = m_apColorButtons[i];
        std::memcpy(pButton->m_oColor, m_oSettings.m_aCustomPalette[i], sizeof(pButton->m_oColor));
        pButton->m_bSelected = i == m_oSettings.m_iSelectedColor;
        pButton->update();
    }
}

// ---- Controls to settings ----

void Window::InterlacedMode(bool bChecked) { m_oSettings.m_bInterlacedMode = bChecked ? 1 : 0; }
void Window::RealMSXAspectRatio(bool bChecked) { m_oSettings.m_bRealMSXAspectRatio = bChecked ? 1 : 0; }
void Window::Screen10Palette(bool bChecked) { m_oSettings.m_bScreen10Palette = bChecked ? 1 : 0; }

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

void Window::vStoreAspectRatio(double &dField, const QString &oText)
{
    // Not a number gives 0, which is refused like every other ratio that is not finite and positive.
    const double dValue = oText.toDouble();
    if (bIsUsableAspectRatio(dValue))
        dField = dValue;
}

void Window::vStoreSize(int &iField, const QString &oText)
{
    // Not an int gives 0, which is refused like sizes the engine cannot allocate.
    const int iValue = oText.toInt(nullptr, 10);
    if (bIsUsableOutputSize(iValue))
        iField = iValue;
}

void Window::CustomInputAspectRatio() { vStoreAspectRatio(m_oSettings.m_dCustomInputAspectRatio, m_pUi->CustomInputAspectRatio->text()); }
void Window::CustomOutputAspectRatio() { vStoreAspectRatio(m_oSettings.m_dCustomOutputAspectRatio, m_pUi->CustomOutputAspectRatio->text()); }
void Window::OutputHeight() { vStoreSize(m_oSettings.m_iOutputHeight, m_pUi->OutputHeight->text()); }
void Window::OutputWidth() { vStoreSize(m_oSettings.m_iOutputWidth, m_pUi->OutputWidth->text()); }

void Window::vStoreThousandths(double &dField, QLabel *pValue, int iValue)
{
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

// ---- Still to come: preview conversion, palette editing, loading and clipboard, saving, camera ----

void Window::vDoUpdatePreviewImage()
{
    // Hook: converts the source picture and rebuilds the preview once the preview road is in.
    m_bPreviewPending = false;
    m_pUi->renderArea->update();
}

void Window::R(int) {}
void Window::G(int) {}
void Window::B(int) {}
void Window::GetFromImage() {}
void Window::LoadPalette() {}
void Window::SavePalette() {}
void Window::vColorButtonDragAndDropped(int, int) {}
void Window::vColorButtonClicked(int) {}
void Window::Copy() {}
void Window::Paste() {}
void Window::processClipboardChange() {}
void Window::SaveImage() {}
void Window::About() {}
// Qt 6.4 has no permission API: the camera permission step is for Qt 6.5 and later only.
void Window::CaptureFromCamera() {}
void Window::imageCaptured(int, QImage) {}

void Window::mousePressEvent(QMouseEvent *) {}
void Window::keyPressEvent(QKeyEvent *pEvent) { QWidget::keyPressEvent(pEvent); }
void Window::dragEnterEvent(QDragEnterEvent *) {}
void Window::dropEvent(QDropEvent *) {}
