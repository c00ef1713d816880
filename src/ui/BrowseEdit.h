#pragma once
// A read-only folder field with a browse button: the line shows a text (a folder or a
// file path made from it), the button opens a folder dialog that starts in the current
// folder. Choosing a folder sets the folder, shows it, and reports folderChosen().
// A path longer than the line is shown shortened in its middle, so that the file's or
// the last folder's name stays in sight; the line's tooltip holds the whole text, and
// the line shows it whole while it has the focus (to select and copy it).

#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

class TBrowseEdit : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString path READ path WRITE setPath)
    Q_PROPERTY(QString dialogCaption READ dialogCaption WRITE setDialogCaption)

public:
    // The folder dialog: returns the chosen folder, or an empty text when the operator
    // cancelled. Tests install their own; an empty function restores the real dialog.
    using FolderDialog =
        std::function<QString(QWidget* parent, const QString& caption, const QString& startFolder)>;
    // Installs the dialog for every browse edit; returns the previous one.
    static FolderDialog SetFolderDialog(FolderDialog dialog);

    explicit TBrowseEdit(QWidget* parent = nullptr);

    QString text() const;
    // Emits textChanged() when the text differs from the shown one.
    void setText(const QString& text);

    QString path() const;
    // Sets the folder and shows it as the text.
    void setPath(const QString& path);

    QString dialogCaption() const { return m_dialogCaption; }
    void setDialogCaption(const QString& caption) { m_dialogCaption = caption; }

    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* browseButton() const { return m_button; }

public slots:
    // Opens the folder dialog, as the button does.
    void browse();

signals:
    void textChanged(const QString& text);
    // The operator picked a folder; path() and text() already show it.
    void folderChosen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showText();
    int visibleTextWidth() const;

    QLineEdit* m_edit;
    QToolButton* m_button;
    QString m_text;
    QString m_path;
    QString m_dialogCaption;
};
