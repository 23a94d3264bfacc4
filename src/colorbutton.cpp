#include "colorbutton.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

const char g_acColorButtonMimeType[] = "ZUVuiColorButton";
QPoint g_oDragStartPosition;

ColorButton::ColorButton(QWidget *pParent)
    : QWidget(pParent),
      m_oColor{0, 0, 0, 0},
      m_bSelected(false),
      m_iIndex(0)
{
    setAcceptDrops(true);
}

void ColorButton::mousePressEvent(QMouseEvent *pEvent)
{
    if (pEvent->button() == Qt::LeftButton)
        g_oDragStartPosition = pEvent->position().toPoint();
}

void ColorButton::mouseReleaseEvent(QMouseEvent *)
{
    // Every button selects: only the left one can also start a drag.
    emit vClicked(m_iIndex);
    update();
}

void ColorButton::mouseMoveEvent(QMouseEvent *pEvent)
{
    if (!(pEvent->buttons() & Qt::LeftButton))
        return;
    const QPoint oMoved = pEvent->position().toPoint() - g_oDragStartPosition;
    if (oMoved.manhattanLength() < QApplication::startDragDistance())
        return;

    QDrag *pDrag = new QDrag(this);
    QMimeData *pMimeData = new QMimeData;
    pMimeData->setData(g_acColorButtonMimeType, QByteArray(1, char(m_iIndex & 0xFF)));
    pDrag->setMimeData(pMimeData);
    QPixmap oPixmap(size());
    oPixmap.fill(QColor(m_oColor[0], m_oColor[1], m_oColor[2]));
    pDrag->setPixmap(oPixmap);
    // The receiving slot asks the window to swap; the dragged slot changes nothing itself.
    pDrag->exec(Qt::MoveAction);
}

void ColorButton::paintEvent(QPaintEvent *)
{
    // A one-pixel outline of the rectangle from (0, 0) to (w-2, h-2) covers the outermost ring.
    const int iW = width();
    const int iH = height();
    QPainter oPainter(this);
    oPainter.setBrush(QColor(m_oColor[0], m_oColor[1], m_oColor[2]));
    oPainter.setPen(Qt::gray);
    oPainter.drawRect(QRect(QPoint(0, 0), QPoint(iW - 2, iH - 2)));
    if (m_bSelected)
    {
        oPainter.setBrush(Qt::NoBrush);
        oPainter.setPen(Qt::black);
        oPainter.drawRect(QRect(QPoint(0, 0), QPoint(iW - 2, iH - 2)));
        oPainter.setPen(Qt::white);
        oPainter.drawRect(QRect(QPoint(1, 1), QPoint(iW - 3, iH - 3)));
        oPainter.setPen(Qt::black);
        oPainter.drawRect(QRect(QPoint(2, 2), QPoint(iW - 4, iH - 4)));
    }
    oPainter.end();
}

void ColorButton::dragEnterEvent(QDragEnterEvent *pEvent)
{
    if (pEvent->mimeData()->hasFormat(g_acColorButtonMimeType))
        pEvent->acceptProposedAction();
}

void ColorButton::dropEvent(QDropEvent *pEvent)
{
    if (!pEvent->mimeData()->hasFormat(g_acColorButtonMimeType))
        return;
    const QByteArray oData = pEvent->mimeData()->data(g_acColorButtonMimeType);
    // An empty payload names slot 0; the window keeps any index within its 16 entries.
    const signed char cSource = oData.isEmpty() ? 0 : static_cast<signed char>(oData.at(0));
    emit vDragAndDropped(m_iIndex, cSource);
}
