#pragma once
// The folder tree of the restore browser. Deep folders lie far to the right of a narrow
// tree: its one column is as wide as its widest name (with a horizontal scroll bar
// rather than names cut to "…"), and bringing a folder into view brings its name into
// view too, sideways as well as up and down. The file system's folders are read in the
// background: while the folders above the selected one fill in (or are sorted) and push
// it away, the selection is brought back into view.

#include <QTreeView>

class TFolderTree : public QTreeView {
    Q_OBJECT

public:
    explicit TFolderTree(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    // Once the events in hand are done: the selection back into view.
    void followSelection();

    bool m_followPending = false;
};
