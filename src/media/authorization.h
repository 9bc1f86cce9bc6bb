#pragma once

#include "platform/media_authorization.h"

#include <QObject>

#include <functional>

namespace wp {

/// Camera and microphone access as the party needs it: one query per kind of capture device.
class CaptureDevice
{
    Q_GADGET

public:
    /// Outcome of one authorisation query.
    enum class AuthorizationStatus {
        justDenied,        ///< asked now, refused
        alreadyDenied,     ///< refused earlier; no prompt
        restricted,        ///< blocked by device policy; no prompt
        justAuthorized,    ///< asked now, allowed
        alreadyAuthorized, ///< allowed earlier; no prompt
        unknown,           ///< a platform status this module does not know
    };
    Q_ENUM(AuthorizationStatus)

    using AuthorizationCompletion = std::function<void(AuthorizationStatus)>;

    /// Known answers arrive synchronously, before the call returns; a prompt's answer arrives
    /// later on the main thread. The prompt is shown even without a completion.
    static void authorizeVideo(AuthorizationCompletion completion = {});
    static void authorizeAudio(AuthorizationCompletion completion = {});

private:
    static void authorize(CaptureMediaType mediaType, AuthorizationCompletion completion);
};

using AuthorizationStatus = CaptureDevice::AuthorizationStatus;

} // namespace wp
