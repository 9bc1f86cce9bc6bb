#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace wp {
class KTWatchPartyViewModel;
class LocalGifService;
class LocalPartyService;
class LocalReactionService;
}

/// The demo's host application: it answers the module's requests the way a streaming app would
/// (a token from its signer, an invitation shown to the user as a link to copy, the player's volume, a
/// login prompt, analytics delivery, the terms page), opens invitations pasted or given on its command
/// line, and shows each answer in its own panel.
class DemoHost : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The demo builds its host in C++.")
    Q_PROPERTY(double playerVolume READ playerVolume NOTIFY playerVolumeChanged)
    Q_PROPERTY(int tokensIssued READ tokensIssued NOTIFY tokensIssuedChanged)
    Q_PROPERTY(QString invitationRoom READ invitationRoom NOTIFY invitationChanged)
    Q_PROPERTY(QString invitationPin READ invitationPin NOTIFY invitationChanged)
    Q_PROPERTY(QString invitationFrom READ invitationFrom NOTIFY invitationChanged)
    /// The invitation shared last, as a link another machine's demo opens (see DemoInvitation).
    Q_PROPERTY(QString invitationLink READ invitationLink NOTIFY invitationChanged)
    /// What became of the last copy or opened invitation, for the invitation panel; empty at first.
    Q_PROPERTY(QString invitationNote READ invitationNote NOTIFY invitationNoteChanged)
    Q_PROPERTY(bool loginRequested READ loginRequested NOTIFY loginRequestedChanged)
    Q_PROPERTY(QString termsLink READ termsLink NOTIFY termsLinkChanged)
    Q_PROPERTY(QStringList recentEvents READ recentEvents NOTIFY recentEventsChanged)
    Q_PROPERTY(int eventCount READ eventCount NOTIFY recentEventsChanged)
    Q_PROPERTY(QString analyticsPath READ analyticsPath CONSTANT)
    Q_PROPERTY(QString serviceStatus READ serviceStatus NOTIFY serviceStatusChanged)
    /// Who plays the programme's soundtrack: the party's sound output, or the player itself.
    Q_PROPERTY(QString programmeSoundStatus READ programmeSoundStatus NOTIFY programmeSoundStatusChanged)

public:
    /// `userName` is the host's logged-in user; `openLinks` lets the terms link open a browser.
    DemoHost(wp::KTWatchPartyViewModel *viewModel, QString userName, QString analyticsPath, bool openLinks,
             QObject *parent = nullptr);
    ~DemoHost() override;

    /// Starts the local create-party and GIF search services and points the module at them. Idempotent.
    /// With a party server (`usePartyServer`), points the module at the server's service instead.
    bool startService();
    /// Parties across machines: reads the connection file a party server wrote (its create-party service,
    /// its media server, the certificates to trust, the token secret) and makes every meeting client a
    /// networked one. Call before the view model is built. False, with `why`, when the file is unusable.
    static bool readPartyServer(const QString &path, QString *why);
    /// Whether `readPartyServer` succeeded: tokens are then signed for that server.
    static bool usesPartyServer();
    wp::LocalPartyService *service() const { return m_service.get(); }

    /// Milliseconds the host takes to answer a token request (a real host asks its backend).
    void setTokenDelay(int ms) { m_tokenDelayMs = ms; }

    double playerVolume() const { return m_playerVolume; }
    int tokensIssued() const { return m_tokensIssued; }
    QString invitationRoom() const { return m_invitationRoom; }
    /// Address of a GIF the local GIF service draws for `id`; empty before the service runs.
    QString gifAddress(const QString &id) const;
    QString invitationPin() const { return m_invitationPin; }
    QString invitationFrom() const { return m_invitationFrom; }
    QString invitationLink() const { return m_invitationLink; }
    QString invitationNote() const { return m_invitationNote; }
    /// Each invitation shared is also written to `path` as its link, readable by the user only.
    void setInvitationFile(const QString &path) { m_invitationFile = path; }
    /// The module has a party service to make parties at (startService() succeeded).
    bool isServiceReady() const { return m_serviceStatus.startsWith(QLatin1String("https://")); }
    bool loginRequested() const { return m_loginRequested; }
    QString termsLink() const { return m_termsLink; }
    QStringList recentEvents() const { return m_recentEvents; }
    int eventCount() const { return m_eventCount; }
    QString analyticsPath() const { return m_analyticsPath; }
    QString serviceStatus() const { return m_serviceStatus; }
    QString programmeSoundStatus() const;

    // The six answers, wired to the root view's signals.
    Q_INVOKABLE void requestToGetJwtToken();
    Q_INVOKABLE void pressTermsAndConditionLink(const QVariant &url);
    Q_INVOKABLE void requestToShareInvite(const QString &meetingID, const QString &meetingPIN,
                                          const QString &userName);
    Q_INVOKABLE void requiredToChangeMediaPlayerVolume(double level);
    Q_INVOKABLE void requestForUserLogin();
    Q_INVOKABLE void requestToSendAnalyticsEvent(const QVariantMap &event);

    /// Puts the invitation's link on the clipboard.
    Q_INVOKABLE void copyInvitation();
    /// Opens the invitation whose link is `text` (pasted, or given with --join): the home screen then
    /// offers to join its party. False, with a note, for a text that is no invitation or while in a party.
    Q_INVOKABLE bool openInvitation(const QString &text);

    /// The login prompt: the user logs in (the module learns the name) or closes it.
    Q_INVOKABLE void logIn();
    Q_INVOKABLE void dismissLogin();

signals:
    void playerVolumeChanged();
    void tokensIssuedChanged();
    void invitationChanged();
    void loginRequestedChanged();
    void termsLinkChanged();
    void recentEventsChanged();
    void serviceStatusChanged();
    void programmeSoundStatusChanged();
    void invitationNoteChanged();

private:
    void say(const QString &text);
    void setInvitationNote(const QString &note);
    void startGifService();
    /// Serves the reaction animations on this machine and has the meeting announce their address.
    void startReactionService();
    /// The player's soundtrack, at the player's volume, written to the party while it takes it.
    void playProgrammeSound();

    QPointer<wp::KTWatchPartyViewModel> m_viewModel;
    QString m_userName;
    QString m_analyticsPath;
    QFile m_analyticsFile;
    bool m_openLinks;
    QByteArray m_signingSecret;
    std::unique_ptr<wp::LocalPartyService> m_service;
    std::unique_ptr<wp::LocalGifService> m_gifService;
    std::unique_ptr<wp::LocalReactionService> m_reactionService;
    int m_tokenDelayMs = 300;

    double m_playerVolume = 1.0;
    QTimer m_soundtrackTimer;
    QElapsedTimer m_soundtrackClock;
    qint64 m_soundtrackFrame = 0; ///< the next frame of the soundtrack to play
    int m_tokensIssued = 0;
    QString m_invitationRoom;
    QString m_invitationPin;
    QString m_invitationFrom;
    QString m_invitationLink;
    QString m_invitationNote;
    QString m_invitationFile;
    bool m_loginRequested = false;
    QString m_termsLink;
    QStringList m_recentEvents;
    int m_eventCount = 0;
    QString m_serviceStatus;
};
