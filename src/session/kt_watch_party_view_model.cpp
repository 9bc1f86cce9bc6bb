#include "kt_watch_party_view_model.h"

#include "platform/font_database.h"

namespace wp {

KTWatchPartyViewModel::KTWatchPartyViewModel(QObject *parent)
    : QObject(parent),
      m_roster(new PartyRoster(this)),
      m_chat(new PartyChat(this)),
      m_media(new MediaControls(this)),
      m_playback(new PartyPlayback(this)),
      m_hostBridge(new PartyHostBridge(m_media, m_playback, this)),
      m_session(new PartySession(m_roster, m_chat, m_media, m_playback, m_hostBridge, this)),
      m_analytics(new PartyAnalytics(m_session, m_chat, m_media, m_playback, m_hostBridge, this))
{
    // The screens' first texts need the system's font list: it is read meanwhile, on another thread.
    prepareFontDatabase();
    for (ObservableObject *concern :
         std::initializer_list<ObservableObject *>{m_roster, m_chat, m_media, m_playback, m_session})
        connect(concern, &ObservableObject::objectWillChange, this, &KTWatchPartyViewModel::objectWillChange);
    // Each new meeting client reaches every concern once, in this order, before the session's own handlers.
    connect(m_session, &PartySession::meetingClientChanged, m_media, &MediaControls::listenTo);
    connect(m_session, &PartySession::meetingClientChanged, m_roster, &PartyRoster::listenTo);
    connect(m_session, &PartySession::meetingClientChanged, m_chat, &PartyChat::listenTo);
    connect(m_session, &PartySession::meetingClientChanged, m_playback, &PartyPlayback::listenTo);
    connect(m_session, &PartySession::meetingClientChanged, m_analytics, &PartyAnalytics::listenTo);
    // Start-up assigns properties: the announcement above must already pass them on.
    m_session->start();
}

KTWatchPartyViewModel::~KTWatchPartyViewModel() = default;

} // namespace wp
