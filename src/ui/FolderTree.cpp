#include "ui/FolderTree.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

TFolderTree::TFolderTree(QWidget* parent) : QTreeView(parent)
{
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void TFolderTree::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    QTreeView::scrollTo(index, hint);
    if (!index.isValid() || index.model() != model())
        return;
    // The column takes the width of the names shown now, and the scroll bar its range,
    // before the view moves sideways.
    header()->resizeSections(QHeaderView::ResizeToContents);
    updateGeometries();
    const QRect item = visualRect(index);  // viewport coordinates, right of the indentation
    if (item.isEmpty())
        return;
    const int left = item.left() + header()->offset();
    const int right = left + sizeHintForIndex(index).width();
    QScrollBar* bar = horizontalScrollBar();
    int value = bar->value();
    if (right - value > viewport()->width())
        value = right - viewport()->width();
    // The start of the name, with its branch sign, wins over its end.
    value = std::min(value, std::max(0, left - indentation()));
    bar->setValue(value);
}

void TFolderTree::setModel(QAbstractItemModel* model)
{
    if (this->model() != nullptr)
        disconnect(this->model(), &QAbstractItemModel::layoutChanged, this, nullptr);
    QTreeView::setModel(model);
    if (model != nullptr)
        connect(model, &QAbstractItemModel::layoutChanged, this, &TFolderTree::followSelection);
}

void TFolderTree::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QTreeView::rowsInserted(parent, start, end);
    // Only folders above the selection move it.
    for (QModelIndex above = currentIndex().parent(); above.isValid(); above = above.parent()) {
        if (above == parent) {
            followSelection();
            return;
        }
    }
}

void TFolderTree::followSelection()
{
    if (m_followPending)
        return;
    m_followPending = true;
    QTimer::singleShot(0, this, [this] {
        m_followPending = false;
        if (currentIndex().isValid())
            scrollTo(currentIndex());
    });
}
