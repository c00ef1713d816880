#pragma once
// A one-line label for texts that end in a path ("Biztonsági mentés helye: /srv/…/QX….zip").
// The window has a fixed size, and a path longer than its label would lose its end, which
// is the part that matters: the archive's or the folder's name. The label keeps its whole
// text (text() is what was set), draws it shortened in the middle of the path so that the
// caption and the last name stay readable, and shows the whole text in its tooltip.

#include <QLabel>
#include <QString>

class QFontMetrics;

// The text shortened to at most width pixels. The path is the part from the first word
// that holds a folder separator ("/" or "\") on; before it stands the caption, kept whole.
// The path loses characters from its middle, never from its last name (the file, or the
// last folder with its separator), which shows whole while it fits beside the caption at
// all; a text without a path loses its middle. Returned unchanged when it fits.
QString ElidedPathText(const QString& text, const QFontMetrics& metrics, int width);

class TPathLabel : public QLabel {
    Q_OBJECT

public:
    explicit TPathLabel(QWidget* parent = nullptr);

    // What the label shows at its present width and font.
    QString shownText() const;

    // Any width will do: the text is shortened to the width given.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool drawsItself() const;
    int textWidth() const;
    void syncToolTip();
};
