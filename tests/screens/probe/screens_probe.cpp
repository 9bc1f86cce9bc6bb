#include "screens_probe.h"

#include <QHash>

#include <functional>

#include "chat/gif_file_manager.h"
#include "chat/local_gif_service.h"
#include "chat/watch_party_chat_message.h"
#include "platform/media_authorization.h"
#include "platform/notification_center.h"
#include "recording_client.h"
#include "session/kt_watch_party_view_model.h"

namespace wp::test {

namespace {
const QString kAnalyticsEvent = QStringLiteral("kt_wp_party_analytics_event");

CVChatMessage chatRecord(const QVariantMap &m)
{
    CVChatMessage record;
    record.id = m.value(QStringLiteral("id")).toString();
    record.creatorId = m.value(QStringLiteral("creatorId")).toString();
    const QString kind = m.value(QStringLiteral("kind"), QStringLiteral("text")).toString();
    const QString name = m.value(QStringLiteral("name")).toString();
    if (kind == QLatin1String("system")) {
        record.isSystemMessage = true;
        const QList<CVChatUser> users{CVChatUser{record.creatorId, name}};
        if (m.value(QStringLiteral("left")).toBool())
            record.removedUsers = users;
        else
            record.addedUsers = users;
        return record;
    }
    record.ownerFullName = name;
    record.messageText = m.value(QStringLiteral("text")).toString();
    if (kind == QLatin1String("gif")) {
        record.isAttachmentMessage = true;
        if (m.contains(QStringLiteral("fileID")))
            record.attachments = QList<CVChatMessageAttachment>{
                {m.value(QStringLiteral("fileID")).toString(), {}, {}, m.value(QStringLiteral("url")).toString()}};
    }
    return record;
}

QList<TenorGIF> gifsWithIds(const QStringList &ids, const QString &previewBaseUrl)
{
    QList<TenorGIF> gifs;
    for (const QString &id : ids) {
        TenorGIF gif;
        gif.id = id;
        if (!previewBaseUrl.isEmpty())
            gif.nanoGifURLString = previewBaseUrl + id;
        gif.tinyGifURLString = QStringLiteral("https://gifs.invalid/%1-tiny.gif").arg(id);
        gifs << gif;
    }
    return gifs;
}

class FixedAuthorization : public MediaAuthorizationProvider
{
public:
    explicit FixedAuthorization(bool granted) : m_granted(granted) {}
    PlatformAuthorizationStatus status(CaptureMediaType) override
    {
        return m_granted ? PlatformAuthorizationStatus::authorized : PlatformAuthorizationStatus::denied;
    }
    void requestAccess(CaptureMediaType, std::function<void(bool)> granted) override { granted(m_granted); }

private:
    bool m_granted;
};
} // namespace

ScreensProbe::ScreensProbe(QObject *parent)
    : QObject(parent),
      m_analytics(std::make_unique<NotificationRecorder>(QStringList{kAnalyticsEvent})),
      m_log(std::make_unique<LogRecorder>())
{
}

ScreensProbe::~ScreensProbe()
{
    MediaAuthorizationProvider::setCurrent(nullptr);
}

QStringList ScreensProbe::analyticsEventNames() const
{
    QStringList names;
    for (const Notification &n : m_analytics->all())
        names << n.userInfo.toMap().value(QStringLiteral("eventName")).toString();
    return names;
}

void ScreensProbe::clear()
{
    m_analytics->clear();
    m_log = std::make_unique<LogRecorder>();
}

QStringList ScreensProbe::logLines() const
{
    return m_log->lines();
}

void ScreensProbe::setTermsConditionURL(KTWatchPartyViewModel *viewModel, const QString &url)
{
    viewModel->setTermsConditionURL(url.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(url)));
}

void ScreensProbe::assign(KTWatchPartyViewModel *viewModel, const QString &property, const QVariant &value)
{
    using Setter = std::function<void(KTWatchPartyViewModel &, const QVariant &)>;
    static const QHash<QString, Setter> setters{
        {QStringLiteral("currentScreen"), [](auto &vm, const QVariant &v) { vm.setCurrentScreen(PartyCurrentScreen(v.toInt())); }},
        {QStringLiteral("currentOverlayScreen"), [](auto &vm, const QVariant &v) { vm.setCurrentOverlayScreen(OverlayScreen(v.toInt())); }},
        {QStringLiteral("joiningCase"), [](auto &vm, const QVariant &v) { vm.setJoiningCase(PartyJoinCase(v.toInt())); }},
        {QStringLiteral("partyJoinError"), [](auto &vm, const QVariant &v) { vm.setPartyJoinError(PartyJoinError(v.toInt())); }},
        {QStringLiteral("currentUserName"), [](auto &vm, const QVariant &v) { vm.setCurrentUserName(v.toString()); }},
        {QStringLiteral("isErrorInCurrentUserName"), [](auto &vm, const QVariant &v) { vm.setIsErrorInCurrentUserName(v.toBool()); }},
        {QStringLiteral("nameInputErrorMessage"), [](auto &vm, const QVariant &v) { vm.setNameInputErrorMessage(v.toString()); }},
        {QStringLiteral("isConnectedToNetwork"), [](auto &vm, const QVariant &v) { vm.setIsConnectedToNetwork(v.toBool()); }},
        {QStringLiteral("keyboardHeight"), [](auto &vm, const QVariant &v) { vm.setKeyboardHeight(v.toDouble()); }},
        {QStringLiteral("meetingID"), [](auto &vm, const QVariant &v) { vm.setMeetingID(v.toString()); }},
        {QStringLiteral("mixpanelEventsEnabled"), [](auto &vm, const QVariant &v) { vm.setMixpanelEventsEnabled(v.toBool()); }},
        {QStringLiteral("partyOwnerName"), [](auto &vm, const QVariant &v) { vm.setPartyOwnerName(v.toString()); }},
        {QStringLiteral("isUserSpeakingOnMute"), [](auto &vm, const QVariant &v) { vm.setIsUserSpeakingOnMute(v.toBool()); }},
        {QStringLiteral("unreadMessageCount"), [](auto &vm, const QVariant &v) { vm.setUnreadMessageCount(v.toInt()); }},
        {QStringLiteral("reactionsCount"), [](auto &vm, const QVariant &v) { vm.setReactionsCount(v.toInt()); }},
        {QStringLiteral("isGifEnabled"), [](auto &vm, const QVariant &v) { vm.setIsGifEnabled(v.toBool()); }},
        {QStringLiteral("isSearchingGIFs"), [](auto &vm, const QVariant &v) { vm.setIsSearchingGIFs(v.toBool()); }},
        {QStringLiteral("gifSearchError"), [](auto &vm, const QVariant &v) { vm.chat()->setGifSearchError(v.toString()); }},
        {QStringLiteral("currentUserGuestIDS"), [](auto &vm, const QVariant &v) { vm.setCurrentUserGuestIDS(v.toStringList()); }},
    };
    const auto setter = setters.constFind(property);
    if (!viewModel || setter == setters.constEnd())
        qFatal("ScreensProbe cannot assign %s", qPrintable(property));
    (*setter)(*viewModel, value);
}

QStringList ScreensProbe::clientCalls(KTWatchPartyViewModel *viewModel) const
{
    auto *client = viewModel ? qobject_cast<RecordingClient *>(viewModel->corvaneClient()) : nullptr;
    return client ? client->calls : QStringList();
}

void ScreensProbe::setTexts(KTWatchPartyViewModel *viewModel, const QVariantMap &overrides)
{
    viewModel->setSdkUIStrings(PartyStrings(overrides));
}

void ScreensProbe::post(const QString &name, const QVariant &userInfo)
{
    NotificationCenter::defaultCenter().post(name, nullptr, userInfo);
}

void ScreensProbe::postMediaVolume(double level)
{
    post(QStringLiteral("kt_wp_party_change_media_player_volume"),
         QVariantMap{{QStringLiteral("newLevel"), QVariant::fromValue(float(level))}});
}

void ScreensProbe::setMediaAccess(bool granted)
{
    MediaAuthorizationProvider::setCurrent(std::make_shared<FixedAuthorization>(granted));
}

CVMeeting ScreensProbe::meeting() const
{
    return meetingWith(m_party);
}

CVMeetingUserRef ScreensProbe::person(const QVariantMap &person)
{
    const QString id = person.value(QStringLiteral("id")).toString();
    auto user = CVMeetingUserRef::create(id, person.value(QStringLiteral("name")).toString(), QStringLiteral("g-") + id);
    user->setAudioMuted(person.value(QStringLiteral("audioMuted")).toBool());
    user->setVideoMuted(person.value(QStringLiteral("videoMuted")).toBool());
    // Every participant has a stream; a muted camera must not show its last picture.
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    auto &camera = m_cameras.emplace_back(std::make_unique<VideoFrameSource>());
    camera->swapFrame(frame);
    user->setStreamView(camera.get());
    return user;
}

CVMeetingUserRef ScreensProbe::participant(const QString &id) const
{
    for (const auto &user : m_party) {
        if (user->id() == id)
            return user;
    }
    qFatal("ScreensProbe: nobody called %s in the party", qPrintable(id));
}

void ScreensProbe::joinParty(KTWatchPartyViewModel *viewModel, const QVariantList &people)
{
    m_party.clear();
    for (const QVariant &entry : people)
        m_party.append(person(entry.toMap()));
    emit viewModel->corvaneClient()->didLocalUserJoinedMeeting(meeting(), m_party.value(0));
}

void ScreensProbe::remoteJoins(KTWatchPartyViewModel *viewModel, const QVariantMap &entry)
{
    m_party.append(person(entry));
    emit viewModel->corvaneClient()->didRemoteUserJoinedMeeting(meeting(), m_party.last());
}

void ScreensProbe::remoteLeaves(KTWatchPartyViewModel *viewModel, const QString &id)
{
    const CVMeetingUserRef user = participant(id);
    m_party.removeOne(user);
    emit viewModel->corvaneClient()->didRemoteUserLeftMeeting(meeting(), user, CVUserLeftReason::leaveMeeting);
}

void ScreensProbe::setMuted(KTWatchPartyViewModel *viewModel, const QString &id, const QString &track, bool muted)
{
    const CVMeetingUserRef user = participant(id);
    const bool isLocal = user == m_party.value(0);
    if (track == QLatin1String("audio")) {
        user->setAudioMuted(muted);
        isLocal ? viewModel->corvaneClient()->didLocalUserMicStatusUpdated(meeting(), muted)
                : viewModel->corvaneClient()->didRemoteUserMicStatusUpdated(meeting(), user, muted);
    } else {
        user->setVideoMuted(muted);
        isLocal ? viewModel->corvaneClient()->didLocalUserVideoStatusUpdated(meeting(), muted)
                : viewModel->corvaneClient()->didRemoteUserVideoStatusUpdated(meeting(), user, muted);
    }
}

void ScreensProbe::setLoudest(KTWatchPartyViewModel *viewModel, const QString &id)
{
    for (const auto &user : std::as_const(m_party))
        user->setLoudest(user->id() == id);
    emit viewModel->corvaneClient()->didLoudestSpeakerUpdated(meeting(), participant(id));
}

void ScreensProbe::localLeaves(KTWatchPartyViewModel *viewModel)
{
    emit viewModel->corvaneClient()->didLocalUserLeftMeeting(meeting(), CVUserLeftReason::leaveMeeting);
}

void ScreensProbe::receiveReaction(KTWatchPartyViewModel *viewModel, const QString &id, const QString &type)
{
    emit viewModel->corvaneClient()->didRecieveReaction(meeting(), participant(id), type);
}

void ScreensProbe::setChatMessages(KTWatchPartyViewModel *viewModel, const QVariantList &messages)
{
    QList<WatchPartyChatMessage> entries;
    for (const QVariant &m : messages) {
        entries << chatEntry(chatRecord(m.toMap()), viewModel->currentUserGuestIDS());
    }
    viewModel->setChatMessages(entries);
}

void ScreensProbe::receiveChatMessage(KTWatchPartyViewModel *viewModel, const QVariantMap &message)
{
    emit viewModel->corvaneClient()->didRecieveNewChatMessage(chatRecord(message));
}

void ScreensProbe::setTenorGIFs(KTWatchPartyViewModel *viewModel, const QStringList &ids, const QString &previewBaseUrl)
{
    const QList<TenorGIF> gifs = gifsWithIds(ids, previewBaseUrl);
    viewModel->setTenorGIFs(gifs);
    viewModel->setTenorGifsBackup(gifs);
}

void ScreensProbe::setCurrentSearchedGifs(KTWatchPartyViewModel *viewModel, const QStringList &ids,
                                          const QString &previewBaseUrl)
{
    viewModel->setCurrentSearchedGifs(gifsWithIds(ids, previewBaseUrl));
}

QStringList ScreensProbe::tenorGIFIds(KTWatchPartyViewModel *viewModel) const
{
    QStringList ids;
    for (const TenorGIF &gif : viewModel->tenorGIFs())
        ids << gif.id;
    return ids;
}

QString ScreensProbe::selectedGIFId(KTWatchPartyViewModel *viewModel) const
{
    return viewModel->currentlySelectedGIF() ? viewModel->currentlySelectedGIF()->id : QString();
}

QStringList ScreensProbe::sentChatTexts(KTWatchPartyViewModel *viewModel) const
{
    auto *client = viewModel ? qobject_cast<RecordingClient *>(viewModel->corvaneClient()) : nullptr;
    return client ? client->sentTexts : QStringList();
}

QVariantList ScreensProbe::sentGifMessages(KTWatchPartyViewModel *viewModel) const
{
    QVariantList sent;
    if (auto *client = viewModel ? qobject_cast<RecordingClient *>(viewModel->corvaneClient()) : nullptr) {
        for (const QStringList &fields : client->sentAttachments)
            sent << QVariant(QStringList{fields.value(0), fields.value(1)});
    }
    return sent;
}

bool ScreensProbe::cacheGif(const QString &fileID, int side, int frames)
{
    const QSize size(side, side);
    QList<QByteArray> pictures;
    for (int f = 0; f < frames; ++f) {
        QByteArray pixels(side * side, char(0));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                pixels[y * side + x] = char(((x + y + f * 4) / 8) % 2);
        pictures << pixels;
    }
    const QByteArray gif = encodeAnimatedGif(size, {qRgb(217, 0, 141), qRgb(20, 20, 20)}, pictures, 10);
    return !gif.isEmpty() && FileManager::writeData(fileID, kGifStorageFolder, gif).has_value();
}

} // namespace wp::test
