// Draws the two pictures that the window shows in its preview area: the information panel shown
// before the first picture is loaded (1024 x 768) and the hourglass shown while a conversion is
// pending (310 x 232). Run at build time: artwork <font file> <output directory>.

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <cstdio>

namespace
{

// The grey of every text and of the file icon's outlines; the panel's background is white.
const QColor g_oTextGrey(118, 118, 118);

// Set once in main before either picture is drawn, so every call to oFont sees the same family.
QString g_oFamily;   // the application font's family, or empty for Qt's default

// The size is set in pixels, so a text's height in the saved picture does not pass through any
// point-to-pixel conversion.
QFont oFont(int iPixelSize, bool bBold = false)
{
    QFont oResult;
    if (!g_oFamily.isEmpty())
        oResult.setFamily(g_oFamily);
    oResult.setPixelSize(iPixelSize);
    oResult.setBold(bBold);
    return oResult;
}

void vText(QPainter &oPainter, const QRect &oRect, int iPixelSize, const QString &oText, bool bBold = false)
{
    // The font is replaced on each call, while the colour comes from whatever pen the painter
    // holds, so callers set the pen first.
    oPainter.setFont(oFont(iPixelSize, bBold));
    oPainter.drawText(oRect, Qt::AlignCenter | Qt::TextWordWrap, oText);
}

// A page with a folded corner and, over its lower right, a mouse pointer.
void vDrawFileIcon(QPainter &oPainter, QPointF oTopLeft)
{
    // The page is 66 x 86 from oTopLeft with its upper right corner cut off diagonally by 20; the
    // fold then draws the two inner sides of that corner.
    const qreal x = oTopLeft.x();
    const qreal y = oTopLeft.y();
    QPainterPath oPage;
    oPage.moveTo(x, y);
    oPage.lineTo(x + 46, y);
    oPage.lineTo(x + 66, y + 20);
    oPage.lineTo(x + 66, y + 86);
    oPage.lineTo(x, y + 86);
    oPage.closeSubpath();
    // Round caps and joins keep the corners of the 3-pixel outline soft at every bend of the page,
    // the hill and the pointer.
    oPainter.setPen(QPen(g_oTextGrey, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    oPainter.setBrush(Qt::white);
    oPainter.drawPath(oPage);
    QPainterPath oFold;
    oFold.moveTo(x + 46, y);
    oFold.lineTo(x + 46, y + 20);
    oFold.lineTo(x + 66, y + 20);
    oPainter.setBrush(Qt::NoBrush);
    oPainter.drawPath(oFold);
    // A picture on the page: a hill and a sun.
    oPainter.drawEllipse(QPointF(x + 20, y + 34), 6, 6);
    QPainterPath oHill;
    oHill.moveTo(x + 10, y + 72);
    oHill.lineTo(x + 28, y + 50);
    oHill.lineTo(x + 40, y + 62);
    oHill.lineTo(x + 47, y + 55);
    oHill.lineTo(x + 58, y + 72);
    oHill.closeSubpath();
    oPainter.drawPath(oHill);

    // The pointer's tip lies at (54, 56) from the page's corner, inside the page, and its outline
    // reaches 87 to the right and 108 down; drawn last with a white fill, it hides the page lines
    // under it.
    const qreal px = x + 54;
    const qreal py = y + 56;
    QPainterPath oPointer;
    oPointer.moveTo(px, py);
    oPointer.lineTo(px, py + 44);
    oPointer.lineTo(px + 11, py + 34);
    oPointer.lineTo(px + 19, py + 52);
    oPointer.lineTo(px + 27, py + 48);
    oPointer.lineTo(px + 19, py + 31);
    oPointer.lineTo(px + 33, py + 31);
    oPointer.closeSubpath();
    oPainter.setBrush(Qt::white);
    oPainter.drawPath(oPointer);
}

QImage oDefaultImage()
{
    // Filled white before drawing, so the panel is fully opaque, unlike the hourglass.
    QImage oImage(1024, 768, QImage::Format_ARGB32);
    oImage.fill(Qt::white);
    QPainter oPainter(&oImage);
    oPainter.setRenderHint(QPainter::Antialiasing);
    oPainter.setRenderHint(QPainter::TextAntialiasing);
    oPainter.setPen(g_oTextGrey);

    vText(oPainter, QRect(0, 28, 1024, 84), 68, "ZUVui 3.4");
    vText(oPainter, QRect(0, 118, 1024, 28), 20, "Made by the ZUV project");
    vText(oPainter, QRect(0, 146, 1024, 28), 18, "Pictures for MSX, MSX2 and MSX2+ screens, converted by the ZUV engine");
    vText(oPainter, QRect(0, 192, 1024, 28), 18,
          "Choose \"PNG\" under \"Convert to\" and ZUVui becomes a viewer of MSX pictures only.");

    // Centred across the width: 172 + 680 + 172 = 1024.
    const QRect oBox(172, 240, 680, 250);
    oPainter.setPen(QPen(g_oTextGrey, 2));
    oPainter.setBrush(Qt::NoBrush);
    oPainter.drawRoundedRect(oBox, 26, 26);
    vText(oPainter, QRect(oBox.x(), oBox.y() + 16, oBox.width(), 40), 30, "Drop a picture file here");
    // Starting 40 left of the box's centre, the icon runs to 47 right of it (the pointer ends 87
    // from its start), and from 306 down to 414, just above the note placed 180 into the box at
    // 420.
    vDrawFileIcon(oPainter, QPointF(oBox.center().x() - 40, oBox.y() + 66));
    // vDrawFileIcon left a 3-wide pen and a white brush behind; the texts below need only the grey
    // again.
    oPainter.setPen(g_oTextGrey);
    vText(oPainter, QRect(oBox.x() + 30, oBox.y() + 180, oBox.width() - 60, 56), 17,
          "For pictures made of several files (.SC? and .SR? screen dumps with their palette and "
          "second-page files), drop all the files at the same time.");

    vText(oPainter, QRect(0, 510, 1024, 40), 30, "Controls");
    vText(oPainter, QRect(0, 556, 1024, 28), 18,
          "Right-click on the picture: copy the colour under the pointer into the selected custom-palette entry");
    vText(oPainter, QRect(0, 586, 1024, 28), 18,
          "Left-click on the picture: select the custom-palette entry that matches the colour clicked");
    vText(oPainter, QRect(0, 616, 1024, 28), 18,
          "Drag a custom-palette entry onto another one to re-order the custom palette");

    vText(oPainter, QRect(0, 704, 1024, 28), 17, "Rest the mouse pointer on a control to see what it does.");
    oPainter.end();
    return oImage;
}

QImage oHourglassImage()
{
    QImage oImage(310, 232, QImage::Format_ARGB32);
    // Transparent first, so only the rounded grey card covers anything and its cut corners let the
    // preview show through.
    oImage.fill(Qt::transparent);
    QPainter oPainter(&oImage);
    oPainter.setRenderHint(QPainter::Antialiasing);
    oPainter.setPen(Qt::NoPen);
    oPainter.setBrush(QColor(128, 128, 128));
    oPainter.drawRoundedRect(QRectF(0, 0, 310, 232), 28, 28);

    const QPen oWhite(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    oPainter.setPen(oWhite);
    oPainter.setBrush(Qt::NoBrush);
    // The two caps: the top one from 32 to 46, the bottom one from 186 to 200; the glass hangs
    // between them.
    oPainter.drawRoundedRect(QRectF(105, 32, 100, 14), 5, 5);
    oPainter.drawRoundedRect(QRectF(105, 186, 100, 14), 5, 5);
    QPainterPath oGlass;
    // The left side curves in from (117, 46) to the neck at (149, 116) and out again to (117,
    // 186); the right side mirrors it about x = 155, which leaves a neck 12 wide.
    oGlass.moveTo(117, 46);
    oGlass.cubicTo(117, 92, 149, 100, 149, 116);
    oGlass.cubicTo(149, 132, 117, 140, 117, 186);
    oGlass.lineTo(193, 186);
    oGlass.cubicTo(193, 140, 161, 132, 161, 116);
    oGlass.cubicTo(161, 100, 193, 92, 193, 46);
    oGlass.closeSubpath();
    oPainter.drawPath(oGlass);
    // Sand: what is left above the neck and the heap below it.
    QPainterPath oSand;
    // The upper sand narrows to a point at (155, 108), just under the neck; moveTo then opens a
    // second subpath, the heap over the bottom cap, whose base closeSubpath draws.
    oSand.moveTo(131, 78);
    oSand.lineTo(179, 78);
    oSand.quadTo(165, 98, 155, 108);
    oSand.quadTo(145, 98, 131, 78);
    oSand.moveTo(127, 176);
    oSand.quadTo(155, 140, 183, 176);
    oSand.closeSubpath();
    // Thinner than the glass (3 against 5) and without fill, so the sand is drawn in outline only.
    oPainter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    oPainter.drawPath(oSand);
    oPainter.end();
    return oImage;
}

} // namespace

int main(int argc, char *argv[])
{
    // The application object comes first: the font database cannot be used without it.
    QGuiApplication oApplication(argc, argv);
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <font file> <output directory>\n", argv[0]);
        return 2;
    }
    // A font file that cannot be loaded gives an empty family list, and the pictures are still
    // drawn with the default font rather than failing.
    const int iFont = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
    const QStringList oFamilies = QFontDatabase::applicationFontFamilies(iFont);
    if (!oFamilies.isEmpty())
        g_oFamily = oFamilies.first();
    else
        std::fprintf(stderr, "%s: font %s not usable, drawing with the default font\n", argv[0], argv[1]);

    const QDir oOutput(QString::fromLocal8Bit(argv[2]));
    // Both names are fixed; through ||, the hourglass is drawn and saved only after the first
    // picture was saved, and either failure gives exit status 1.
    if (!oDefaultImage().save(oOutput.filePath("DefaultImage.png"), "PNG")
        || !oHourglassImage().save(oOutput.filePath("HourGlass.png"), "PNG"))
    {
        std::fprintf(stderr, "%s: cannot write the pictures into %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
