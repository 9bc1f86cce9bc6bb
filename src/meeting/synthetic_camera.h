#pragma once

#include <QColor>
#include <QSize>
#include <QString>

#include <memory>

namespace wp {

class VideoFrameSource;
struct CameraFeed;

/// A camera for the in-process meeting: films a moving pattern in a colour of the person's own,
/// with their name on it, so that every tile of a simulated party shows a live picture. All cameras
/// are drawn on one shared worker thread; a camera runs from construction to destruction, and no
/// frame reaches its source once the destructor has returned.
class SyntheticCamera
{
public:
    /// The size of every frame, in pixels.
    static constexpr QSize kFrameSize{240, 180};
    /// How many frames a camera draws each second.
    static constexpr int kFramesPerSecond = 20;

    /// Starts filming at once (on the worker thread); call from the thread the source should live on.
    explicit SyntheticCamera(const QString &name);
    ~SyntheticCamera();
    SyntheticCamera(const SyntheticCamera &) = delete;
    SyntheticCamera &operator=(const SyntheticCamera &) = delete;

    /// Receives the frames; lives exactly as long as the camera.
    VideoFrameSource *source() const { return m_source.get(); }

    /// The colour that tints this name's picture: the same for the same name in every process.
    static QColor colorFor(const QString &name);

private:
    std::unique_ptr<VideoFrameSource> m_source;
    std::shared_ptr<CameraFeed> m_feed;
};

} // namespace wp
