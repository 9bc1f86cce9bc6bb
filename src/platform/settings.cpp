#include "settings.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QSettings>

namespace wp::PersistedSettings {
namespace {
// A typed store: values keep their types across runs (an integer stays an integer, a text a text),
// so an entry of the wrong type can be told apart from a good one.
bool readTyped(QIODevice &device, QSettings::SettingsMap &map)
{
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_6_4);
    QSettings::SettingsMap read;
    in >> read;
    if (in.status() != QDataStream::Ok)
        return false;
    map = read;
    return true;
}

bool writeTyped(QIODevice &device, const QSettings::SettingsMap &map)
{
    QDataStream out(&device);
    out.setVersion(QDataStream::Qt_6_4);
    out << map;
    return out.status() == QDataStream::Ok;
}

QSettings::Format typedFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("wpsettings"), readTyped, writeTyped);
    return format;
}

QSettings store()
{
    return QSettings(typedFormat(), QSettings::UserScope, QStringLiteral("watchparty"),
                     QStringLiteral("watchparty-module"));
}
} // namespace

QVariant value(const QString &key)
{
    return store().value(key);
}

void setValue(const QString &key, const QVariant &value)
{
    auto s = store();
    s.setValue(key, value);
    s.sync();
}

void remove(const QString &key)
{
    auto s = store();
    s.remove(key);
    s.sync();
}

std::optional<QString> text(const QString &key)
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

std::optional<int> integer(const QString &key)
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
        return v.toInt();
    default:
        return std::nullopt;
    }
}

} // namespace wp::PersistedSettings

namespace wp {

bool writeOwnerOnlyFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    QFile::remove(path); // a link is removed itself, never followed
    // Made with O_EXCL and these permissions: nobody else can open it before or while it is written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace wp
