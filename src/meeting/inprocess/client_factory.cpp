// The boundary declares the factory; its default, the in-process meeting, is defined here so that
// the boundary itself names no client.
#include "meeting/cv_client.h"

#include "simulated_meeting.h"

#include <mutex>

namespace wp {
namespace {
std::mutex factoryMutex;
CVClient::Factory &factorySlot()
{
    static CVClient::Factory factory;
    return factory;
}
} // namespace

std::unique_ptr<CVClient> CVClient::create()
{
    Factory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = factorySlot();
    }
    if (factory)
        return factory();
    return std::make_unique<SimulatedMeetingClient>();
}

void CVClient::setFactory(Factory factory)
{
    std::lock_guard lock(factoryMutex);
    factorySlot() = std::move(factory);
}

} // namespace wp
