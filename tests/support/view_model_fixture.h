#pragma once

#include "recording_client.h"
#include "session/kt_watch_party_view_model.h"

#include <memory>

namespace wp::test {

/// Each test as on a fresh installation: test-mode folders, no persisted settings, and meeting clients
/// that only record what they are asked (tests answer in their place).
class ViewModelFixture
{
public:
    static void initTestCase();
    void init();
    void cleanup();

    /// A view model of its own; its start-up client is `client()` until it joins.
    std::unique_ptr<KTWatchPartyViewModel> makeViewModel() const;
    /// The meeting client built last.
    RecordingClient *client() const { return RecordingClient::latest(); }

private:
    std::shared_ptr<void> m_factory;
};

} // namespace wp::test
