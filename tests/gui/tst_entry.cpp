// Start-up of the real ZUVui under a locale whose decimal separator is a comma: a probe plugin loaded
// into the program reports the numeric locale, the style, the style sheet and the command-line text.

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace
{

const char *const g_pcStyleSheet = "QPushButton:disabled{color:grey;}QLabel:disabled{color:grey;}"
                                   "QLineEdit:disabled{color:grey;}QComboBox:disabled{color:grey;}"
                                   "QCheckBox:disabled{color:grey;}";

bool bCommaLocale(const QByteArray &oName)
{
    locale_t oLocale = newlocale(LC_NUMERIC_MASK, oName.constData(), (locale_t)0);
    if (oLocale == (locale_t)0)
        return false;
    const bool b = std::strcmp(nl_langinfo_l(RADIXCHAR, oLocale), ",") == 0;
    freelocale(oLocale);
    return b;
}

} // namespace

class TestEntry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsWithPointDecimalsFusionAndTheStyleSheet();

private:
    QByteArray m_oLocale;
    QByteArray m_oLocalePath; // empty: the system's own locales
};

// A comma-decimal locale of the system, or one compiled into the build tree with localedef.
void TestEntry::initTestCase()
{
    for (const char *pcName : {"de_DE.UTF-8", "fr_FR.UTF-8", "nl_NL.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8", "ru_RU.UTF-8"})
        if (bCommaLocale(pcName))
        {
            m_oLocale = pcName;
            return;
        }
    const QString oDirectory = ZUVUI_LOCALE_DIR;
    const QString oTarget = oDirectory + "/de_DE.UTF-8";
    // The C library remembers a locale it did not find, so it is looked up only once it is there.
    if (!QFileInfo::exists(oTarget + "/LC_NUMERIC"))
    {
        // Compiled apart and moved into place, so that an interrupted run leaves nothing half made.
        QDir().mkpath(oDirectory);
        QTemporaryDir oScratch(oDirectory + "/making-XXXXXX");
        QVERIFY(oScratch.isValid());
        QProcess oLocaledef;
        oLocaledef.start("localedef", {"-c", "-i", "de_DE", "-f", "UTF-8", oScratch.path() + "/de_DE.UTF-8"});
        QVERIFY2(oLocaledef.waitForFinished(120000), "localedef (package libc-bin) did not finish");
        QVERIFY2(oLocaledef.exitStatus() == QProcess::NormalExit && oLocaledef.exitCode() <= 1,
                 oLocaledef.readAllStandardError().constData());
        QDir(oTarget).removeRecursively();
        QVERIFY(QDir().rename(oScratch.path() + "/de_DE.UTF-8", oTarget));
    }
    qputenv("LOCPATH", QFile::encodeName(oDirectory));
    if (!bCommaLocale("de_DE.UTF-8"))
    {
        QDir(oTarget).removeRecursively(); // made again by the next run
        QFAIL("no comma-decimal locale (its sources come with the package locales)");
    }
    m_oLocale = "de_DE.UTF-8";
    m_oLocalePath = QFile::encodeName(oDirectory);
}

void TestEntry::startsWithPointDecimalsFusionAndTheStyleSheet()
{
    QTemporaryDir oConfig;
    QVERIFY(oConfig.isValid());
    QProcessEnvironment oEnvironment = QProcessEnvironment::systemEnvironment();
    oEnvironment.insert("QT_QPA_PLATFORM", "offscreen");
    oEnvironment.insert("XDG_CONFIG_HOME", oConfig.path());
    oEnvironment.insert("LC_ALL", m_oLocale);
    oEnvironment.insert("LANG", m_oLocale);
    if (!m_oLocalePath.isEmpty())
        oEnvironment.insert("LOCPATH", m_oLocalePath);
    // Without its own choice the program would get this style.
    oEnvironment.insert("QT_STYLE_OVERRIDE", "Windows");
    oEnvironment.insert("QT_PLUGIN_PATH", ZUVUI_PROBE_PLUGINS);
    oEnvironment.insert("QT_QPA_GENERIC_PLUGINS", "zuvuiprobe");
    QProcess oProgram;
    oProgram.setProcessEnvironment(oEnvironment);
    oProgram.start(ZUVUI_BINARY, QStringList());
    QVERIFY(oProgram.waitForStarted());
    const bool bFinished = oProgram.waitForFinished(90000);
    const QByteArray oErrors = oProgram.readAllStandardError();
    if (!bFinished)
        oProgram.kill();
    QVERIFY2(bFinished, oErrors.constData());
    QCOMPARE(oProgram.exitStatus(), QProcess::NormalExit);
    QVERIFY2(oProgram.exitCode() == 0, oErrors.constData());

    QMap<QString, QString> oReport;
    for (const QByteArray &oLine : oProgram.readAllStandardOutput().split('\n'))
    {
        const int i = oLine.indexOf('=');
        if (i > 0)
            oReport[QString::fromUtf8(oLine.left(i))] = QString::fromUtf8(oLine.mid(i + 1));
    }
    QVERIFY2(oReport.contains("commandline"), oErrors.constData());
    // The environment asks for commas; the application object took the user's locale ...
    QCOMPARE(oReport["environment-radix"], QString(","));
    QCOMPARE(oReport["ctype"], QString::fromUtf8(m_oLocale));
    // ... and the numbers are printed with a point all the same.
    QCOMPARE(oReport["numeric"], QString("C"));
    QCOMPARE(oReport["printf"], QString("0.5"));
    const QString oCommandLine = oReport["commandline"];
    QVERIFY2(oCommandLine.startsWith("zuv "), qPrintable(oCommandLine));
    QVERIFY2(oCommandLine.contains(" -ed0.5 "), qPrintable(oCommandLine));
    QVERIFY2(!oCommandLine.contains("0,5"), qPrintable(oCommandLine));
    QCOMPARE(oReport["style"], QString("fusion"));
    QCOMPARE(oReport["stylesheet"], QString(g_pcStyleSheet));
    QCOMPARE(oReport["organization"], QString("vorlisse"));
    QCOMPARE(oReport["application"], QString("ZUVui"));
    QCOMPARE(oReport["fontsize"], QString("13"));
}

QTEST_GUILESS_MAIN(TestEntry)
#include "tst_entry.moc"
