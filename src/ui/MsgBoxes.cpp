#include "ui/MsgBoxes.h"

#include "support/Msg.h"
#include "wizard/QXWizard.h"

#include <QApplication>
#include <QDialog>
#include <QTextStream>
#include <QTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace {

// While an unattended message is shown: after how long its box closes by itself.
int g_boxTimeoutMs = 0;

const char* KindName(TMsgKind kind)
{
    switch (kind) {
    case TMsgKind::Info:
        return "info";
    case TMsgKind::Warning:
        return "warning";
    case TMsgKind::Error:
    case TMsgKind::PlainError:
        return "error";
    case TMsgKind::Confirm:
    case TMsgKind::PlainConfirm:
        return "confirm";
    case TMsgKind::Plain:
        return "plain";
    }
    return "?";
}

bool IsQuestion(TMsgKind kind)
{
    return kind == TMsgKind::Confirm || kind == TMsgKind::PlainConfirm;
}

bool LogBox(const QString& logFile, TMsgKind kind, const QString& text)
{
    QFile file(logFile);
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        QString flat = text;
        flat.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
        flat.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        file.write(QString::fromLatin1(KindName(kind)).toUtf8() + '\t' + flat.toUtf8() + '\n');
    }
    return qEnvironmentVariable("QX_TEST_MSGBOX_ANSWER").compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0;
}

bool ShowBox(TMsgKind kind, const QString& text)
{
    const QString logFile = qEnvironmentVariable("QX_TEST_MSGBOX_LOG");
    if (!logFile.isEmpty())
        return LogBox(logFile, kind, text);

    if (kind == TMsgKind::Info || kind == TMsgKind::Warning || kind == TMsgKind::Error || kind == TMsgKind::Confirm)
        QApplication::beep();

    QMessageBox box(QApplication::activeWindow());
    // Nobody need be at the screen: this box, and no other, closes by itself.
    if (g_boxTimeoutMs > 0)
        QTimer::singleShot(g_boxTimeoutMs, &box, [&box] { box.done(QDialog::Rejected); });
    box.setWindowTitle(QStringLiteral("Tarlom adatbázis-karbantartó"));
    box.setText(DisplayText(text));
    switch (kind) {
    case TMsgKind::Info:
    case TMsgKind::Plain:
        box.setIcon(QMessageBox::Information);
        break;
    case TMsgKind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case TMsgKind::Error:
    case TMsgKind::PlainError:
        box.setIcon(QMessageBox::Critical);
        break;
    case TMsgKind::Confirm:
    case TMsgKind::PlainConfirm:
        box.setIcon(QMessageBox::Question);
        break;
    }
    if (IsQuestion(kind)) {
        QPushButton* yes = box.addButton(QStringLiteral("&Igen"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&Nem"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes;
    }
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    return false;
}

} // namespace

void InstallWindowMsgSink()
{
    SetMsgSink(TMsgSink{&ShowBox});
}

TMsgSink UnattendedMsgSink(TMsgSink shown)
{
    bool set = false;
    const int milliseconds = qEnvironmentVariableIntValue("QX_TEST_UNATTENDED_MESSAGE_MS", &set);
    const int timeout = set && milliseconds > 0 ? milliseconds : 30000;
    return TMsgSink{[shown = std::move(shown), timeout](TMsgKind kind, const QString& text) {
        QString line = text;
        line.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QTextStream(stderr) << line << Qt::endl;
        const int previous = std::exchange(g_boxTimeoutMs, timeout);
        struct TRestore {
            int value;
            ~TRestore() { g_boxTimeoutMs = value; }
        } restore{previous};
        return shown.show ? shown.show(kind, text) : false;
    }};
}

TUnattendedMessages::TUnattendedMessages()
    : m_previous(SetMsgSink({}))
{
    SetMsgSink(UnattendedMsgSink(m_previous));
}

TUnattendedMessages::~TUnattendedMessages() { SetMsgSink(m_previous); }
