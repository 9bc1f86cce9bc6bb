#pragma once

#include "media/participant_model.h"
#include "media/video_grid.h"
#include "meeting/cv_client.h"
#include "platform/observable_object.h"

#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>

namespace wp {

/// Who is in the party and how they are doing: the participants (stored in a ParticipantModel), the
/// local user, the loudest speaker, the speaking-on-mute hint and the network flag. It follows the
/// meeting's roster events and subscribes to every remote participant's audio and video.
class PartyRoster : public ObservableObject
{
    Q_OBJECT
    /// Everybody in the party, the local user included, as a list model in the meeting client's order.
    Q_PROPERTY(wp::ParticipantModel *participants READ participants CONSTANT)
    /// The local participant; an empty placeholder before the first join.
    Q_PROPERTY(wp::CVMeetingUser *localUser READ localUserObject NOTIFY localUserChanged)
    /// The id of the loudest speaker as the meeting marks it; empty for nobody.
    Q_PROPERTY(QString loudestUserUid READ loudestUserUid NOTIFY loudestUserUidChanged)
    /// The user seems to speak with the microphone off: the hint shows.
    Q_PROPERTY(bool isUserSpeakingOnMute READ isUserSpeakingOnMute NOTIFY isUserSpeakingOnMuteChanged)
    /// The meeting's connection is up (followed only while showNoInternetView() is on).
    Q_PROPERTY(bool isConnectedToNetwork READ isConnectedToNetwork NOTIFY isConnectedToNetworkChanged)
    /// Where the live screen draws each participant's tile (by row of `participants`) and the grid's height.
    /// It changes with the number of participants and the screen size, not with a mute or a name.
    Q_PROPERTY(wp::VideoGridLayout videoGrid READ videoGrid NOTIFY videoGridChanged)

public:
    /// An empty roster without a meeting client until listenTo() gives it one.
    explicit PartyRoster(QObject *parent = nullptr);

    /// The participants' list model; owned by the roster.
    ParticipantModel *participants() const { return m_participants; }

    // Observable.
    /// The local participant; an empty placeholder before the first join.
    const CVMeetingUserRef &localUser() const { return m_localUser; }
    /// The same for QML (the localUser property); the roster keeps it alive.
    CVMeetingUser *localUserObject() const { return m_localUser.data(); }
    /// Everybody in the party, the local user included, in the meeting client's order (the rows of
    /// participants()).
    const QList<CVMeetingUserRef> &allUsers() const { return m_participants->participants(); }
    /// The values of the observable properties of the same name (see above).
    ///@{
    const QString &loudestUserUid() const { return m_loudestUserUid; }
    bool isUserSpeakingOnMute() const { return m_isUserSpeakingOnMute; }
    bool isConnectedToNetwork() const { return m_isConnectedToNetwork; }
    ///@}
    /// Replaces the local participant (the participants' isLocal role follows).
    /// objectWillChange() before the store, localUserChanged() after it.
    void setLocalUser(const CVMeetingUserRef &value);
    /// Takes the meeting's list of participants: the model turns it into row insertions, removals and
    /// changes. objectWillChange() before the store, allUsersChanged() after it.
    void setAllUsers(const QList<CVMeetingUserRef> &value);
    /// Store a new value of the property of the same name: objectWillChange() before the store, the
    /// property's changed signal after it, also for an equal value.
    ///@{
    void setLoudestUserUid(const QString &value) { assignObservable(m_loudestUserUid, value, &PartyRoster::loudestUserUidChanged); }
    void setIsUserSpeakingOnMute(bool value) { assignObservable(m_isUserSpeakingOnMute, value, &PartyRoster::isUserSpeakingOnMuteChanged); }
    void setIsConnectedToNetwork(bool value) { assignObservable(m_isConnectedToNetwork, value, &PartyRoster::isConnectedToNetworkChanged); }
    ///@}

    // Plain: configuration switches.
    /// Configuration switch: a lost connection is shown (default on).
    bool showNoInternetView() const { return m_showNoInternetView; }
    /// Configuration switch: speaking with the microphone off raises a hint (default on).
    bool showSpeakingOnMuteView() const { return m_showSpeakingOnMuteView; }
    /// Reserved: the module never sets it (false).
    bool showActiveSpeaker() const { return m_showActiveSpeaker; }
    /// Store a new value of the plain property of the same name and emit its changed signal (never
    /// objectWillChange()), also for an equal value.
    ///@{
    void setShowNoInternetView(bool value) { assignPlain(m_showNoInternetView, value, &PartyRoster::showNoInternetViewChanged); }
    void setShowSpeakingOnMuteView(bool value) { assignPlain(m_showSpeakingOnMuteView, value, &PartyRoster::showSpeakingOnMuteViewChanged); }
    void setShowActiveSpeaker(bool value) { assignPlain(m_showActiveSpeaker, value, &PartyRoster::showActiveSpeakerChanged); }
    ///@}

    /// The screen the grid is laid out for (the root view's size).
    void setScreenSize(const QSizeF &size);
    /// The live screen's tiles for the participants and the screen size (the videoGrid property).
    VideoGridLayout videoGrid() const;
    /// The name under a tile: "You" for the local user, else the first word of the display name.
    Q_INVOKABLE QString tileNameLabel(const QString &displayName, bool isLocal) const;

    /// The close button of the speaking-on-mute banner.
    Q_INVOKABLE void closeSpeakingOnMuteHint() { setIsUserSpeakingOnMute(false); }

    /// Subscribes through `client` from now on and follows its roster events: participants arriving, leaving and changing, the loudest speaker,
    /// the microphone level, the network, and the local participant after a status change of its own.
    void listenTo(CVClient *client);

    // Meeting events.
    /// A remote participant arrived: the meeting's list is taken and the newcomer's audio and video are
    /// subscribed to.
    void didRemoteUserJoinedMeeting(const CVMeeting &meeting, const CVMeetingUserRef &user);
    /// A remote participant left, or one's microphone, camera or data changed: the meeting's list is taken.
    ///@{
    void didRemoteUserLeftMeeting(const CVMeeting &meeting);
    void didParticipantStatusUpdated(const CVMeeting &meeting);
    ///@}
    /// The meeting marked another loudest speaker: loudestUserUid and the list follow; the same speaker
    /// again changes nothing.
    void didLoudestSpeakerUpdated(const CVMeeting &meeting);
    /// A level sample of the local microphone: speech while it is muted raises the speaking-on-mute hint
    /// (while showSpeakingOnMuteView() is on).
    void didLocalSpeakerVolumeChanges(const CVMeeting &meeting, int volume);
    /// The meeting's connection went down or came back: isConnectedToNetwork follows while
    /// showNoInternetView() is on.
    void didNetworkConnectedStateUpdated(bool connected);
    /// The local microphone's new state: unmuting ends the speaking-on-mute hint.
    void localMicrophoneChanged(bool muted);
    /// The local participant's microphone or camera changed: the participant and the list as the meeting
    /// has them now.
    void didLocalUserStatusUpdated(const CVMeeting &meeting, const QString &what);

signals:
    /// Emitted after the property of the same name is assigned, also to an equal value.
    ///@{
    void localUserChanged();
    void allUsersChanged();
    void loudestUserUidChanged();
    void isUserSpeakingOnMuteChanged();
    void isConnectedToNetworkChanged();
    void showNoInternetViewChanged();
    void showSpeakingOnMuteViewChanged();
    void showActiveSpeakerChanged();
    ///@}
    /// The participants or the screen size changed, so the tiles move.
    void videoGridChanged();

private:
    QPointer<CVClient> m_client;
    ParticipantModel *m_participants;
    CVMeetingUserRef m_localUser{CVMeetingUserRef::create()};
    QString m_loudestUserUid;
    bool m_isUserSpeakingOnMute = false;
    bool m_isConnectedToNetwork = true;
    bool m_showNoInternetView = true;
    bool m_showSpeakingOnMuteView = true;
    bool m_showActiveSpeaker = false;
    QSizeF m_screenSize;
};

} // namespace wp
