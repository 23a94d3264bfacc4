#include "guitest.h"
class T : public QObject { Q_OBJECT };
ZUVUI_TEST_MAIN(T)
#include "tst_settingsstore.moc"
