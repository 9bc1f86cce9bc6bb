#include "screens_probe.h"

#include <QHash>

#include <functional>

#include "platform/media_authorization.h"
#include "platform/notification_center.h"
#include "recording_client.h"
#include "session/kt_watch_party_view_model.h"

namespace wp::test {

namespace {
const QString kAnalyticsEvent = QStringLiteral("kt_wp_party_analytics_event");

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
    viewModel->didLocalUserJoinedMeeting(meeting(), m_party.value(0));
}

void ScreensProbe::remoteJoins(KTWatchPartyViewModel *viewModel, const QVariantMap &entry)
{
    m_party.append(person(entry));
    viewModel->didRemoteUserJoinedMeeting(meeting(), m_party.last());
}

void ScreensProbe::remoteLeaves(KTWatchPartyViewModel *viewModel, const QString &id)
{
    const CVMeetingUserRef user = participant(id);
    m_party.removeOne(user);
    viewModel->didRemoteUserLeftMeeting(meeting(), user, CVUserLeftReason::leaveMeeting);
}

void ScreensProbe::setMuted(KTWatchPartyViewModel *viewModel, const QString &id, const QString &track, bool muted)
{
    const CVMeetingUserRef user = participant(id);
    const bool isLocal = user == m_party.value(0);
    if (track == QLatin1String("audio")) {
        user->setAudioMuted(muted);
        isLocal ? viewModel->didLocalUserMicStatusUpdated(meeting(), muted)
                : viewModel->didRemoteUserMicStatusUpdated(meeting(), user, muted);
    } else {
        user->setVideoMuted(muted);
        isLocal ? viewModel->didLocalUserVideoStatusUpdated(meeting(), muted)
                : viewModel->didRemoteUserVideoStatusUpdated(meeting(), user, muted);
    }
}

void ScreensProbe::setLoudest(KTWatchPartyViewModel *viewModel, const QString &id)
{
    for (const auto &user : std::as_const(m_party))
        user->setLoudest(user->id() == id);
    viewModel->didLoudestSpeakerUpdated(meeting(), participant(id));
}

void ScreensProbe::localLeaves(KTWatchPartyViewModel *viewModel)
{
    viewModel->didLocalUserLeftMeeting(meeting(), CVUserLeftReason::leaveMeeting);
}

void ScreensProbe::receiveReaction(KTWatchPartyViewModel *viewModel, const QString &id, const QString &type)
{
    viewModel->didRecieveReaction(meeting(), participant(id), type);
}

} // namespace wp::test
