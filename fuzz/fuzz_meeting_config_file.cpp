// The meeting configuration file named by a parameter or the environment.
#include "fuzz_support.h"
#include "meeting/client_configuration.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace wp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto configuration = meetingConfigurationFromJson(bytes);
    if (!configuration)
        return 0;
    fuzz::check(bytes.size() <= kMaxMeetingConfigBytes, "bounded file");
    // What was read is what is announced: written back and read again, it is the same.
    const QByteArray again = QJsonDocument(QJsonObject::fromVariantMap(*configuration)).toJson(QJsonDocument::Compact);
    const auto reread = meetingConfigurationFromJson(again);
    fuzz::check(reread && QJsonObject::fromVariantMap(*reread) == QJsonObject::fromVariantMap(*configuration),
                "stable configuration");
    return 0;
}
