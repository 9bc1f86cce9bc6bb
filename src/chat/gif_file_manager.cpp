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

// Plain: letters, digits, "_", "-" and "." (not leading), and short enough in the file system's own
// encoding. Everything else (":" and "~" included, which path handling may read as a resource or a
// home folder) goes under a hashed name.
bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name.at(i).unicode();
        if (QChar::isSurrogate(c)) {
            // Only a complete pair is a character; a lone surrogate is never plain.
            if (!QChar::isHighSurrogate(c) || i + 1 >= name.size() || !name.at(i + 1).isLowSurrogate())
                return false;
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        const bool plain = c == U'_' || c == U'-' || c == U'.' || (c < 0x80 && QChar::isLetterOrNumber(c))
                           || (c >= 0x80 && QChar::isLetter(c));
        if (!plain)
            return false;
    }
    const QByteArray encoded = QFile::encodeName(name);
    return encoded.size() <= kMaxPlainFileNameBytes && QFile::decodeName(encoded) == name;
}

// The folder, "/" and the name, written out: QDir::filePath would take a name that looks absolute
// (":x" reads as a resource path) instead of the folder.
QString pathInFolder(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

std::optional<QString> folderPath(const QString &directoryName, bool isCreateNew)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) {
        logLine(kArea, QStringLiteral("The documents folder is not available"));
        return std::nullopt;
    }
    const QString path = pathInFolder(documents, directoryName);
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
    // A plain identifier is its own name, unless it has the form of a hashed name: then it is hashed
    // too, so that it can never name the file of the identifier that hashes to it.
    if (isPlainFileName(fileID) && !fileID.startsWith(QLatin1String("unsafe_")))
        return fileID;
    // UTF-8 maps every lone surrogate to the same byte, so text that is not valid Unicode is hashed as
    // its UTF-16 units behind a byte that never occurs in UTF-8: distinct identifiers, distinct names.
    QByteArray input;
    if (fileID.isValidUtf16()) {
        input = fileID.toUtf8();
    } else {
        input = QByteArray(1, char(0xff))
                + QByteArray(reinterpret_cast<const char *>(fileID.utf16()), fileID.size() * 2);
    }
    return QStringLiteral("unsafe_")
        + QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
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
    const QString path = pathInFolder(*folder, cacheFileName(fileName));
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

std::optional<QUrl> writeData(const QString &fileName, const QString &directoryName, const QByteArray &data)
{
    const auto folder = folderPath(directoryName, true);
    if (!folder)
        return std::nullopt;
    const QString path = pathInFolder(*folder, cacheFileName(fileName));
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
