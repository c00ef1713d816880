#include "ui/BrowseEdit.h"

#include "ui/PathLabel.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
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
    m_edit->installEventFilter(this);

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

    connect(m_button, &QToolButton::clicked, this, &TBrowseEdit::browse);
}

QString TBrowseEdit::text() const
{
    return m_text;
}

void TBrowseEdit::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_edit->setToolTip(text);
    showText();
    emit textChanged(m_text);
}

int TBrowseEdit::visibleTextWidth() const
{
    QStyleOptionFrame option;
    option.initFrom(m_edit);
    option.rect = m_edit->rect();
    option.lineWidth = m_edit->hasFrame() ? m_edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, m_edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = m_edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, m_edit).marginsRemoved(m_edit->textMargins());
    // The line keeps a margin of two pixels on either side of its text, and room for
    // the cursor.
    return contents.width() - 2 * 2 - 1;
}

void TBrowseEdit::showText()
{
    const QString shown = m_edit->hasFocus() ? m_text : ElidedPathText(m_text, m_edit->fontMetrics(), visibleTextWidth());
    if (m_edit->text() == shown)
        return;
    m_edit->setText(shown);
    // A text longer than the line shows its start.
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
    if (watched == m_edit) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        case QEvent::Polish:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            showText();
            break;
        default:
            break;
        }
    }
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
