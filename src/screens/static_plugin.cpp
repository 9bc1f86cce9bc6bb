// The module's plugin for programs that link it in (see CMakeLists.txt): the module's types register
// themselves when libwatchparty_screens loads; this only makes sure it does.

#include <QtQml/qqmlextensionplugin.h>

void qml_register_types_WatchParty();

class WatchPartyPlugin : public QQmlEngineExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlEngineExtensionInterface_iid)

public:
    explicit WatchPartyPlugin(QObject *parent = nullptr) : QQmlEngineExtensionPlugin(parent)
    {
        volatile auto registration = &qml_register_types_WatchParty;
        Q_UNUSED(registration);
    }
};

#include "static_plugin.moc"
