// Qt Quick Test runner for the screens: every view model built during the run gets a recording
// meeting client, so no configuration arrives by itself and the tests set the state they need.

#include "recording_client.h"
#include "test_support.h"

#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(WatchPartyPlugin)
Q_IMPORT_QML_PLUGIN(WatchPartyTestPlugin)

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        wp::test::clearPersistedSettings();
        m_factory = wp::test::RecordingClient::install();
    }
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }
    void cleanupTestCase() { m_factory.reset(); }

private:
    std::shared_ptr<void> m_factory;
};

QUICK_TEST_MAIN_WITH_SETUP(screens, Setup)

#include "tst_screens_qml.moc"
