#include "kt_watch_party_view_model.h"

#include "platform/font_database.h"

namespace wp {

KTWatchPartyViewModel::KTWatchPartyViewModel(QObject *parent)
    : QObject(parent),
      m_roster(new PartyRoster([this] { return corvaneClient(); }, this)),
      m_chat(new PartyChat([this] { return corvaneClient(); }, this)),
      m_media(new MediaControls([this] { return corvaneClient(); }, this)),
      m_playback(new PlaybackSync([this] { return corvaneClient(); },
                                  [this] {
                                      const PartyJoinCase joining = m_session->joiningCase();
                                      return PartyOwner{joining == PartyJoinCase::startParty
                                                        || joining == PartyJoinCase::rejoinSelfParty};
                                  },
                                  this)),
      m_session(new PartySession(m_roster, m_chat, m_media, m_playback, this))
{
    // The screens' first texts need the system's font list: it is read meanwhile, on another thread.
    prepareFontDatabase();
    for (ObservableObject *concern :
         std::initializer_list<ObservableObject *>{m_roster, m_chat, m_media, m_playback, m_session})
        connect(concern, &ObservableObject::objectWillChange, this, &KTWatchPartyViewModel::objectWillChange);
    // Start-up assigns properties: the announcement above must already pass them on.
    m_session->start();
}

KTWatchPartyViewModel::~KTWatchPartyViewModel() = default;

} // namespace wp
