#ifndef ZUVUI_COLORBUTTON_H
#define ZUVUI_COLORBUTTON_H

#include <QPoint>
#include <QWidget>

// Mime format of a colour slot being dragged; the data is the slot's index as one byte.
extern const char g_acColorButtonMimeType[];

// Where the left mouse button last went down on any colour-slot button, in that button's
// coordinates; a drag starts once the pointer has moved far enough from here.
extern QPoint g_oDragStartPosition;

// One entry of the custom palette: paints its colour, frames itself when selected, reports clicks
// and lets its slot be dragged onto another slot. The window writes the three fields directly and
// owns the palette itself.
class ColorButton : public QWidget
{
    Q_OBJECT

public:
    explicit ColorButton(QWidget *pParent);

    unsigned char m_oColor[4];   // R, G, B and a fourth byte that painting ignores
    bool m_bSelected;
    int m_iIndex;                // slot 0..15

signals:
    // iTarget received the drop of the slot iSource.
    void vDragAndDropped(int iTarget, int iSource);
    void vClicked(int iIndex);

protected:
    void mousePressEvent(QMouseEvent *pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pEvent) override;
    void mouseMoveEvent(QMouseEvent *pEvent) override;
    void paintEvent(QPaintEvent *pEvent) override;
    void dragEnterEvent(QDragEnterEvent *pEvent) override;
    void dropEvent(QDropEvent *pEvent) override;
};

#endif
