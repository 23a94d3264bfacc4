#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include <clocale>
#include <cstdio>

#include "window.h"

int main(int argc, char *argv[])
{
    // The engine's readers tell why a file failed on standard output, which is block-buffered when
    // it is no terminal: unbuffered, their words appear when they are written.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication oApplication(argc, argv);
    // After the application object, which adopts the user's locale: the engine prints and parses
    // its numbers with the C library and needs a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setStyle("Fusion");
    // These name the settings store, which the window opens when it is constructed.
    QCoreApplication::setOrganizationName("vorlisse");
    QCoreApplication::setApplicationName("ZUVui");
    const int iFont = QFontDatabase::addApplicationFont(":/VAGRounded-Light.ttf");
    oApplication.setStyleSheet("QPushButton:disabled{color:grey;}QLabel:disabled{color:grey;}"
                               "QLineEdit:disabled{color:grey;}QComboBox:disabled{color:grey;}"
                               "QCheckBox:disabled{color:grey;}");
    // The resource font registers under its own family name; without it Qt matches the request.
    const QStringList oFamilies = QFontDatabase::applicationFontFamilies(iFont);
    QApplication::setFont(QFont(oFamilies.isEmpty() ? QString("VAGRounded-Light") : oFamilies.first(), 13));
    Window oWindow;
    oWindow.show();
    return oApplication.exec();
}
