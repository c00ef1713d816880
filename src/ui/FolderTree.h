#pragma once
// The folder tree of the restore browser. Deep folders lie far to the right of a narrow
// tree: its one column is as wide as its widest name (with a horizontal scroll bar
// rather than names cut to "…"), and bringing a folder into view brings its name into
// view too, sideways as well as up and down.

#include <QTreeView>

class TFolderTree : public QTreeView {
    Q_OBJECT

public:
    explicit TFolderTree(QWidget* parent = nullptr);

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
};
