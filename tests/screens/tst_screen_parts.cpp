#include <QtTest>
class TestScreenParts : public QObject { Q_OBJECT };
QTEST_MAIN(TestScreenParts)
#include "tst_screen_parts.moc"
