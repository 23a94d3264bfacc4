/*
 * Checks how the conversion settings record travels to and from a QSettings store and through the
 * main window. The store tests get a fresh INI file for each test. The load tests write raw
 * values, sync, and reread the file through a second QSettings, so each value reaches
 * vLoadSettings as INI text. Options are looked up in g_aSettingsOptions, while the expected key
 * names come from the local list, so the two are checked against each other. The window tests use
 * the application's default store, cleared before and after each test: a Window reads it when
 * built and has written it by the time it is destroyed, and keys whose fields are at their
 * defaults are removed.
 */
#include <QComboBox>
#include <QSlider>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "guitest.h"
#include "zuv/settingslimits.h"
#include "settingsstore.h"
#include "window.h"
#include "zuv/commandline.h"

namespace
{

// The 34 keys, written out here rather than taken from the engine's table.
const char *const g_apcKeys[34] = {
    "Bordercolor", "BrightnessWeight", "CustomInputAspectRatio", "CustomOutputAspectRatio", "ConversionType",
    "DisplayFilter", "DeltaMethod", "ErrorDiffusionFactor", "FitMode", "HShift", "InputAspectRatioType",
    "InterlacedMode", "QAVBlockSize", "OutputAspectRatioType", "OutputHeight", "OutputSizeType", "OutputWidth",
    "PaletteDetailsEnhancement", "PaletteType", "RGB2YJKMethod", "ResizeFilter", "ResourceMode",
    "ResourcePaletteSize", "ResourceWritePalette", "Screen10Palette", "Screen2DetailsEnhancement", "ScreenMode",
    "YJK2RGBInterpolation", "YJKDetailsEnhancement", "RealMSXAspectRatio", "DitheringMode", "BayerFactor",
    "BayerLowThreshold", "BayerHighThreshold"};

// Finds the option entry by key with a linear scan. An unknown key stops the run through qFatal,
// so a misspelt key in a data row fails at once instead of reading some other field.
const SettingsOption &oOption(const QString &oKey)
{
    for (const SettingsOption &oEntry : g_aSettingsOptions)
        if (oKey == oEntry.m_pcKey)
            return oEntry;
    qFatal("no option %s", qPrintable(oKey));
}

// The field of a key as a double (integers exactly).
double dField(const ConversionSettings &oSettings, const QString &oKey)
{
    const SettingsOption &oEntry = oOption(oKey);
    // Picks the getter by the entry's type, so every option can be compared as a double whatever
    // its field type.
    return oEntry.m_eType == SETTINGS_OPTION_DOUBLE ? dGetOptionDouble(oSettings, oEntry) : iGetOptionInteger(oSettings, oEntry);
}

QStringList oSorted(QStringList oList)
{
    // Sorted copies are compared because the order of childKeys need not match the order of the
    // list.
    oList.sort();
    return oList;
}

// A record in which every option differs from its default, with values the engine can use.
ConversionSettings oEverythingChanged()
{
    // Starts from a default record, so a field this list left out would keep its default, and with
    // defaults removed its key would be missing from the save tests.
    ConversionSettings oSettings;
    oSettings.m_ucBordercolor = 0x4C;
    oSettings.m_dBrightnessWeight = 2.5;
    oSettings.m_dCustomInputAspectRatio = 1.2;
    oSettings.m_dCustomOutputAspectRatio = 0.75;
    oSettings.m_iConversionType = 3;
    oSettings.m_iDisplayFilter = 4;
    oSettings.m_iDeltaMethod = 5;
    // Written as the slider product 700 * 0.001, which differs from the literal 0.7 in its last
    // bit.
    oSettings.m_dErrorDiffusionFactor = 700 * 0.001;
    oSettings.m_iFitMode = 5;
    oSettings.m_iHShift = -3;
    oSettings.m_iInputAspectRatioType = 8;
    oSettings.m_bInterlacedMode = 1;
    oSettings.m_iQAVBlockSize = 1024;
    oSettings.m_iOutputAspectRatioType = 2;
    oSettings.m_iOutputHeight = 480;
    oSettings.m_iOutputSizeType = 0;
    oSettings.m_iOutputWidth = 640;
    oSettings.m_dPaletteDetailsEnhancement = 3.25;
    oSettings.m_iPaletteType = 4;
    oSettings.m_iRGB2YJKMethod = 4;
    oSettings.m_iResizeFilter = 3;
    oSettings.m_iResourceMode = 2;
    oSettings.m_iResourcePaletteSize = 4;
    oSettings.m_bResourceWritePalette = 0;
    oSettings.m_bScreen10Palette = 1;
    oSettings.m_dScreen2DetailsEnhancement = 1.5;
    oSettings.m_iScreenMode = 7;
    oSettings.m_iYJK2RGBInterpolation = 3;
    // Values with many digits, so a round trip through INI text must keep full double precision.
    oSettings.m_dYJKDetailsEnhancement = 40.999;
    oSettings.m_bRealMSXAspectRatio = 1;
    oSettings.m_iDitheringMode = 4;
    oSettings.m_dBayerFactor = 0.123456789;
    oSettings.m_dBayerLowThreshold = 0.25;
    oSettings.m_dBayerHighThreshold = 0.75;
    return oSettings;
}

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saveWritesEveryKeyOrRemovesDefaults();
    void roundTrip();
    void savedTypes();
    void loadIgnoresMissingKeys();
    void loadKeepsDefaultForBadValues_data();
    void loadKeepsDefaultForBadValues();
    void loadTakesUsableValues_data();
    void loadTakesUsableValues();
    void usableValues_data();
    void usableValues();
    void resetUnusableSettings();
    void windowRoundTrip();
    void windowSavesSliderProducts();
    void windowKeepsKeysWithoutControls();
    void windowDropsBadStoredValues();

private:
    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<QSettings> m_pStore;
};

void TestSettingsStore::init()
{
    // Each test gets a new directory and INI file, and the application's default store is cleared
    // as well, since the window tests use that one.
    m_pDir.reset(new QTemporaryDir);
    m_pStore.reset(new QSettings(m_pDir->filePath("store.ini"), QSettings::IniFormat));
    vClearSettingsStore();
}

void TestSettingsStore::cleanup()
{
    // The store is destroyed before its directory, so QSettings writes and closes its file while
    // the directory still exists.
    m_pStore.reset();
    m_pDir.reset();
    // Cleared again so keys a window wrote cannot reach the next test.
    vClearSettingsStore();
}

void TestSettingsStore::saveWritesEveryKeyOrRemovesDefaults()
{
    QStringList oAllKeys;
    for (const char *pcKey : g_apcKeys)
        oAllKeys << pcKey;
    const ConversionSettings oDefaults;
    // With the last argument false, every key is written even when its field is at the default.
    vSaveSettings(oDefaults, *m_pStore, false);
    m_pStore->beginGroup("ZUV");
    QCOMPARE(oSorted(m_pStore->childKeys()), oSorted(oAllKeys));
    m_pStore->endGroup();
    // With true, each key whose field is at its default is removed, and the emptied "ZUV" group
    // disappears with them.
    vSaveSettings(oDefaults, *m_pStore, true);
    QCOMPARE(m_pStore->childGroups(), QStringList());
    m_pStore->beginGroup("ZUV");
    QCOMPARE(m_pStore->childKeys(), QStringList());
    m_pStore->endGroup();
    // Every field differs from its default, so all 34 keys come back.
    vSaveSettings(oEverythingChanged(), *m_pStore, true);
    m_pStore->beginGroup("ZUV");
    QCOMPARE(oSorted(m_pStore->childKeys()), oSorted(oAllKeys));
    m_pStore->endGroup();
    // Keys outside the group stay.
    m_pStore->setValue("Other/Key", 1);
    // Removing defaults only touches keys inside the group.
    vSaveSettings(oDefaults, *m_pStore, true);
    QCOMPARE(m_pStore->value("Other/Key").toInt(), 1);
}

void TestSettingsStore::roundTrip()
{
    const ConversionSettings oSaved = oEverythingChanged();
    vSaveSettings(oSaved, *m_pStore, true);
    // Read back through a store of its own, from the file.
    QSettings oReread(m_pDir->filePath("store.ini"), QSettings::IniFormat);
    ConversionSettings oLoaded;
    vLoadSettings(oLoaded, oReread);
    for (const char *pcKey : g_apcKeys)
        QCOMPARE(dField(oLoaded, pcKey), dField(oSaved, pcKey));
    // The whole record is compared byte for byte as well as key by key.
    QCOMPARE(std::memcmp(&oLoaded, &oSaved, sizeof(oSaved)), 0);
}

void TestSettingsStore::savedTypes()
{
    ConversionSettings oSettings;
    // 200 is above the signed 8-bit range, so reading back 200 shows the byte is stored unsigned.
    // -2 checks that a negative shift is kept.
    oSettings.m_ucBordercolor = 200;
    oSettings.m_dErrorDiffusionFactor = 700 * 0.001;
    oSettings.m_iHShift = -2;
    vSaveSettings(oSettings, *m_pStore, true);
    m_pStore->beginGroup("ZUV");
    QCOMPARE(m_pStore->value("Bordercolor").toInt(), 200);
    QCOMPARE(m_pStore->value("HShift").toInt(), -2);
    // The product of the slider, not 0.7.
    QCOMPARE(m_pStore->value("ErrorDiffusionFactor").toDouble(), 700 * 0.001);
    QVERIFY(m_pStore->value("ErrorDiffusionFactor").toDouble() != 0.7);
    m_pStore->endGroup();
}

void TestSettingsStore::loadIgnoresMissingKeys()
{
    ConversionSettings oSettings;
    oSettings.m_iScreenMode = 2;   // not a default: loading must leave it
    vLoadSettings(oSettings, *m_pStore);
    QCOMPARE(oSettings.m_iScreenMode, 2);
    ConversionSettings oExpected;
    oExpected.m_iScreenMode = 2;
    // An empty store changes no field at all.
    QCOMPARE(std::memcmp(&oSettings, &oExpected, sizeof(oSettings)), 0);
}

void TestSettingsStore::loadKeepsDefaultForBadValues_data()
{
    QTest::addColumn<QString>("oKey");
    QTest::addColumn<QVariant>("oValue");
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    const double dInfinity = std::numeric_limits<double>::infinity();
    // The rows cover text where a number is expected and text with a fraction for integer fields.
    // They also cover values just past a range, such as QAVBlockSize 0 and 32769 and OutputWidth 0
    // and 8193, ResourcePaletteSize values outside 2, 4, 8 and 16, and NaN, infinity and huge
    // doubles.
    const struct
    {
        const char *pcKey;
        QVariant oValue;
    } aRows[] = {
        {"ScreenMode", "word"}, {"ScreenMode", "5.0"}, {"ScreenMode", 8}, {"ScreenMode", -1},
        {"ConversionType", 8}, {"ConversionType", -2}, {"FitMode", 6}, {"FitMode", -1},
        {"DisplayFilter", 5}, {"ResizeFilter", 9}, {"DeltaMethod", 6}, {"DitheringMode", 5},
        {"PaletteType", 5}, {"RGB2YJKMethod", 5}, {"YJK2RGBInterpolation", 4},
        {"InputAspectRatioType", 9}, {"OutputAspectRatioType", -3}, {"OutputSizeType", 8},
        {"QAVBlockSize", 0}, {"QAVBlockSize", -1}, {"QAVBlockSize", 32769}, {"QAVBlockSize", "x"},
        {"ResourcePaletteSize", 0}, {"ResourcePaletteSize", 1}, {"ResourcePaletteSize", 3},
        {"ResourcePaletteSize", 5}, {"ResourcePaletteSize", 32},
        {"OutputWidth", -5}, {"OutputWidth", 0}, {"OutputWidth", 8193}, {"OutputHeight", -1},
        {"CustomInputAspectRatio", -1.0}, {"CustomInputAspectRatio", 0.0}, {"CustomInputAspectRatio", "abc"},
        {"CustomInputAspectRatio", dNaN}, {"CustomOutputAspectRatio", dInfinity}, {"CustomOutputAspectRatio", "-inf"},
        {"BayerFactor", "abc"}, {"BayerFactor", dNaN}, {"ErrorDiffusionFactor", dInfinity},
        {"BrightnessWeight", 3e6}, {"PaletteDetailsEnhancement", -3e6},
        {"InterlacedMode", "yes"}, {"HShift", "1.5"},
    };
    // Row names join key and value, for example "ScreenMode=word".
    for (const auto &oRow : aRows)
        QTest::addRow("%s=%s", oRow.pcKey, qPrintable(oRow.oValue.toString())) << QString(oRow.pcKey) << oRow.oValue;
}

void TestSettingsStore::loadKeepsDefaultForBadValues()
{
    QFETCH(QString, oKey);
    QFETCH(QVariant, oValue);
    m_pStore->setValue("ZUV/" + oKey, oValue);
    m_pStore->setValue("ZUV/PaletteType", 2);   // a good key beside it still loads
    // After the sync, the file is reread through a second QSettings, so the bad value reaches the
    // loader as INI text.
    m_pStore->sync();
    QSettings oReread(m_pDir->filePath("store.ini"), QSettings::IniFormat);
    ConversionSettings oSettings;
    vLoadSettings(oSettings, oReread);
    if (oKey != "PaletteType")
        QCOMPARE(oSettings.m_iPaletteType, 2);
    // PaletteType is set back to its default, so the rest of the record must equal a default
    // record; this proves the bad key left its field at the default.
    oSettings.m_iPaletteType = g_oDefaultSettings.m_iPaletteType;
    const ConversionSettings oDefaults;
    QVERIFY2(std::memcmp(&oSettings, &oDefaults, sizeof(oSettings)) == 0, qPrintable(oKey));
}

void TestSettingsStore::loadTakesUsableValues_data()
{
    QTest::addColumn<QString>("oKey");
    QTest::addColumn<QVariant>("oValue");
    QTest::addColumn<double>("dExpected");
    // The rows hold range edges such as QAVBlockSize 1 and 32768 and OutputWidth 1 and 8192, and
    // numbers given as text. For Bordercolor 300, the low byte is 300 - 256 = 44.
    const struct
    {
        const char *pcKey;
        QVariant oValue;
        double dExpected;
    } aRows[] = {
        {"ScreenMode", "2", 2}, {"ScreenMode", 7, 7}, {"ScreenMode", 0, 0}, {"FitMode", 0, 0},
        {"InputAspectRatioType", 8, 8}, {"OutputSizeType", 7, 7},
        {"QAVBlockSize", 1, 1}, {"QAVBlockSize", 32768, 32768}, {"QAVBlockSize", 1024, 1024},
        {"ResourcePaletteSize", 2, 2}, {"ResourcePaletteSize", 4, 4}, {"ResourcePaletteSize", 8, 8},
        {"OutputWidth", 1, 1}, {"OutputWidth", 8192, 8192}, {"OutputHeight", "424", 424},
        {"Bordercolor", 200, 200},
        {"Bordercolor", 300, 44},      // a byte keeps the low 8 bits
        {"InterlacedMode", 1, 1}, {"ResourceWritePalette", 0, 0}, {"ResourceMode", 5, 5},
        {"HShift", 7, 7},              // bounded by its slider later, not here
        {"PaletteDetailsEnhancement", 50.0, 50}, {"PaletteDetailsEnhancement", 0.5, 0.5},
        {"ErrorDiffusionFactor", "0.7000000000000001", 700 * 0.001}, {"BayerFactor", "0.25", 0.25},
        {"CustomInputAspectRatio", 1e-9, 1e-9}, {"CustomOutputAspectRatio", "2", 2},
        {"BrightnessWeight", -2.0, -2.0},
    };
    for (const auto &oRow : aRows)
        QTest::addRow("%s=%s", oRow.pcKey, qPrintable(oRow.oValue.toString())) << QString(oRow.pcKey) << oRow.oValue << oRow.dExpected;
}

void TestSettingsStore::loadTakesUsableValues()
{
    QFETCH(QString, oKey);
    QFETCH(QVariant, oValue);
    QFETCH(double, dExpected);
    m_pStore->setValue("ZUV/" + oKey, oValue);
    m_pStore->sync();
    QSettings oReread(m_pDir->filePath("store.ini"), QSettings::IniFormat);
    ConversionSettings oSettings;
    vLoadSettings(oSettings, oReread);
    // Compared exactly: the text "0.7000000000000001" parses to the same double as 700 * 0.001.
    QCOMPARE(dField(oSettings, oKey), dExpected);
}

void TestSettingsStore::usableValues_data()
{
    QTest::addColumn<QString>("oKey");
    QTest::addColumn<double>("dValue");
    QTest::addColumn<bool>("bUsable");
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    // Integer options refuse fractions such as 2.5, and the custom aspect ratios must be positive
    // and not NaN. For BayerFactor, 2147483.647 and -2147483.648 pass but one thousandth further
    // out fails. Bordercolor 255, ResourceMode -7 and HShift 100 are all accepted.
    const struct
    {
        const char *pcKey;
        double dValue;
        bool bUsable;
    } aRows[] = {
        {"ScreenMode", 7, true}, {"ScreenMode", 8, false}, {"ScreenMode", 2.5, false},
        {"DeltaMethod", 5, true}, {"DeltaMethod", 6, false}, {"DeltaMethod", -1, false},
        {"OutputWidth", 1, true}, {"OutputWidth", 0, false}, {"OutputWidth", 8192, true}, {"OutputWidth", 8193, false},
        {"QAVBlockSize", 32768, true}, {"QAVBlockSize", 65535, false},
        {"ResourcePaletteSize", 16, true}, {"ResourcePaletteSize", 6, false},
        {"CustomInputAspectRatio", 1e300, true}, {"CustomInputAspectRatio", -1e-300, false},
        {"CustomOutputAspectRatio", dNaN, false},
        {"BayerFactor", 2147483.647, true}, {"BayerFactor", 2147483.648, false},
        {"BayerFactor", -2147483.648, true}, {"BayerFactor", -2147483.649, false}, {"BayerFactor", dNaN, false},
        {"Bordercolor", 255, true}, {"ResourceMode", -7, true}, {"HShift", 100, true},
    };
    for (const auto &oRow : aRows)
        QTest::addRow("%s %g", oRow.pcKey, oRow.dValue) << QString(oRow.pcKey) << oRow.dValue << oRow.bUsable;
}

void TestSettingsStore::usableValues()
{
    QFETCH(QString, oKey);
    QFETCH(double, dValue);
    QFETCH(bool, bUsable);
    // Tests the value check on its own, with no store involved.
    QCOMPARE(bIsUsableOptionValue(oOption(oKey), dValue), bUsable);
}

void TestSettingsStore::resetUnusableSettings()
{
    // Every default is usable.
    ConversionSettings oSettings;
    vResetUnusableSettings(oSettings);
    const ConversionSettings oDefaults;
    QCOMPARE(std::memcmp(&oSettings, &oDefaults, sizeof(oSettings)), 0);

    ConversionSettings oChanged = oEverythingChanged();
    const ConversionSettings oUsable = oChanged;
    // Every changed value is usable, so nothing is reset.
    vResetUnusableSettings(oChanged);
    QCOMPARE(std::memcmp(&oChanged, &oUsable, sizeof(oChanged)), 0);

    // Four fields are made unusable: a screen index past the list, a negative width, a NaN ratio
    // and a palette size that is not a power of two.
    oChanged.m_iScreenMode = 12;
    oChanged.m_iOutputWidth = -1;
    oChanged.m_dCustomInputAspectRatio = std::numeric_limits<double>::quiet_NaN();
    oChanged.m_iResourcePaletteSize = 17;
    vResetUnusableSettings(oChanged);
    // Only those four are replaced, with 5, 256, 1.0 and 16; every other field keeps its changed
    // value.
    ConversionSettings oExpected = oUsable;
    oExpected.m_iScreenMode = 5;
    oExpected.m_iOutputWidth = 256;
    oExpected.m_dCustomInputAspectRatio = 1.0;
    oExpected.m_iResourcePaletteSize = 16;
    QCOMPARE(std::memcmp(&oChanged, &oExpected, sizeof(oChanged)), 0);
}

void TestSettingsStore::windowRoundTrip()
{
    {
        std::unique_ptr<Window> pWindow(new Window);
        pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
        pWindow->repaint();
        // Index 3 and index 2 show as "SC" and "Screen 5" when the next window reads them back.
        pWindow->findChild<QComboBox *>("ConversionType")->setCurrentIndex(3);
        pWindow->findChild<QComboBox *>("ScreenMode")->setCurrentIndex(2);
    }
    // The window was destroyed at the end of the block, and the default store now holds just the
    // two changed keys.
    QSettings oStore;
    oStore.beginGroup("ZUV");
    QCOMPARE(oSorted(oStore.childKeys()), QStringList({"ConversionType", "ScreenMode"}));
    QCOMPARE(oStore.value("ConversionType").toInt(), 3);
    QCOMPARE(oStore.value("ScreenMode").toInt(), 2);
    oStore.endGroup();
    {
        std::unique_ptr<Window> pWindow(new Window);
        pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
        pWindow->repaint();
        QCOMPARE(pWindow->findChild<QComboBox *>("ConversionType")->currentText(), QString("SC"));
        QCOMPARE(pWindow->findChild<QComboBox *>("ScreenMode")->currentText(), QString("Screen 5"));
        // When this window closes, the ScreenMode key is removed because the field is back at its
        // default.
        pWindow->findChild<QComboBox *>("ScreenMode")->setCurrentIndex(5);   // back to the default
    }
    oStore.beginGroup("ZUV");
    QCOMPARE(oStore.childKeys(), QStringList({"ConversionType"}));
}

void TestSettingsStore::windowSavesSliderProducts()
{
    const struct
    {
        int iSlider;
        bool bKept;
    } aRows[] = {{700, true}, {800, false}, {570, true}};
    for (const auto &oRow : aRows)
    {
        // Each row starts from an empty store, so one row's key cannot satisfy another row.
        vClearSettingsStore();
        {
            std::unique_ptr<Window> pWindow(new Window);
            pWindow->show();
            QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
            pWindow->repaint();
            pWindow->findChild<QSlider *>("ErrorDiffusionFactor")->setValue(oRow.iSlider);
        }
        QSettings oStore;
        const QVariant oValue = oStore.value("ZUV/ErrorDiffusionFactor");
        QCOMPARE(oValue.isValid(), oRow.bKept);
        if (oRow.bKept)
            QCOMPARE(oValue.toDouble(), oRow.iSlider * 0.001);
    }
}

void TestSettingsStore::windowKeepsKeysWithoutControls()
{
    const struct
    {
        const char *pcKey;
        int iValue;
    } aRows[] = {{"Bordercolor", 200}, {"QAVBlockSize", 1024}, {"ResourceMode", 1}, {"ResourcePaletteSize", 4}, {"ResourceWritePalette", 0}};
    {
        QSettings oStore;
        for (const auto &oRow : aRows)
            oStore.setValue(QString("ZUV/") + oRow.pcKey, oRow.iValue);
        oStore.sync();
    }
    {
        std::unique_ptr<Window> pWindow(new Window);
        pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
        pWindow->repaint();
    }
    QSettings oStore;
    oStore.beginGroup("ZUV");
    // All five keys survive the window's load and save with their values unchanged.
    QCOMPARE(oStore.childKeys().size(), 5);
    for (const auto &oRow : aRows)
        QCOMPARE(oStore.value(oRow.pcKey).toInt(), oRow.iValue);
}

void TestSettingsStore::windowDropsBadStoredValues()
{
    {
        QSettings oStore;
        // Text with a fraction for an integer field, a FitMode past its range, a zero block size
        // and a negative width: each is refused on load.
        oStore.setValue("ZUV/ScreenMode", "5.0");
        oStore.setValue("ZUV/FitMode", 17);
        oStore.setValue("ZUV/QAVBlockSize", 0);
        oStore.setValue("ZUV/OutputWidth", -640);
        oStore.sync();
    }
    {
        std::unique_ptr<Window> pWindow(new Window);
        pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
        pWindow->repaint();
        // The combos show the defaults instead of the stored values.
        QCOMPARE(pWindow->findChild<QComboBox *>("ScreenMode")->currentText(), QString("Screen 8"));
        QCOMPARE(pWindow->findChild<QComboBox *>("FitMode")->currentText(), QString("Fit"));
    }
    // Every field kept its default, so every key is gone.
    QSettings oStore;
    oStore.beginGroup("ZUV");
    QCOMPARE(oStore.childKeys(), QStringList());
}

ZUVUI_TEST_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
