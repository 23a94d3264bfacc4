// Draws a photograph-like landscape (smooth gradients, fine texture, grain) and saves it as a JPEG:
//   makephoto <output.jpg> [width height]
// Test material for looking at a conversion of a photo; the same picture every run.

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

// A small deterministic generator, so that the picture never changes.
struct Random
{
    // Linear congruential generator state; unsigned arithmetic wraps modulo 2^32, so every run
    // from the same seed yields the same sequence.
    unsigned m_uState;
    explicit Random(unsigned uSeed) : m_uState(uSeed) {}
    double dNext()
    {
        m_uState = m_uState * 1664525u + 1013904223u;
        // Drops the low 8 bits, which have short periods, and scales the top 24 bits into [0, 1):
        // a state of 0xFFFFFFFF gives (2^24 - 1) / 2^24, just below 1.
        return (m_uState >> 8) / double(1 << 24);
    }
};

// A ridge line by midpoint displacement: heights for x = 0 .. iWidth.
std::vector<double> oRidge(int iWidth, double dBase, double dRoughness, Random &oRandom)
{
    // Rounds up to the smallest power of two not below iWidth (1200 gives 2048), so every halving
    // step below lands on whole indices.
    int iSize = 1;
    while (iSize < iWidth)
        iSize *= 2;
    // The two end points keep dBase; every other point is set from its neighbours in the loop.
    std::vector<double> oHeights(iSize + 1, dBase);
    double dSpread = dRoughness;
    // Each pass sets the midpoint of every span of iStep from the mean of its ends plus noise,
    // with 0.55 times the previous spread. For iSize 4: step 4 sets index 2 from 0 and 4, then
    // step 2 sets 1 and 3.
    for (int iStep = iSize; iStep > 1; iStep /= 2, dSpread *= 0.55)
        for (int i = iStep / 2; i < iSize; i += iStep)
            oHeights[i] = (oHeights[i - iStep / 2] + oHeights[i + iStep / 2]) / 2 + (oRandom.dNext() - 0.5) * dSpread;
    // Keeps only x = 0 .. iWidth, so the right edge ends at whatever height the ridge has there,
    // not at dBase.
    oHeights.resize(iWidth + 1);
    return oHeights;
}

void vMountains(QPainter &oPainter, int iWidth, int iHeight, double dBase, double dRoughness, QColor oTop,
                QColor oBottom, Random &oRandom)
{
    const std::vector<double> oHeights = oRidge(iWidth, dBase, dRoughness, oRandom);
    // Starts at the bottom-left foot, follows the ridge and comes back down at the right, so the
    // filled area is everything below the ridge.
    QPainterPath oPath(QPointF(0, iHeight));
    for (int x = 0; x <= iWidth; x++)
        oPath.lineTo(x, qMin(oHeights[x], iHeight - 1.0));   // never below its own foot
    oPath.lineTo(iWidth, iHeight);
    oPath.closeSubpath();
    // Vertical gradient from half the roughness above dBase to a full roughness below it: high
    // peaks get oTop, lower slopes oBottom; outside that band the end colours continue.
    QLinearGradient oShade(0, dBase - dRoughness / 2, 0, dBase + dRoughness);
    oShade.setColorAt(0, oTop);
    oShade.setColorAt(1, oBottom);
    oPainter.fillPath(oPath, oShade);
}

// A trunk 0.08 dSize wide and 0.3 tall standing on dGround, then five triangular tiers drawn
// bottom to top.
void vTree(QPainter &oPainter, double dX, double dGround, double dSize, Random &oRandom)
{
    oPainter.setPen(Qt::NoPen);
    oPainter.setBrush(QColor(60, 40, 25));
    oPainter.drawRect(QRectF(dX - dSize * 0.04, dGround - dSize * 0.3, dSize * 0.08, dSize * 0.3));
    for (int i = 0; i < 5; i++)
    {
        // Tier i's base sits 0.25 + 0.15 i of dSize above the ground and narrows by 0.05 each
        // tier: tier 4 has base 0.85, half width 0.12, apex 1.15 dSize above the ground.
        const double dY = dGround - dSize * (0.25 + 0.15 * i);
        const double dHalf = dSize * (0.32 - 0.05 * i);
        QPainterPath oTier(QPointF(dX - dHalf, dY));
        oTier.lineTo(dX, dY - dSize * 0.3);
        oTier.lineTo(dX + dHalf, dY);
        oTier.closeSubpath();
        // One random draw per tier, so each tree uses five draws from the shared generator.
        const int iGreen = 70 + int(oRandom.dNext() * 30) + i * 6;
        oPainter.fillPath(oTier, QColor(20 + i * 4, iGreen, 30 + i * 3));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before the application object exists, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication oApplication(argc, argv);
    if (argc != 2 && argc != 4)
    {
        std::fprintf(stderr, "usage: %s <output.jpg> [width height]\n", argv[0]);
        return 2;
    }
    const int iWidth = argc == 4 ? std::atoi(argv[2]) : 1200;
    const int iHeight = argc == 4 ? std::atoi(argv[3]) : 800;
    const double dHorizon = iHeight * 0.62;
    // Every draw below comes from this one generator in a fixed order; adding, removing or
    // reordering a draw changes everything drawn after it.
    Random oRandom(20240601u);

    QImage oPhoto(iWidth, iHeight, QImage::Format_RGB32);
    QPainter oPainter(&oPhoto);
    oPainter.setRenderHint(QPainter::Antialiasing);

    // Evening sky and the sun's glow.
    QLinearGradient oSky(0, 0, 0, dHorizon);
    oSky.setColorAt(0, QColor(38, 78, 150));
    oSky.setColorAt(0.55, QColor(150, 150, 185));
    oSky.setColorAt(1, QColor(250, 196, 140));
    oPainter.fillRect(QRectF(0, 0, iWidth, iHeight), oSky);
    const QPointF oSun(iWidth * 0.68, dHorizon * 0.72);
    QRadialGradient oGlow(oSun, iHeight * 0.45);
    oGlow.setColorAt(0, QColor(255, 250, 225, 255));
    oGlow.setColorAt(0.06, QColor(255, 236, 180, 230));
    oGlow.setColorAt(0.3, QColor(255, 190, 120, 90));
    oGlow.setColorAt(1, QColor(255, 170, 110, 0));
    oPainter.fillRect(QRectF(0, 0, iWidth, dHorizon), oGlow);

    // Soft clouds.
    for (int i = 0; i < 40; i++)
    {
        const QPointF oCentre(oRandom.dNext() * iWidth, dHorizon * (0.08 + 0.45 * oRandom.dNext()));
        const double dRadius = iHeight * (0.03 + 0.07 * oRandom.dNext());
        // A round soft blob, stretched into a flat cloud.
        QRadialGradient oCloud(QPointF(0, 0), dRadius);
        const int iLight = 215 + int(oRandom.dNext() * 40);
        oCloud.setColorAt(0, QColor(iLight, iLight - 10, iLight - 25, 120));
        oCloud.setColorAt(1, QColor(iLight, iLight - 10, iLight - 25, 0));
        // Save and restore keep each cloud's translation and scale from adding up across
        // iterations.
        oPainter.save();
        oPainter.translate(oCentre);
        oPainter.scale(2.4, 0.6);
        oPainter.setPen(Qt::NoPen);
        oPainter.setBrush(oCloud);
        oPainter.drawEllipse(QPointF(0, 0), dRadius, dRadius);
        oPainter.restore();
    }

    // Three ranges of hills, paler with distance.
    vMountains(oPainter, iWidth, int(dHorizon), dHorizon * 0.70, iHeight * 0.22, QColor(120, 130, 165),
               QColor(170, 160, 175), oRandom);
    vMountains(oPainter, iWidth, int(dHorizon), dHorizon * 0.84, iHeight * 0.16, QColor(70, 95, 110),
               QColor(110, 120, 120), oRandom);
    vMountains(oPainter, iWidth, int(dHorizon) + 2, dHorizon * 0.95, iHeight * 0.08, QColor(40, 70, 50),
               QColor(60, 85, 55), oRandom);

    // The lake mirrors what stands above it, darker, broken by ripples.
    const int iLakeBottom = int(iHeight * 0.80);
    // A copy, so rows near the horizon, which can be both read and written (at y = int(dHorizon)
    // the source row is the same row), are read as they were before the lake.
    const QImage oAbove = oPhoto.copy();
    for (int y = int(dHorizon); y < iLakeBottom; y++)
    {
        // Mirrors across the horizon: with height 800, dHorizon is 496, so row 500 reads row 492.
        const int iSource = qBound(0, int(2 * dHorizon - y), iHeight - 1);
        const double dDepth = (y - dHorizon) / (iLakeBottom - dHorizon);
        for (int x = 0; x < iWidth; x++)
        {
            // Ripples shift the source column by up to 3 pixels at the horizon, growing to 12 (3 *
            // (1 + 3)) at the lake bottom.
            const int iShift = int(std::sin(y * 0.9 + x * 0.013) * 3 * (1 + dDepth * 3));
            const QRgb u = oAbove.pixel(qBound(0, x + iShift, iWidth - 1), iSource);
            // Darkening runs from 0.78 at the horizon to 0.53 at the lake bottom; blue keeps 0.06
            // more, tinting the water, and no factor exceeds 1, so no channel exceeds 255.
            const double dDark = 0.78 - 0.25 * dDepth;
            oPhoto.setPixel(x, y, qRgb(int(qRed(u) * dDark), int(qGreen(u) * dDark), int(qBlue(u) * (dDark + 0.06))));
        }
    }

    // Meadow in front, with blades of grass and a few trees.
    QLinearGradient oMeadow(0, iLakeBottom, 0, iHeight);
    oMeadow.setColorAt(0, QColor(95, 125, 50));
    oMeadow.setColorAt(1, QColor(45, 75, 25));
    oPainter.fillRect(QRectF(0, iLakeBottom, iWidth, iHeight - iLakeBottom), oMeadow);
    // Six blades per pixel of width; blades lower in the meadow are longer, with height 800 up to
    // 4 + 160 * 0.08 = 16.8 pixels.
    for (int i = 0; i < iWidth * 6; i++)
    {
        const double dX = oRandom.dNext() * iWidth;
        const double dY = iLakeBottom + oRandom.dNext() * (iHeight - iLakeBottom);
        const double dLength = 4 + (dY - iLakeBottom) * 0.08 * oRandom.dNext();
        const int iGreen = 90 + int(oRandom.dNext() * 90);
        oPainter.setPen(QPen(QColor(40 + int(oRandom.dNext() * 60), iGreen, 30), 1.2));
        oPainter.drawLine(QPointF(dX, dY), QPointF(dX + (oRandom.dNext() - 0.5) * 4, dY - dLength));
    }
    // Seven trees starting at 0.05 of the width and spaced 0.13 apart, each nudged right by up to
    // 0.05.
    for (int i = 0; i < 7; i++)
        vTree(oPainter, iWidth * (0.05 + 0.13 * i + 0.05 * oRandom.dNext()), iLakeBottom + 8 + 30 * oRandom.dNext(),
              iHeight * (0.16 + 0.1 * oRandom.dNext()), oRandom);
    // The painter is ended before the pixels are changed directly through scanLine.
    oPainter.end();

    // Film grain.
    for (int y = 0; y < iHeight; y++)
    {
        QRgb *puRow = reinterpret_cast<QRgb *>(oPhoto.scanLine(y));
        for (int x = 0; x < iWidth; x++)
        {
            // Noise from -7 to 7, the same for all three channels so the grain is grey; each
            // channel is clamped to 0..255.
            const int iNoise = int((oRandom.dNext() - 0.5) * 14);
            const QRgb u = puRow[x];
            puRow[x] = qRgb(qBound(0, qRed(u) + iNoise, 255), qBound(0, qGreen(u) + iNoise, 255),
                            qBound(0, qBlue(u) + iNoise, 255));
        }
    }
    if (!oPhoto.save(QString::fromLocal8Bit(argv[1]), "JPEG", 90))
    {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
