// The configuration notification's user info, through the view model's real handler.
#include "fuzz_support.h"
#include "platform/notification_center.h"
#include "session/kt_watch_party_view_model.h"

#include <QJsonDocument>

using namespace wp;

// Posts a notification whose user info is decoded from the input, then checks the terms link the
// view model holds. One view model is created on the first call and serves all later ones, so its
// state carries over between inputs. The first byte picks the container type and the rest is the
// JSON.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    static KTWatchPartyViewModel *viewModel = [] {
        auto *vm = new KTWatchPartyViewModel;
        fuzz::processEvents(); // the meeting's own announcement comes first
        return vm;
    }();
    if (size < 1)
        return 0;
    const QByteArray json(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QVariant userInfo = QJsonDocument::fromJson(json).toVariant();
    // An odd first byte turns a JSON object into a hash, so both container types reach the
    // handler. Other JSON values, and the invalid variant from unparsable text, are posted
    // unchanged.
    if ((data[0] & 1) && userInfo.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = userInfo.toMap();
        QVariantHash hash;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            hash.insert(it.key(), it.value());
        userInfo = hash;
    }
    NotificationCenter::defaultCenter().post(QStringLiteral("cv_client_get_config_notification"), nullptr, userInfo);
    // Lets queued work run before the link is read.
    fuzz::processEvents();

    if (const auto &terms = viewModel->termsConditionURL()) {
        const QString scheme = terms->scheme().toLower();
        fuzz::check(scheme == QLatin1String("http") || scheme == QLatin1String("https"), "terms link is a web address");
        fuzz::check(!terms->host().isEmpty(), "terms link has a host");
    }
    return 0;
}
