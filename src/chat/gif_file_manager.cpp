#include "gif_file_manager.h"

#include "platform/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace wp::FileManager {

namespace {

const QString kArea = QStringLiteral("GIFCache");

bool isSafeFileName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.toUtf8().size() > 200)
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

std::optional<QString> folderPath(const QString &directoryName, bool isCreateNew)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) {
        logLine(kArea, QStringLiteral("The documents folder is not available"));
        return std::nullopt;
    }
    const QString path = QDir(documents).filePath(directoryName);
    const QFileInfo info(path);
    if (info.isDir())
        return path;
    if (!isCreateNew)
        return std::nullopt;
    if (info.exists() || !QDir().mkpath(path)) {
        logLine(kArea, QStringLiteral("Could not create the folder %1").arg(path));
        return std::nullopt;
    }
    return path;
}

} // namespace

QString cacheFileName(const QString &fileID)
{
    if (isSafeFileName(fileID))
        return fileID;
    return QStringLiteral("unsafe_")
        + QString::fromLatin1(QCryptographicHash::hash(fileID.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<QUrl> createGetCustomDirectory(const QString &directoryName, bool isCreateNew)
{
    const auto path = folderPath(directoryName, isCreateNew);
    if (!path)
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

std::optional<QUrl> getFileUrl(const QString &fileName, const QString &directoryName)
{
    const auto folder = folderPath(directoryName, false);
    if (!folder)
        return std::nullopt;
    const QString path = QDir(*folder).filePath(cacheFileName(fileName));
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

std::optional<QUrl> writeData(const QString &fileName, const QString &directoryName, const QByteArray &data)
{
    const auto folder = folderPath(directoryName, true);
    if (!folder)
        return std::nullopt;
    const QString path = QDir(*folder).filePath(cacheFileName(fileName));
    // Written beside and renamed into place: a crash never leaves a truncated file to be read back.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        logLine(kArea, file.errorString());
        file.cancelWriting();
        return std::nullopt;
    }
    return QUrl::fromLocalFile(path);
}

QStringList getContentsListOfDirectory(const QString &directoryName)
{
    const auto folder = folderPath(directoryName, false);
    if (!folder)
        return {};
    const QDir dir(*folder);
    if (!dir.isReadable()) {
        logLine(kArea, QStringLiteral("Could not read the folder %1").arg(*folder));
        return {};
    }
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool removeFile(const QString &path)
{
    const QFileInfo info(path);
    bool removed = false;
    QString why;
    if (info.isDir() && !info.isSymLink()) {
        removed = QDir(path).removeRecursively();
        why = QStringLiteral("Could not remove the folder %1").arg(path);
    } else {
        QFile file(path);
        removed = file.remove();
        why = file.errorString();
    }
    if (!removed)
        logLine(kArea, why);
    return removed;
}

} // namespace wp::FileManager
