#pragma once

// What the tests of parties across processes share: reading what run_in_namespace.sh hands them,
// counting a tile's pictures, a view model set up as a host sets it up, and a
// create-party service of this process that makes its parties on the media server beside it.

#include "../media/scripted_authorization.h"
#include "../support/event_wait.h"
#include "meeting/janus/janus_meeting_client.h"
#include "meeting/janus/janus_rooms.h"
#include "meeting/jwt.h"
#include "meeting/inprocess/local_party_service.h"
#include "meeting/party_configuration.h"
#include "meeting/video_frame_source.h"
#include "platform/network_trust.h"
#include "platform/notification_center.h"
#include "session/kt_watch_party_view.h"
#include "session/kt_watch_party_view_model.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace wp::test {

inline constexpr int kNetworkWaitMs = kDefaultWaitMs;

/// The trimmed text of the file at `path`; empty when it cannot be read.
inline QString readTrimmedFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

/// The media server's admin key, from the file run_in_namespace.sh names.
inline QString mediaAdminKey()
{
    return readTrimmedFile(qEnvironmentVariable("WP_MEDIA_ADMIN_KEY_FILE"));
}

/// A party's rooms made on the media server through `rooms`, named `prefix` and a fresh UUID, with `pin`
/// (and room for eight); empty when they could not be made in time.
inline QString makePartyRooms(JanusRooms &rooms, const QString &prefix, const QString &pin, int waitMs = kNetworkWaitMs)
{
    const QString room = prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::optional<bool> created;
    rooms.create(room, pin, 8, [&](bool ok, const QString &) { created = ok; });
    if (!QTest::qWaitFor([&] { return created.has_value(); }, waitMs))
        return {};
    return created.value_or(false) ? room : QString();
}

/// The pictures `source` shows until `wanted` have come or the wait ends.
inline int countFrames(VideoFrameSource *source, int wanted)
{
    int frames = 0;
    auto counting = QObject::connect(source, &VideoFrameSource::frameChanged, source,
                                     [&] { frames += !source->frame().isNull(); });
    waitFor([&] { return frames >= wanted; });
    QObject::disconnect(counting);
    return frames;
}

/// A view model as a host sets it up, with networked meeting clients and a host that answers token
/// requests with tokens signed by `tokenSecret`.
struct NetworkHost {
    std::shared_ptr<ScriptedAuthorization> devices = ScriptedAuthorization::install();
    std::unique_ptr<KTWatchPartyViewModel> vm;
    std::unique_ptr<KTWatchPartyView> view;

    NetworkHost(const QString &user, const QString &serviceHost, const QByteArray &tokenSecret)
    {
        CVClient::setFactory([] { return std::make_unique<JanusMeetingClient>(); });
        vm = std::make_unique<KTWatchPartyViewModel>();
        vm->setUserType(KTPartyUserType::loggedIn(user));
        vm->setcustomParameters({{rawValue(CVClientConstants::apiServerHost), serviceHost}});
        view = std::make_unique<KTWatchPartyView>(
            [this, user, tokenSecret] {
                QTimer::singleShot(0, view.get(), [user, tokenSecret] {
                    NotificationCenter::defaultCenter().post(
                        rawValue(KTWatchPartyNotificationName::jwtTokenToCreateParty), nullptr,
                        QVariantMap{{QStringLiteral("jwtToken"), QString::fromLatin1(Jwt::issue(user, tokenSecret))}});
                });
            },
            [](std::optional<QUrl>) {}, [](QString, QString, QString) {}, [](float) {}, [] {},
            [](const WatchPartyAnalyticEvent &) {});
        view->setViewModel(vm.get());
    }
    ~NetworkHost() { ScriptedAuthorization::uninstall(); }
    NetworkHost(const NetworkHost &) = delete;
    NetworkHost &operator=(const NetworkHost &) = delete;

    /// The first participant who is not the local user; null while there is none.
    CVMeetingUserRef remote() const
    {
        for (const CVMeetingUserRef &user : vm->allUsers())
            if (user && user != vm->localUser())
                return user;
        return {};
    }
};

/// A create-party service of this process whose parties are made on the media server beside it
/// (WP_MEDIA_SERVER_URL), trusted by this process, its certificate written for other processes.
struct MediaServerPartyService {
    static constexpr const char *kRoomSecret = "room secret of the tests";

    std::unique_ptr<JanusRooms> rooms;
    std::unique_ptr<LocalPartyService> service;
    QTemporaryDir folder;
    QString certificateFile;

    /// Starts it with tokens signed by `tokenSecret`; empty, or what went wrong.
    QString start(const QByteArray &tokenSecret)
    {
        const QUrl server(qEnvironmentVariable("WP_MEDIA_SERVER_URL"));
        if (!server.isValid() || mediaAdminKey().isEmpty())
            return QStringLiteral("run through run_in_namespace.sh");
        rooms = std::make_unique<JanusRooms>(server, mediaAdminKey(), QString::fromLatin1(kRoomSecret));
        service = std::make_unique<LocalPartyService>(tokenSecret, 10);
        service->setOwnerSecretKey(kRoomSecret); // the key the rooms make the text rooms with
        service->setRoomCreator([this](const RoomCredentials &room, std::function<void(bool)> done) {
            rooms->create(room.room, room.key, PartyConfiguration::kPartyCapacity,
                          [done](bool ok, const QString &) { done(ok); });
        });
        if (!service->start())
            return service->errorString();
        NetworkTrust::addTrustedCertificate(service->certificate());
        QFile certificate(folder.filePath(QStringLiteral("service.pem")));
        if (!certificate.open(QIODevice::WriteOnly) || certificate.write(service->certificate().toPem()) <= 0)
            return QStringLiteral("the service's certificate cannot be written");
        certificateFile = certificate.fileName();
        return {};
    }
};

} // namespace wp::test
