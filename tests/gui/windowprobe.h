#ifndef ZUVUI_WINDOWPROBE_H
#define ZUVUI_WINDOWPROBE_H

// What the window tests need beyond guitest.h: a look inside the window (WindowProbe is its
// friend), test pictures, and answers to the file dialogs the window opens.

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>

#include "guitest.h"
#include "window.h"
#include "zuv/image.h"
#include "zuv/settings.h"

struct WindowProbe
{
    static const Image *pSource(const Window &oWindow) { return oWindow.m_pSourceImage; }
    static const Image *pConverted(const Window &oWindow) { return oWindow.m_pConvertedImage; }
    static const QImage *pPreview(const Window &oWindow) { return oWindow.m_pPreviewImage; }
    static ConversionSettings &oSettings(Window &oWindow) { return oWindow.m_oSettings; }
    static int iConversions(const Window &oWindow) { return oWindow.m_iConversionCount; }
    static bool bPending(const Window &oWindow) { return oWindow.m_bPreviewPending; }
    static bool bTimerActive(const Window &oWindow) { return oWindow.m_oPreviewTimer.isActive(); }
    static QString oSaveName(const Window &oWindow) { return oWindow.m_oSaveName; }
    static QString oPaletteFile(const Window &oWindow) { return oWindow.m_oPaletteFile; }
    static bool bCameraMode(const Window &oWindow) { return oWindow.m_bCameraMode; }
    static void vSetCameraMode(Window &oWindow, bool bOn) { oWindow.m_bCameraMode = bOn; }
    static bool bHasCameraObjects(const Window &oWindow) { return oWindow.m_pImageCapture != nullptr; }
    static QString oSaveFilter(const Window &oWindow) { return oWindow.oGetSaveFilter(); }
    // What a save under the dialog's answer would ask about.
    static QStringList oFilesToConfirm(const Window &oWindow, const QString &oAnswer)
    {
        return oWindow.oGetFilesToConfirm(oAnswer);
    }

    // A new source picture, converted at once as a paste would.
    static void vLoad(Window &oWindow, Image *pImage)
    {
        oWindow.vReplaceSourceImage(pImage);
        oWindow.vDoUpdatePreviewImage();
        oWindow.vUpdateControls();
    }

    // Qt's own delivery of drop events expects a drag in progress: the handlers are called directly.
    static bool bDragEnter(Window &oWindow, const QMimeData &oData)
    {
        QDragEnterEvent oEvent(QPoint(10, 10), Qt::CopyAction, &oData, Qt::LeftButton, Qt::NoModifier);
        oEvent.ignore();
        oWindow.dragEnterEvent(&oEvent);
        return oEvent.isAccepted();
    }
    static bool bDrop(Window &oWindow, const QMimeData &oData)
    {
        QDropEvent oEvent(QPointF(10, 10), Qt::CopyAction, &oData, Qt::LeftButton, Qt::NoModifier);
        oEvent.ignore();
        oWindow.dropEvent(&oEvent);
        return oEvent.isAccepted();
    }
    // A drop that arrives accepted, as after accepted drag moves; the action the source is told.
    static Qt::DropAction eDropAction(Window &oWindow, const QMimeData &oData, bool &rbAccepted)
    {
        QDropEvent oEvent(QPointF(10, 10), Qt::CopyAction, &oData, Qt::LeftButton, Qt::NoModifier);
        oEvent.acceptProposedAction();
        oWindow.dropEvent(&oEvent);
        rbAccepted = oEvent.isAccepted();
        return rbAccepted ? oEvent.dropAction() : Qt::IgnoreAction;
    }
    static void vMousePress(Window &oWindow, QPoint oPosition, Qt::MouseButton eButton)
    {
        QMouseEvent oEvent(QEvent::MouseButtonPress, QPointF(oPosition), QPointF(oWindow.mapToGlobal(oPosition)),
                           eButton, eButton, Qt::NoModifier);
        oWindow.mousePressEvent(&oEvent);
    }
};

namespace probe
{

// Dresses the application as the program's start-up does: its font and style sheet.
inline void vDressAsProgram()
{
    QFontDatabase::addApplicationFont(":/VAGRounded-Light.ttf");
    qApp->setStyleSheet("QPushButton:disabled{color:grey;}QLabel:disabled{color:grey;}"
                        "QLineEdit:disabled{color:grey;}QComboBox:disabled{color:grey;}"
                        "QCheckBox:disabled{color:grey;}");
    QApplication::setFont(QFont("VAGRounded-Light", 13));
}

template <typename T>
T *poFind(QWidget &oWindow, const QString &oName)
{
    T *pWidget = oWindow.findChild<T *>(oName);
    if (!pWidget)
        qFatal("no widget %s", qPrintable(oName));
    return pWidget;
}

// A shown window that has painted once, so that its controls show its settings.
inline std::unique_ptr<Window> poOpenWindow()
{
    std::unique_ptr<Window> pWindow(new Window);
    pWindow->show();
    if (!QTest::qWaitForWindowExposed(pWindow.get()))
        qFatal("window not exposed");
    pWindow->repaint();
    return pWindow;
}

// An RGB picture whose every pixel differs from its mirror images: red grows to the right,
// green downwards, blue with both.
inline Image *poMakePicture(int iWidth, int iHeight)
{
    Image *pImage = new Image(iWidth, iHeight, 3, 2, 1.0);
    for (int y = 0; y < iHeight; y++)
        for (int x = 0; x < iWidth; x++)
        {
            const unsigned char aucPixel[4] = {static_cast<unsigned char>(x * 255 / qMax(1, iWidth - 1)),
                                               static_cast<unsigned char>(y * 255 / qMax(1, iHeight - 1)),
                                               static_cast<unsigned char>((x * 7 + y * 13) & 255), 255};
            pImage->vSetPixel(x, y, aucPixel);
        }
    return pImage;
}

// Repaints, then waits for a conversion that the paint scheduled, so that nothing is pending.
inline void vSettle(Window &oWindow)
{
    oWindow.repaint();
    for (int i = 0; i < 500 && (WindowProbe::bPending(oWindow) || WindowProbe::bTimerActive(oWindow)); i++)
        QTest::qWait(10);
    if (WindowProbe::bPending(oWindow))
        qFatal("conversion still pending");
}

inline QMimeData *poUrls(const QList<QUrl> &oUrls)
{
    QMimeData *pData = new QMimeData;
    pData->setUrls(oUrls);
    return pData;
}

inline bool bSendKey(QWidget &oWidget, QKeySequence::StandardKey eKey)
{
    const QKeyCombination oKey = QKeySequence(eKey)[0];
    QKeyEvent oEvent(QEvent::KeyPress, oKey.key(), oKey.keyboardModifiers());
    return QApplication::sendEvent(&oWidget, &oEvent);
}

// Closes a box that deletes itself when closed; true when it is gone.
inline bool bCloseAndFree(QMessageBox *pBox)
{
    QPointer<QMessageBox> pClosed(pBox);
    pBox->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return pClosed.isNull();
}

// Answers the next modal file dialog: notes what it offers, then chooses a name or cancels.
class DialogAnswer : public QObject
{
public:
    explicit DialogAnswer(const QString &oAnswer) : m_oAnswer(oAnswer), m_bAnswered(false), m_iTries(0)
    {
        QTimer::singleShot(0, this, [this] { vAnswer(); });
    }

    QString m_oAnswer;          // empty: cancel
    bool m_bAnswered;
    QString m_oTitle;
    QStringList m_oOffered;     // the selection the dialog started with
    QString m_oDirectory;
    QStringList m_oFilters;
    QPointer<QWidget> m_pParent;

private:
    void vAnswer()
    {
        QFileDialog *pDialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!pDialog)
        {
            if (++m_iTries < 500)
                QTimer::singleShot(10, this, [this] { vAnswer(); });
            return;
        }
        m_bAnswered = true;
        m_oTitle = pDialog->windowTitle();
        m_oOffered = pDialog->selectedFiles();
        m_oDirectory = pDialog->directory().absolutePath();
        m_oFilters = pDialog->nameFilters();
        m_pParent = pDialog->parentWidget();
        if (m_oAnswer.isEmpty())
        {
            pDialog->reject();
            return;
        }
        pDialog->selectFile(m_oAnswer);
        QMetaObject::invokeMethod(pDialog, "accept");
    }

    int m_iTries;
};

// Answers the next modal message box with one of its buttons; notes its text.
class MessageBoxAnswer : public QObject
{
public:
    explicit MessageBoxAnswer(QMessageBox::StandardButton eButton) : m_eButton(eButton), m_bAnswered(false), m_iTries(0)
    {
        QTimer::singleShot(0, this, [this] { vAnswer(); });
    }

    QMessageBox::StandardButton m_eButton;
    bool m_bAnswered;
    QString m_oTitle;
    QString m_oText;
    QString m_oName;
    QMessageBox::StandardButton m_eDefault = QMessageBox::NoButton;

private:
    void vAnswer()
    {
        QMessageBox *pBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!pBox)
        {
            if (++m_iTries < 500)
                QTimer::singleShot(10, this, [this] { vAnswer(); });
            return;
        }
        m_bAnswered = true;
        m_oTitle = pBox->windowTitle();
        m_oText = pBox->text();
        m_oName = pBox->objectName();
        m_eDefault = pBox->standardButton(pBox->defaultButton());
        pBox->button(m_eButton)->click();
    }

    int m_iTries;
};

} // namespace probe

#endif
