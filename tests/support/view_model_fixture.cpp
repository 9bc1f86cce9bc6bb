/*
 * Clears settings and installs the recording client factory before each test, then releases the
 * factory afterwards.
 */
#include "view_model_fixture.h"

#include "test_support.h"

#include <QStandardPaths>

namespace wp::test {

void ViewModelFixture::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void ViewModelFixture::init()
{
    clearPersistedSettings();
    // Must come before makeViewModel(), so that the view model's start-up client is a recording
    // one.
    m_factory = RecordingClient::install();
}

void ViewModelFixture::cleanup()
{
    m_factory.reset();
}

std::unique_ptr<KTWatchPartyViewModel> ViewModelFixture::makeViewModel() const
{
    return std::make_unique<KTWatchPartyViewModel>();
}

} // namespace wp::test
