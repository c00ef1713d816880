#pragma once
// Draws the lines of a list that holds paths (the backup files of a client machine's
// backup, each a path on the server) the way TPathLabel draws its text: a line wider
// than the list is shortened in the middle of its path, so that the file's name shows,
// rather than cut off at the list's edge.

#include <QStyledItemDelegate>

class TPathItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Never wider than the list: its lines do not scroll sideways.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
