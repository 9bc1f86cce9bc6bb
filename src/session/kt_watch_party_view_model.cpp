#include "kt_watch_party_view_model.h"

namespace wp {

KTWatchPartyViewModel::KTWatchPartyViewModel(QObject *parent)
    : QObject(parent),
      m_roster(new PartyRoster([this] { return corvaneClient(); }, this)),
      m_chat(new PartyChat([this] { return corvaneClient(); }, this)),
      m_media(new MediaControls([this] { return corvaneClient(); }, this)),
      m_session(new PartySession(m_roster, m_chat, m_media, this))
{
    for (ObservableObject *concern : std::initializer_list<ObservableObject *>{m_roster, m_chat, m_media, m_session})
        connect(concern, &ObservableObject::objectWillChange, this, &KTWatchPartyViewModel::objectWillChange);
    // Start-up assigns properties: the announcement above must already pass them on.
    m_session->start();
}

KTWatchPartyViewModel::~KTWatchPartyViewModel() = default;

} // namespace wp
