// A generic plugin that the real ZUVui loads while its application object is being built
// (QT_QPA_GENERIC_PLUGINS=zuvuiprobe). Once the main window is shown it prints what start-up set up,
// one "key=value" line each, pastes a picture with the diffusion factor at 0.5, prints the
// command-line text and closes the window, which ends the program.

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGenericPlugin>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include <clocale>
#include <cstdio>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <vector>

namespace
{

void vPrint(const char *pcKey, const QString &oValue)
{
    std::printf("%s=%s\n", pcKey, oValue.toUtf8().constData());
    std::fflush(stdout);
}

// A style sheet hides the style's name, but not its measures: compared with fresh Fusion and
// Windows styles, which the style sheet passes them on to.
std::vector<int> oMeasures(const QStyle *pStyle)
{
    std::vector<int> o;
    for (int i = int(QStyle::PM_ButtonMargin); i <= int(QStyle::PM_LineEditIconMargin); i++)
        o.push_back(pStyle->pixelMetric(QStyle::PixelMetric(i)));
    return o;
}

QString oStyleName()
{
    const std::vector<int> oApplication = oMeasures(QApplication::style());
    for (const char *pcName : {"Fusion", "Windows"})
    {
        std::unique_ptr<QStyle> pStyle(QStyleFactory::create(pcName));
        if (pStyle && oMeasures(pStyle.get()) == oApplication)
            return QString(pcName).toLower();
    }
    return "other";
}

// The decimal separator of the locale the environment asks for.
QString oEnvironmentRadix()
{
    locale_t oLocale = newlocale(LC_NUMERIC_MASK, "", (locale_t)0);
    if (oLocale == (locale_t)0)
        return "none";
    const QString o = QString::fromUtf8(nl_langinfo_l(RADIXCHAR, oLocale));
    freelocale(oLocale);
    return o;
}

QWidget *pMainWindow()
{
    for (QWidget *pWidget : QApplication::topLevelWidgets())
        if (pWidget->isVisible() && pWidget->findChild<QLineEdit *>("CommandLine"))
            return pWidget;
    return nullptr;
}

void vProbe(int iTry)
{
    QWidget *pWindow = pMainWindow();
    if (!pWindow)
    {
        if (iTry > 400)
        {
            vPrint("probe", "no window");
            QCoreApplication::exit(3);
            return;
        }
        QTimer::singleShot(50, [iTry]() { vProbe(iTry + 1); });
        return;
    }
    vPrint("numeric", QString::fromUtf8(std::setlocale(LC_NUMERIC, nullptr)));
    vPrint("ctype", QString::fromUtf8(std::setlocale(LC_CTYPE, nullptr)));
    vPrint("environment-radix", oEnvironmentRadix());
    char acHalf[32];
    std::snprintf(acHalf, sizeof acHalf, "%lg", 0.5);
    vPrint("printf", acHalf);
    vPrint("style", oStyleName());
    vPrint("stylesheet", qApp->styleSheet());
    vPrint("organization", QCoreApplication::organizationName());
    vPrint("application", QCoreApplication::applicationName());
    vPrint("fontsize", QString::number(QApplication::font().pointSize()));

    // A setting with a fraction, then a picture to convert: the command-line text shows the setting.
    QSlider *pSlider = pWindow->findChild<QSlider *>("ErrorDiffusionFactor");
    if (pSlider)
        pSlider->setValue(500);
    QImage oPicture(40, 30, QImage::Format_RGB888);
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 40; x++)
            oPicture.setPixel(x, y, qRgb(x * 6, y * 8, 128));
    QGuiApplication::clipboard()->setImage(oPicture);
    QKeyEvent oPaste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, "v");
    QCoreApplication::sendEvent(pWindow, &oPaste);
    vPrint("commandline", pWindow->findChild<QLineEdit *>("CommandLine")->text());
    pWindow->close();
}

} // namespace

class EntryProbe : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "entryprobe.json")

public:
    QObject *create(const QString &, const QString &) override
    {
        // Runs once the event loop does, after main has set everything up and shown the window.
        QTimer::singleShot(0, []() { vProbe(0); });
        return new QObject;
    }
};

#include "entryprobe.moc"
