#pragma once

// The room a benchmark's participants meet in, made on the media server beside it (bench/network/run*).

#include "meeting/janus/janus_rooms.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>
#include <QUuid>

#include <cstdio>
#include <memory>
#include <optional>
#include <variant>

struct BenchRoom {
    std::unique_ptr<wp::JanusRooms> rooms;
    QString room = QStringLiteral("bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString pin = QStringLiteral("246810");
};

/// A new room for 8; else the exit code: 2 when not run through `runner` (no media server's key), 1
/// when the server made no room.
inline std::variant<BenchRoom, int> makeBenchRoom(const char *runner)
{
    QFile keyFile(qEnvironmentVariable("WP_MEDIA_ADMIN_KEY_FILE"));
    if (!keyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "run through %s\n", runner);
        return 2;
    }
    BenchRoom made;
    made.rooms = std::make_unique<wp::JanusRooms>(QUrl(qEnvironmentVariable("WP_MEDIA_SERVER_URL")),
                                                  QString::fromUtf8(keyFile.readAll()).trimmed(),
                                                  QStringLiteral("bench room secret"));
    std::optional<bool> created;
    made.rooms->create(made.room, made.pin, 8, [&](bool ok, const QString &) { created = ok; });
    while (!created)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!*created)
        return 1;
    return made;
}
