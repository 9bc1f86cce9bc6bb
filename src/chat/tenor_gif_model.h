#pragma once

#include "chat/tenor_gif.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

namespace wp {

class KTWatchPartyViewModel;

Q_MOC_INCLUDE("session/kt_watch_party_view_model.h")

/// One of the view model's GIF lists for the picker and search grids: one row per GIF.
///
/// Roles:
///   gifId       text  the GIF's id (also its picker cache identifier)
///   nanoGifUrl  text  address of the small preview, empty when there is none
///   tinyGifUrl  text  address of the chat rendition, empty when there is none
///   isSelected  bool  the GIF is the one chosen for the next message
class TenorGifModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(wp::KTWatchPartyViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(Source source READ source WRITE setSource NOTIFY sourceChanged)

public:
    enum class Source { tenorGIFs, currentSearchedGifs };
    Q_ENUM(Source)

    enum Role { GifIdRole = Qt::UserRole + 1, NanoGifUrlRole, TinyGifUrlRole, IsSelectedRole };
    Q_ENUM(Role)

    explicit TenorGifModel(QObject *parent = nullptr);

    KTWatchPartyViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(KTWatchPartyViewModel *viewModel);
    Source source() const { return m_source; }
    void setSource(Source source);

    /// Chooses the GIF of `row` for the next message (see KTWatchPartyViewModel::setCurrentSelectedGIF).
    Q_INVOKABLE void select(int row, bool rearrangePosition);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void viewModelChanged();
    void sourceChanged();

private:
    void reload();
    void refreshSelection();

    QPointer<KTWatchPartyViewModel> m_viewModel;
    Source m_source = Source::tenorGIFs;
    QList<TenorGIF> m_gifs;
    QString m_selectedId;
};

} // namespace wp
