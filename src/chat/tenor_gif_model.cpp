#include "tenor_gif_model.h"

namespace wp {

TenorGifModel::TenorGifModel(QObject *parent) : QAbstractListModel(parent)
{
}

std::optional<TenorGIF> TenorGifModel::gifAt(int row) const
{
    if (row < 0 || row >= m_gifs.size())
        return std::nullopt;
    return m_gifs[row];
}

void TenorGifModel::replaceAll(const QList<TenorGIF> &gifs)
{
    const qsizetype before = m_gifs.size();
    beginResetModel();
    m_gifs = gifs;
    endResetModel();
    if (m_gifs.size() != before)
        emit countChanged();
}

void TenorGifModel::moveToFront(const TenorGIF &gif)
{
    const auto it = std::find_if(m_gifs.begin(), m_gifs.end(), [&gif](const TenorGIF &g) { return g.id == gif.id; });
    if (it == m_gifs.end()) {
        beginInsertRows({}, 0, 0);
        m_gifs.prepend(gif);
        endInsertRows();
        emit countChanged();
        return;
    }
    const int row = int(it - m_gifs.begin());
    if (row > 0) {
        beginMoveRows({}, row, row, {}, 0);
        m_gifs.move(row, 0);
        endMoveRows();
    }
    if (!(m_gifs[0] == gif)) {
        m_gifs[0] = gif;
        emit dataChanged(index(0), index(0));
    }
}

void TenorGifModel::setSelectedId(const QString &id)
{
    if (id == m_selectedId)
        return;
    const QString previous = m_selectedId;
    m_selectedId = id;
    for (int row = 0; row < m_gifs.size(); ++row) {
        const QString &rowId = m_gifs[row].id;
        if (rowId == previous || rowId == id)
            emit dataChanged(index(row), index(row), {IsSelectedRole});
    }
}

int TenorGifModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_gifs.size());
}

QVariant TenorGifModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TenorGIF &gif = m_gifs[index.row()];
    switch (role) {
    case GifIdRole:
        return gif.id;
    case NanoGifUrlRole:
        return gif.nanoGifUrl() ? gif.nanoGifUrl()->toString(QUrl::FullyEncoded) : QString();
    case TinyGifUrlRole:
        return gif.tinyGifUrl() ? gif.tinyGifUrl()->toString(QUrl::FullyEncoded) : QString();
    case IsSelectedRole:
        return !m_selectedId.isEmpty() && gif.id == m_selectedId;
    default:
        return {};
    }
}

QHash<int, QByteArray> TenorGifModel::roleNames() const
{
    return {
        {GifIdRole, "gifId"},
        {NanoGifUrlRole, "nanoGifUrl"},
        {TinyGifUrlRole, "tinyGifUrl"},
        {IsSelectedRole, "isSelected"},
    };
}

} // namespace wp
