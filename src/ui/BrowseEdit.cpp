#include "ui/BrowseEdit.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <utility>

namespace {

TBrowseEdit::FolderDialog& FolderDialogHook()
{
    static TBrowseEdit::FolderDialog dialog;
    return dialog;
}

QString RunFolderDialog(QWidget* parent, const QString& caption, const QString& startFolder)
{
    if (const auto& hook = FolderDialogHook())
        return hook(parent, caption, startFolder);
    return QFileDialog::getExistingDirectory(parent, caption, startFolder, QFileDialog::ShowDirsOnly);
}

} // namespace

TBrowseEdit::FolderDialog TBrowseEdit::SetFolderDialog(FolderDialog dialog)
{
    return std::exchange(FolderDialogHook(), std::move(dialog));
}

TBrowseEdit::TBrowseEdit(QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_button(new QToolButton(this))
    , m_dialogCaption(QStringLiteral("Könyvtár kiválasztása"))
{
    m_edit->setObjectName(QStringLiteral("edit"));
    m_edit->setReadOnly(true);
    // The text can be selected with the mouse; the keyboard goes straight to the button.
    m_edit->setFocusPolicy(Qt::ClickFocus);

    m_button->setObjectName(QStringLiteral("browseButton"));
    m_button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_button->setToolTip(m_dialogCaption);
    m_button->setAccessibleName(m_dialogCaption);
    m_button->setFocusPolicy(Qt::StrongFocus);
    m_button->installEventFilter(this);
    setFocusProxy(m_button);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    // The button is as tall as the line and square.
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_button->setFixedWidth(m_edit->sizeHint().height());

    connect(m_edit, &QLineEdit::textChanged, this, &TBrowseEdit::textChanged);
    connect(m_button, &QToolButton::clicked, this, &TBrowseEdit::browse);
}

QString TBrowseEdit::text() const
{
    return m_edit->text();
}

void TBrowseEdit::setText(const QString& text)
{
    m_edit->setText(text);
    // Show the start of a long path rather than its end.
    m_edit->setCursorPosition(0);
}

QString TBrowseEdit::path() const
{
    return m_path;
}

void TBrowseEdit::setPath(const QString& path)
{
    m_path = path;
    setText(path);
}

void TBrowseEdit::browse()
{
    // The dialog belongs to the window, not to this field, so it does not pick up the
    // field's style rules.
    const QString folder = RunFolderDialog(window(), m_dialogCaption, m_path);
    if (folder.isEmpty())
        return;
    setPath(folder);
    emit folderChosen();
}

bool TBrowseEdit::eventFilter(QObject* watched, QEvent* event)
{
    // A tool button answers Space only; Enter opens the dialog as well.
    if (watched == m_button && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
