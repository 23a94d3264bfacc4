// Saves what the X server shows: grabscreen <output.png> [x y width height]. Used to look at the
// real ZUVui window running under a virtual X server; not a test of its own.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QGuiApplication oApplication(argc, argv);
    if (argc != 2 && argc != 6)
    {
        std::fprintf(stderr, "usage: %s <output.png> [x y width height]\n", argv[0]);
        return 2;
    }
    QScreen *pScreen = QGuiApplication::primaryScreen();
    QPixmap oShot = argc == 6 ? pScreen->grabWindow(0, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]))
                              : pScreen->grabWindow(0);
    if (oShot.isNull() || !oShot.save(QString::fromLocal8Bit(argv[1]), "PNG"))
    {
        std::fprintf(stderr, "%s: no screenshot written\n", argv[0]);
        return 1;
    }
    return 0;
}
