#include "authorization.h"

#include "platform/main_thread.h"

namespace wp {

void CaptureDevice::authorizeVideo(AuthorizationCompletion completion)
{
    authorize(CaptureMediaType::video, std::move(completion));
}

void CaptureDevice::authorizeAudio(AuthorizationCompletion completion)
{
    authorize(CaptureMediaType::audio, std::move(completion));
}

void CaptureDevice::authorize(CaptureMediaType mediaType, AuthorizationCompletion completion)
{
    auto &provider = MediaAuthorizationProvider::current();
    auto answer = [&completion](AuthorizationStatus status) {
        if (completion)
            completion(status);
    };
    switch (provider.status(mediaType)) {
    case PlatformAuthorizationStatus::notDetermined:
        // The platform may answer on any thread; the answer is always handed over on the main thread.
        provider.requestAccess(mediaType, [completion = std::move(completion)](bool granted) {
            dispatchToMain(nullptr, [completion, granted] {
                if (completion)
                    completion(granted ? AuthorizationStatus::justAuthorized : AuthorizationStatus::justDenied);
            });
        });
        return;
    case PlatformAuthorizationStatus::restricted:
        answer(AuthorizationStatus::restricted);
        return;
    case PlatformAuthorizationStatus::denied:
        answer(AuthorizationStatus::alreadyDenied);
        return;
    case PlatformAuthorizationStatus::authorized:
        answer(AuthorizationStatus::alreadyAuthorized);
        return;
    case PlatformAuthorizationStatus::other:
        break;
    }
    answer(AuthorizationStatus::unknown);
}

} // namespace wp
