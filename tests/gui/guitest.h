#ifndef ZUVUI_GUITEST_H
#define ZUVUI_GUITEST_H

// Shared set-up of the ZUVui Qt tests: no display needed, and a settings store of their own.

#include <QApplication>
#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// The settings store lives under XDG_CONFIG_HOME; it is pointed into a fresh temporary directory
// before Qt looks at it, and the test refuses to run when the store ends up anywhere else.
#define ZUVUI_TEST_MAIN(TestClass)                                                                 \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        QTemporaryDir oConfigDir;                                                                  \
        if (!oConfigDir.isValid())                                                                 \
            return 1;                                                                              \
        qputenv("XDG_CONFIG_HOME", oConfigDir.path().toLocal8Bit());                               \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        QApplication oApplication(argc, argv);                                                     \
        QApplication::setStyle("Fusion");                                                          \
        QCoreApplication::setOrganizationName("vorlisse");                                         \
        QCoreApplication::setApplicationName("ZUVui");                                             \
        if (!QSettings().fileName().startsWith(oConfigDir.path()))                                 \
        {                                                                                          \
            std::fprintf(stderr, "settings store not isolated: %s\n", qPrintable(QSettings().fileName())); \
            return 1;                                                                              \
        }                                                                                          \
        TestClass oTest;                                                                           \
        return QTest::qExec(&oTest, argc, argv);                                                   \
    }

// Empties the application's settings store.
inline void vClearSettingsStore()
{
    QSettings oStore;
    oStore.clear();
    oStore.sync();
}

#endif
