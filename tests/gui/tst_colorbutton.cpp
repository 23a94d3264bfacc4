/*
 * Exercises ColorButton through its members, its painted output, mouse events and its
 * drag-and-drop handlers. Helpers in the anonymous namespace write the colour bytes directly,
 * classify pixels by their distance from the edge, send synthetic move events, and call the
 * protected drop handlers through the DropTarget subclass. Each test builds its own button, so no
 * state carries between rows except g_oDragStartPosition, which everyMouseButtonClicks resets
 * before it uses it. Drag tests find the QDrag the widget leaves as its child, then flush deferred
 * deletions.
 */
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>

#include "colorbutton.h"
#include "guitest.h"

namespace
{

// Expected pixel values: grey for the one-pixel frame of an unselected button, black and white for
// the three frames of a selected one.
const QRgb g_uGrey = qRgb(160, 160, 164);
const QRgb g_uBlack = qRgb(0, 0, 0);
const QRgb g_uWhite = qRgb(255, 255, 255);

// Writes the four colour bytes straight into m_oColor, each truncated to unsigned char; the fourth
// byte is the one paintIgnoresFourthByte varies.
void vSetColor(ColorButton &oButton, int iR, int iG, int iB, int iFourth)
{
    oButton.m_oColor[0] = static_cast<unsigned char>(iR);
    oButton.m_oColor[1] = static_cast<unsigned char>(iG);
    oButton.m_oColor[2] = static_cast<unsigned char>(iB);
    oButton.m_oColor[3] = static_cast<unsigned char>(iFourth);
}

// Ring 0 is the outermost pixel ring of the button.
int iRingOf(int iX, int iY, int iSize)
{
    // Distance in pixels to the nearest edge: for a 25-pixel button, (3, 10) gives min(3, 10, 21,
    // 14) = 3, the first ring inside a selected button's frames.
    return qMin(qMin(iX, iY), qMin(iSize - 1 - iX, iSize - 1 - iY));
}

void vSendMove(QWidget &oWidget, QPoint oPosition, Qt::MouseButtons oButtons)
{
    // The button that changed on a move is NoButton; only the held-buttons mask carries oButtons,
    // and that mask is what moveWithoutLeftButtonStartsNoDrag varies.
    QMouseEvent oEvent(QEvent::MouseMove, QPointF(oPosition), QPointF(oWidget.mapToGlobal(oPosition)),
                       Qt::NoButton, oButtons, Qt::NoModifier);
    // sendEvent delivers synchronously, so any drag the handler starts already exists when this
    // returns.
    QApplication::sendEvent(&oWidget, &oEvent);
}

// Qt's own delivery of drop events expects a drag in progress; the handlers are called directly.
class DropTarget : public ColorButton
{
public:
    // 25 x 25 is the size the form gives each colour slot.
    DropTarget() : ColorButton(nullptr) { resize(25, 25); }
    using ColorButton::dragEnterEvent;
    using ColorButton::dropEvent;
};

void vSendDrop(DropTarget &oButton, QMimeData &oMimeData)
{
    // The event only borrows the mime data and the caller keeps ownership, which is why tests pass
    // objects on the stack or in a QScopedPointer.
    QDropEvent oEvent(QPointF(5, 5), Qt::MoveAction, &oMimeData, Qt::LeftButton, Qt::NoModifier);
    oButton.dropEvent(&oEvent);
}

QMimeData *poPayload(const QByteArray &oData)
{
    // The caller owns the returned object; the format name is the one the drag test finds on a
    // started drag, so these payloads look like a drag from another slot.
    QMimeData *pMimeData = new QMimeData;
    pMimeData->setData("ZUVuiColorButton", oData);
    return pMimeData;
}

} // namespace

class TestColorButton : public QObject
{
    Q_OBJECT

private slots:
    void constructedUnselectedAcceptingDrops();
    void twoSignalsNoSlots();
    void paintsRings_data();
    void paintsRings();
    void paintIgnoresFourthByte();
    void everyMouseButtonClicks_data();
    void everyMouseButtonClicks();
    void dragStartsAtTheStartDragDistance_data();
    void dragStartsAtTheStartDragDistance();
    void moveWithoutLeftButtonStartsNoDrag();
    void dragEnterAcceptsOnlyColourSlots();
    void dropReportsTargetAndSource_data();
    void dropReportsTargetAndSource();
    void dropOfAnotherFormatIsIgnored();
};

void TestColorButton::constructedUnselectedAcceptingDrops()
{
    QWidget oParent;
    ColorButton oButton(&oParent);
    QCOMPARE(oButton.parentWidget(), &oParent);
    QVERIFY(!oButton.m_bSelected);
    QVERIFY(oButton.acceptDrops());
    // No focus keeps colour buttons out of the tab chain that tst_form's focusOrder walks.
    QCOMPARE(oButton.focusPolicy(), Qt::NoFocus);
}

void TestColorButton::twoSignalsNoSlots()
{
    const QMetaObject &oMeta = ColorButton::staticMetaObject;
    // methodOffset marks where ColorButton's own methods start, so exactly two methods are
    // declared on the class itself, in this order, and both are signals; an equal property count
    // and offset means it adds no properties.
    QCOMPARE(oMeta.methodCount() - oMeta.methodOffset(), 2);
    QCOMPARE(oMeta.method(oMeta.methodOffset()).methodSignature(), QByteArray("vDragAndDropped(int,int)"));
    QCOMPARE(oMeta.method(oMeta.methodOffset() + 1).methodSignature(), QByteArray("vClicked(int)"));
    QCOMPARE(oMeta.method(oMeta.methodOffset()).methodType(), QMetaMethod::Signal);
    QCOMPARE(oMeta.method(oMeta.methodOffset() + 1).methodType(), QMetaMethod::Signal);
    QCOMPARE(oMeta.propertyCount(), oMeta.propertyOffset());
}

void TestColorButton::paintsRings_data()
{
    QTest::addColumn<bool>("bSelected");
    QTest::addColumn<int>("iSize");
    QTest::newRow("unselected 25") << false << 25;
    QTest::newRow("selected 25") << true << 25;
    QTest::newRow("selected odd 13x13") << true << 13;
}

void TestColorButton::paintsRings()
{
    QFETCH(bool, bSelected);
    QFETCH(int, iSize);
    ColorButton oButton(nullptr);
    oButton.resize(iSize, iSize);
    vSetColor(oButton, 200, 40, 90, 255);
    oButton.m_bSelected = bSelected;
    // Converting to RGB32 drops alpha, so each pixel compares against an opaque qRgb value.
    const QImage oImage = oButton.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(oImage.size(), QSize(iSize, iSize));
    const QRgb uColor = qRgb(200, 40, 90);
    int iColorPixels = 0;
    for (int y = 0; y < iSize; y++)
        for (int x = 0; x < iSize; x++)
        {
            const int iRing = iRingOf(x, y, iSize);
            QRgb uExpected = uColor;
            // Selected: rings 0 and 2 are black and ring 1 is white; unselected: only ring 0 is
            // grey; every other pixel must be the colour.
            if (bSelected && iRing <= 2)
                uExpected = iRing == 1 ? g_uWhite : g_uBlack;
            else if (!bSelected && iRing == 0)
                uExpected = g_uGrey;
            if (oImage.pixel(x, y) != uExpected)
                QFAIL(qPrintable(QString("pixel %1,%2 is %3, expected %4").arg(x).arg(y)
                                     .arg(oImage.pixel(x, y), 8, 16).arg(uExpected, 8, 16)));
            // Counts interior pixels; for the 13 x 13 selected row this must come to 7 x 7 = 49.
            iColorPixels += uExpected == uColor;
        }
    // The colour shows in the middle 23 x 23, or 19 x 19 inside the three frames.
    QCOMPARE(iColorPixels, bSelected ? (iSize - 6) * (iSize - 6) : (iSize - 2) * (iSize - 2));
}

void TestColorButton::paintIgnoresFourthByte()
{
    ColorButton oButton(nullptr);
    oButton.resize(25, 25);
    vSetColor(oButton, 10, 250, 30, 255);
    const QImage oOpaque = oButton.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    vSetColor(oButton, 10, 250, 30, 0);
    const QImage oZeroFourth = oButton.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Painting with the fourth byte at 255 and at 0 must give identical images, and the centre
    // pixel stays fully opaque, so paint takes no account of that byte.
    QCOMPARE(oZeroFourth, oOpaque);
    QCOMPARE(oZeroFourth.pixel(12, 12), qRgba(10, 250, 30, 255));
}

void TestColorButton::everyMouseButtonClicks_data()
{
    QTest::addColumn<int>("iButton");
    QTest::newRow("left") << int(Qt::LeftButton);
    QTest::newRow("right") << int(Qt::RightButton);
    QTest::newRow("middle") << int(Qt::MiddleButton);
}

void TestColorButton::everyMouseButtonClicks()
{
    QFETCH(int, iButton);
    ColorButton oButton(nullptr);
    oButton.resize(25, 25);
    oButton.m_iIndex = 11;
    QSignalSpy oClicked(&oButton, &ColorButton::vClicked);
    QSignalSpy oDropped(&oButton, &ColorButton::vDragAndDropped);
    // Cleared first so the last comparison shows whether this press wrote the position.
    g_oDragStartPosition = QPoint(0, 0);
    // mouseClick sends a press and a release; exactly one vClicked carrying the index must follow,
    // and no drop.
    QTest::mouseClick(&oButton, Qt::MouseButton(iButton), Qt::NoModifier, QPoint(7, 9));
    QCOMPARE(oClicked.count(), 1);
    QCOMPARE(oClicked.at(0).at(0).toInt(), 11);
    QCOMPARE(oDropped.count(), 0);
    // Only the left button records where a drag would start.
    QCOMPARE(g_oDragStartPosition, iButton == Qt::LeftButton ? QPoint(7, 9) : QPoint(0, 0));
}

void TestColorButton::dragStartsAtTheStartDragDistance_data()
{
    const int iDistance = QApplication::startDragDistance();
    QTest::addColumn<QPoint>("oMove");
    QTest::addColumn<bool>("bDrags");
    // Rows pin the threshold as a Manhattan length of at least startDragDistance: with a distance
    // of 10, (-5, 4) sums to 9 and must not drag, while (5, 5) sums to 10 and must drag although
    // its straight-line length is about 7.07.
    QTest::newRow("one short, along x") << QPoint(iDistance - 1, 0) << false;
    QTest::newRow("one short, split over x and y") << QPoint(-(iDistance / 2), iDistance - 1 - iDistance / 2) << false;
    QTest::newRow("exactly the distance, along y") << QPoint(0, -iDistance) << true;
    QTest::newRow("exactly the distance, Manhattan") << QPoint(iDistance / 2, iDistance - iDistance / 2) << true;
    QTest::newRow("further") << QPoint(iDistance + 3, 2) << true;
}

void TestColorButton::dragStartsAtTheStartDragDistance()
{
    QFETCH(QPoint, oMove);
    QFETCH(bool, bDrags);
    ColorButton oButton(nullptr);
    oButton.resize(25, 25);
    oButton.m_iIndex = 5;
    // Fourth byte 0 here, yet the drag pixmap is still expected to be opaque.
    vSetColor(oButton, 36, 73, 219, 0);
    const QPoint oStart(12, 12);
    // The left press records the start at (12, 12); the move is measured from it.
    QTest::mousePress(&oButton, Qt::LeftButton, Qt::NoModifier, oStart);
    vSendMove(oButton, oStart + oMove, Qt::LeftButton);

    // Without a display the platform ends the drag at once; the drag object stays until the
    // deferred deletions run.
    QDrag *pDrag = oButton.findChild<QDrag *>();
    // The drag object is looked up as a child of the button, so its presence shows whether the
    // move started a drag.
    QCOMPARE(pDrag != nullptr, bDrags);
    if (pDrag)
    {
        QVERIFY(pDrag->mimeData() != nullptr);
        QCOMPARE(pDrag->mimeData()->formats(), QStringList{"ZUVuiColorButton"});
        // The payload is one byte holding m_iIndex, here 5.
        QCOMPARE(pDrag->mimeData()->data("ZUVuiColorButton"), QByteArray(1, char(5)));
        QCOMPARE(pDrag->supportedActions(), Qt::MoveAction);
        const QImage oPixmap = pDrag->pixmap().toImage();
        QCOMPARE(oPixmap.size(), QSize(25, 25));
        // Both corners carry the colour, so the drag image is the full 25 x 25 in plain colour
        // with none of the frame rings.
        QCOMPARE(oPixmap.pixel(0, 0), qRgb(36, 73, 219));
        QCOMPARE(oPixmap.pixel(24, 24), qRgb(36, 73, 219));
    }
    // Runs pending deferred deletions before the button leaves scope, so none stay queued for
    // later rows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestColorButton::moveWithoutLeftButtonStartsNoDrag()
{
    ColorButton oButton(nullptr);
    oButton.resize(25, 25);
    QTest::mousePress(&oButton, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    // The press was left, but the held mask at the move is right and then none; a move of 44
    // pixels in Manhattan length must still start no drag.
    vSendMove(oButton, QPoint(24, 24), Qt::RightButton);
    QVERIFY(oButton.findChild<QDrag *>() == nullptr);
    vSendMove(oButton, QPoint(24, 24), Qt::NoButton);
    QVERIFY(oButton.findChild<QDrag *>() == nullptr);
}

void TestColorButton::dragEnterAcceptsOnlyColourSlots()
{
    DropTarget oButton;
    QScopedPointer<QMimeData> pSlot(poPayload(QByteArray(1, char(2))));
    QDragEnterEvent oSlotEnter(QPoint(5, 5), Qt::MoveAction, pSlot.data(), Qt::LeftButton, Qt::NoModifier);
    // A QEvent starts accepted, so it is ignored first; otherwise isAccepted would be true
    // whatever the handler did.
    oSlotEnter.ignore();
    oButton.dragEnterEvent(&oSlotEnter);
    QVERIFY(oSlotEnter.isAccepted());
    // The handler must accept the payload and keep the move action.
    QCOMPARE(oSlotEnter.dropAction(), Qt::MoveAction);

    QMimeData oText;
    oText.setText("3");
    QDragEnterEvent oTextEnter(QPoint(5, 5), Qt::CopyAction, &oText, Qt::LeftButton, Qt::NoModifier);
    oTextEnter.ignore();
    oButton.dragEnterEvent(&oTextEnter);
    // A plain text payload must stay ignored, even one that names a slot number.
    QVERIFY(!oTextEnter.isAccepted());
}

void TestColorButton::dropReportsTargetAndSource_data()
{
    QTest::addColumn<int>("iTarget");
    QTest::addColumn<QByteArray>("oPayload");
    QTest::addColumn<int>("iSource");
    QTest::newRow("slot 3 onto slot 7") << 7 << QByteArray(1, char(3)) << 3;
    QTest::newRow("onto itself") << 9 << QByteArray(1, char(9)) << 9;
    // An empty payload must still emit, with source 0.
    QTest::newRow("empty payload names slot 0") << 7 << QByteArray() << 0;
    QTest::newRow("only the first byte counts") << 1 << QByteArray("\x0f\x02", 2) << 15;
    // 0xF0 read as a signed char is -16, which is the source the drop is expected to report.
    QTest::newRow("payload byte read as signed") << 4 << QByteArray(1, char(0xF0)) << -16;
}

void TestColorButton::dropReportsTargetAndSource()
{
    QFETCH(int, iTarget);
    QFETCH(QByteArray, oPayload);
    QFETCH(int, iSource);
    DropTarget oButton;
    oButton.m_iIndex = iTarget;
    QSignalSpy oDropped(&oButton, &ColorButton::vDragAndDropped);
    QScopedPointer<QMimeData> pMimeData(poPayload(oPayload));
    // One drop must emit vDragAndDropped once, with the target's own m_iIndex first and the
    // payload's source second.
    vSendDrop(oButton, *pMimeData);
    QCOMPARE(oDropped.count(), 1);
    QCOMPARE(oDropped.at(0).at(0).toInt(), iTarget);
    QCOMPARE(oDropped.at(0).at(1).toInt(), iSource);
}

void TestColorButton::dropOfAnotherFormatIsIgnored()
{
    DropTarget oButton;
    QSignalSpy oDropped(&oButton, &ColorButton::vDragAndDropped);
    QMimeData oText;
    // Same one-byte content as a slot payload but under text/plain, so the format alone decides.
    oText.setData("text/plain", QByteArray(1, char(3)));
    vSendDrop(oButton, oText);
    QCOMPARE(oDropped.count(), 0);
}

ZUVUI_TEST_MAIN(TestColorButton)
#include "tst_colorbutton.moc"
