#include "tenor_gif_model.h"

#include "session/kt_watch_party_view_model.h"

namespace wp {

TenorGifModel::TenorGifModel(QObject *parent) : QAbstractListModel(parent)
{
}

void TenorGifModel::setViewModel(KTWatchPartyViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel = viewModel;
    if (m_viewModel) {
        connect(m_viewModel, &KTWatchPartyViewModel::tenorGIFsChanged, this, [this] {
            if (m_source == Source::tenorGIFs)
                reload();
        });
        connect(m_viewModel, &KTWatchPartyViewModel::currentSearchedGifsChanged, this, [this] {
            if (m_source == Source::currentSearchedGifs)
                reload();
        });
        connect(m_viewModel, &KTWatchPartyViewModel::currentlySelectedGIFChanged, this, &TenorGifModel::refreshSelection);
        connect(m_viewModel, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_gifs.clear();
            endResetModel();
        });
    }
    reload();
    emit viewModelChanged();
}

void TenorGifModel::setSource(Source source)
{
    if (source == m_source)
        return;
    m_source = source;
    reload();
    emit sourceChanged();
}

void TenorGifModel::reload()
{
    // The lists are replaced as a whole (a page of at most 30, or a rearrangement): a reset is exact.
    beginResetModel();
    if (!m_viewModel)
        m_gifs.clear();
    else
        m_gifs = m_source == Source::tenorGIFs ? m_viewModel->tenorGIFs() : m_viewModel->currentSearchedGifs();
    m_selectedId = m_viewModel && m_viewModel->currentlySelectedGIF() ? m_viewModel->currentlySelectedGIF()->id
                                                                      : QString();
    endResetModel();
}

void TenorGifModel::refreshSelection()
{
    const QString previous = m_selectedId;
    m_selectedId = m_viewModel->currentlySelectedGIF() ? m_viewModel->currentlySelectedGIF()->id : QString();
    for (int row = 0; row < m_gifs.size(); ++row) {
        const QString &id = m_gifs[row].id;
        if (id == previous || id == m_selectedId)
            emit dataChanged(index(row), index(row), {IsSelectedRole});
    }
}

void TenorGifModel::select(int row, bool rearrangePosition)
{
    if (!m_viewModel || row < 0 || row >= m_gifs.size())
        return;
    m_viewModel->setCurrentSelectedGIF(m_gifs[row], rearrangePosition);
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
