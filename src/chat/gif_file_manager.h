#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace wp {

/// The cache folder of GIF files, directly inside the user's documents folder.
inline const QString kGifStorageFolder = QStringLiteral("kt_wp_gif_storage_folder");

/// Small synchronous file operations on folders inside the documents folder. Failures are logged.
namespace FileManager {

/// The folder `directoryName` inside the documents folder. When it is missing: created (with
/// intermediate folders) if `isCreateNew`, otherwise nothing. The documents folder itself is never created here.
std::optional<QUrl> createGetCustomDirectory(const QString &directoryName, bool isCreateNew = false);

/// The cached file `fileName` in the folder, if there is one. Never creates the folder.
std::optional<QUrl> getFileUrl(const QString &fileName, const QString &directoryName);

/// Stores `data` as `fileName` in the folder (created when missing), replacing any earlier file.
/// The file appears complete or not at all.
std::optional<QUrl> writeData(const QString &fileName, const QString &directoryName, const QByteArray &data);

/// The names of the folder's entries; empty when the folder is missing.
QStringList getContentsListOfDirectory(const QString &directoryName);

/// Deletes the file or folder at `path`; false (and a log line) when that fails.
bool removeFile(const QString &path);

/// Longest identifier used as a file name as it is, in bytes of the file system's encoding.
inline constexpr int kMaxPlainFileNameBytes = 200;

/// The name a file identifier is stored under. Identifiers come from peers, so only a plain one
/// (letters, digits, "_", "-", "." not leading, at most kMaxPlainFileNameBytes) is used as it is;
/// any other is mapped to "unsafe_" plus a SHA-256 in hex, so that it is still cached, always under
/// the same name, and distinct identifiers keep distinct names. Paths are always the folder, "/"
/// and this name.
QString cacheFileName(const QString &fileID);

} // namespace FileManager

} // namespace wp
