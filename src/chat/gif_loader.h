#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

namespace wp {

/// Fetches the bytes of one GIF for the animated GIF view: from the cache folder when the file is
/// there, otherwise downloaded and stored. Lookups, reads, downloads and writes run on worker
/// threads; results arrive on the main thread. Setting `fileID` or `urlString` starts a new load
/// (once per event-loop turn); a result for earlier inputs is dropped.
///
/// Addresses come from peers, so only http and https are fetched, at most kMaxGifBytes are
/// accepted, and a stalled transfer gives up after a while. A failed load is not retried until the
/// inputs change or reload() is called.
class GifLoader : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString fileID READ fileID WRITE setFileID NOTIFY fileIDChanged)
    Q_PROPERTY(QString urlString READ urlString WRITE setUrlString NOTIFY urlStringChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QByteArray data READ data NOTIFY statusChanged)
    Q_PROPERTY(bool fromCache READ fromCache NOTIFY statusChanged)

public:
    enum class Status {
        idle,    ///< nothing asked yet
        loading, ///< looking up, reading or downloading
        ready,   ///< `data` holds a GIF
        noImage, ///< bytes arrived but they are not a GIF (they stay cached)
        failed,  ///< nothing to show: unreadable file, failed download or unusable address
    };
    Q_ENUM(Status)

    static constexpr qint64 kMaxGifBytes = 4 * 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 30'000;

    explicit GifLoader(QObject *parent = nullptr);
    ~GifLoader() override;

    const QString &fileID() const { return m_fileID; }
    const QString &urlString() const { return m_urlString; }
    Status status() const { return m_status; }
    const QByteArray &data() const { return m_data; }
    /// Whether the last result was read from the cache rather than downloaded.
    bool fromCache() const { return m_fromCache; }

    void setFileID(const QString &fileID);
    void setUrlString(const QString &urlString);

    /// Starts a load of the current inputs now.
    Q_INVOKABLE void reload();

    /// Blocks until every started load has finished its work (results are then queued for the main
    /// thread). For an orderly shutdown, so that no cache write is cut short.
    static bool waitForPendingWork(int msecs = -1);

signals:
    void fileIDChanged();
    void urlStringChanged();
    void statusChanged();
    /// A load ended with `status` ready, noImage or failed.
    void finished();

private:
    struct Result;
    /// Runs on a worker thread.
    static Result load(const QString &fileID, const QString &urlString);
    void scheduleLoad();
    void apply(quint64 generation, const Result &result);

    QString m_fileID;
    QString m_urlString;
    Status m_status = Status::idle;
    QByteArray m_data;
    bool m_fromCache = false;
    bool m_loadPending = false;
    quint64 m_generation = 0;
};

} // namespace wp
