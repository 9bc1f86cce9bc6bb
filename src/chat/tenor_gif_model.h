#pragma once

#include "chat/tenor_gif.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQmlIntegration/qqmlintegration.h>

namespace wp {

/// One GIF list of the chat (the picker's or the search's): the storage, not a copy. A new page is one
/// reset; bringing a GIF to the front is one move (or one insert); a change of selection is `dataChanged`
/// on the rows concerned.
///
/// Roles:
///   gifId       text  the GIF's id (also its picker cache identifier)
///   nanoGifUrl  text  address of the small preview, empty when there is none
///   tinyGifUrl  text  address of the chat rendition, empty when there is none
///   isSelected  bool  the GIF is the one chosen for the next message
class TenorGifModel : public QAbstractListModel
{
    Q_OBJECT
    /// The number of rows.
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    /// The roles listed above, in that order.
    enum Role { GifIdRole = Qt::UserRole + 1, NanoGifUrlRole, TinyGifUrlRole, IsSelectedRole };
    Q_ENUM(Role)

    /// An empty list.
    explicit TenorGifModel(QObject *parent = nullptr);

    /// The GIFs, in row order.
    const QList<TenorGIF> &gifs() const { return m_gifs; }
    /// The GIF of `row`, or nothing outside the list.
    std::optional<TenorGIF> gifAt(int row) const;
    /// The whole list replaced: one reset.
    void replaceAll(const QList<TenorGIF> &gifs);
    /// Puts `gif` first: the row with its id moves to the front (and takes the new value), or a new row
    /// is inserted there.
    void moveToFront(const TenorGIF &gif);
    /// Marks the GIF with this id as selected (`isSelected`); empty for none.
    void setSelectedId(const QString &id);

    /// List-model interface: one row per GIF, with the roles listed above.
    ///@{
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    ///@}

signals:
    /// The number of rows changed.
    void countChanged();

private:
    QList<TenorGIF> m_gifs;
    QString m_selectedId;
};

} // namespace wp
