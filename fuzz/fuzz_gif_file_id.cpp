// A GIF file identifier from a peer: the size it is shown at and the cache file it is stored as.
#include "chat/chat_rows.h"
#include "chat/gif_file_manager.h"
#include "fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>

using namespace wp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString fileID = (data[0] & 1) ? fuzz::utf16Text(bytes) : fuzz::text(bytes);

    const QSizeF shown = gifDimensions(fileID);
    fuzz::check(std::isfinite(shown.width()) && std::isfinite(shown.height()), "finite size");
    fuzz::check(shown.width() >= 20 && shown.width() <= kMaxChatGifSide + 20, "bounded width");
    fuzz::check(shown.height() >= 20 && shown.height() <= kMaxChatGifSide + 20, "bounded height");

    const QString name = FileManager::cacheFileName(fileID);
    fuzz::check(FileManager::cacheFileName(fileID) == name, "one name per identifier");
    static const QRegularExpression hashed(QStringLiteral("^unsafe_[0-9a-f]{64}$"));
    fuzz::check(name == fileID || hashed.match(name).hasMatch(), "the identifier itself or a hashed name");
    fuzz::check(!name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.startsWith(QLatin1Char(':'))
                    && !name.startsWith(QLatin1Char('~')),
                "no name with a meaning to path handling");
    fuzz::check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0)),
                "no separators");
    fuzz::check(QFile::encodeName(name).size() <= FileManager::kMaxPlainFileNameBytes, "fits a file name");

    // Where the cache puts it: directly inside the folder, also when actually written.
    if ((data[0] & 0x7e) == 0) {
        // Only writing inputs need the folder, and looking it up is slow.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/')
                               + kGifStorageFolder;
        const auto written = FileManager::writeData(fileID, kGifStorageFolder, "x");
        fuzz::check(written.has_value(), "a written identifier is stored");
        const QFileInfo file(written->toLocalFile());
        fuzz::check(file.absolutePath() == folder && file.fileName() == name, "stored inside the folder");
        fuzz::check(FileManager::getFileUrl(fileID, kGifStorageFolder) == written, "found again");
        FileManager::removeFile(file.filePath());
        fuzz::check(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                    "nothing left behind");
    }
    return 0;
}
