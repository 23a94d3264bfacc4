#ifndef ZUVUI_WINDOW_H
#define ZUVUI_WINDOW_H

#include <QImage>
#include <QMediaCaptureSession>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "zuv/settings.h"

class ColorButton;
class Image;
class QCamera;
class QImageCapture;
class QLabel;
class QLineEdit;
class QVideoSink;

namespace Ui
{
class Window;
}

// The application's one main window. Owns the form, the pictures, the two settings records (the
// one the controls edit and the copy taken at the last paint), the settings store, the preview
// timer and the camera objects. Each conversion control is served by the slot of its own name,
// which only writes the control's value into m_oSettings; the paint that follows notices the
// change and brings the controls and the preview up to date.
class Window : public QWidget
{
    Q_OBJECT

public:
    explicit Window(QWidget *pParent = nullptr);
    ~Window() override;

    // Between the toolkit's top-down pictures and the engine's bottom-up ones: an RGB picture
    // (texel size 3, pixel aspect 1.0; alpha dropped), or null for a null image; and an RGB888
    // image of a picture of any texel size. The caller deletes the result.
    static Image *poImageFromQImage(const QImage &oImage);
    static QImage *poQImageFromImage(const Image &oImage);

public slots:
    void vDoUpdatePreviewImage();
    void B(int iValue);
    void BrightnessWeight(int iValue);
    void ConversionType(int iIndex);
    void CustomInputAspectRatio();
    void CustomOutputAspectRatio();
    void DeltaMethod(int iIndex);
    void DisplayFilter(int iIndex);
    void BayerLowThreshold(int iValue);
    void BayerHighThreshold(int iValue);
    void ErrorDiffusionFactor(int iValue);
    void FitMode(int iIndex);
    void G(int iValue);
    void GetFromImage();
    void HorizontalShift(int iValue);
    void InputAspectRatioType(int iIndex);
    void InterlacedMode(bool bChecked);
    void OutputAspectRatioType(int iIndex);
    void OutputHeight();
    void OutputSizeType(int iIndex);
    void OutputWidth();
    void DitheringMode(int iIndex);
    void BayerFactor(int iValue);
    void PaletteDetailsEnhancement(int iValue);
    void PaletteType(int iIndex);
    void R(int iValue);
    void RGB2YJKMethod(int iIndex);
    void RealMSXAspectRatio(bool bChecked);
    void ResizeFilter(int iIndex);
    void Screen10Palette(bool bChecked);
    void Screen2DetailsEnhancement(int iValue);
    void ScreenMode(int iIndex);
    void YJK2RGBInterpolation(int iIndex);
    void YJKDetailsEnhancement(int iValue);
    void ResetToDefaults();
    void SaveImage();
    void LoadPalette();
    void SavePalette();
    void Copy();
    void Paste();
    void About();
    void vColorButtonDragAndDropped(int iTarget, int iSource);
    void vColorButtonClicked(int iIndex);
    void CaptureFromCamera();
    void imageCaptured(int requestId, QImage img);
    void processClipboardChange();

protected:
    void mousePressEvent(QMouseEvent *pEvent) override;
    void keyPressEvent(QKeyEvent *pEvent) override;
    void paintEvent(QPaintEvent *pEvent) override;
    void dragEnterEvent(QDragEnterEvent *pEvent) override;
    void dropEvent(QDropEvent *pEvent) override;

private:
    friend struct WindowProbe;   // the GUI tests look inside

    void vFillComboBoxes();
    void vConnectControls();
    void vSetToolTips();
    bool bControlSettingsChanged() const;
    void vSchedulePreviewUpdate();
    void vUpdateControls();
    void vUpdateSliders();
    void vUpdateEnabledStates();
    void vUpdateColorButtons();
    void vStoreThousandths(double &dField, QLabel *pValue, int iValue);
    void vStoreAspectRatio(double &dField, QLineEdit *pEdit);
    void vStoreSize(int &iField, QLineEdit *pEdit);
    void vUpdateDisplayImage();
    void vSetSelectedComponent(int iComponent, QLabel *pValue, int iValue);
    Image *poReadDroppedFile(const QString &oPath, QString &oReason) const;
    void vReplaceSourceImage(Image *pImage, const QString &oFile = QString());
    void vSetFileName(const QString &oBaseName);
    QString oGetSaveFilter() const;
    QString oGetStartPath(const QString &oLastPath) const;
    bool bIsSourceFile(const QString &oPath) const;
    QStringList oGetFilesToConfirm(const QString &oAnswer) const;
    bool bConfirmSave(const QStringList &oFiles, bool bAppends);
    void vShowWarning(const QString &oTitle, const QString &oText, const QString &oName);
    void vStopCameraMode();

    Ui::Window *m_pUi;
    ColorButton *m_apColorButtons[16];
    Image *m_pSourceImage;
    Image *m_pConvertedImage;
    QImage *m_pDefaultImage;
    QImage *m_pHourglassImage;
    QImage *m_pPreviewImage;
    QTimer m_oPreviewTimer;
    ConversionSettings m_oSettings;
    ConversionSettings m_oLastSettings;
    bool m_bCameraMode;
    bool m_bPreviewPending;
    bool m_bClipboardHasImage;
    QString m_oSaveName;
    QString m_oPaletteFile;
    QString m_oSourceFile;    // the file the source picture was read from; empty for a paste or a frame
    QSettings m_oSettingsStore;
    QMediaCaptureSession m_oCaptureSession;
    QVideoSink *m_pVideoSink;
    QImageCapture *m_pImageCapture;
    QCamera *m_pCamera;
    int m_iConversionCount;   // preview conversions run so far
    bool m_bCaptureWaiting;   // a frame was asked for before the camera was ready
};

#endif
