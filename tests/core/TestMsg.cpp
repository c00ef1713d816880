// The message box seam: every kind reaches the installed sink; without one a question
// is answered No.

#include "support/Msg.h"

#include <QtTest>

Q_DECLARE_METATYPE(TMsgKind)

class TestMsg : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function, so a sink whose lambda captures a test's locals by reference
    // is removed before those locals go out of scope and cannot reach the next test.
    void cleanup() { SetMsgSink({}); }
    void routesEveryKind();
    void withoutSinkQuestionsAnswerNo();
};

void TestMsg::routesEveryKind()
{
    QList<QPair<TMsgKind, QString>> shown;
    bool answer = true;
    // The lambda captures by reference: it records each call into shown and returns whatever
    // answer holds at that moment, so setting answer to false below makes the later confirmation
    // return No.
    SetMsgSink({[&](TMsgKind kind, const QString& text) {
        shown.append({kind, text});
        return answer;
    }});
    MsgInfo(QStringLiteral("i"));
    MsgWarning(QStringLiteral("w"));
    // The carriage return and non-ASCII letters must reach the sink unchanged, which the exact
    // comparison below checks.
    MsgError(QStringLiteral("Hiba!\rszöveg"));
    QVERIFY(MsgConfirm(QStringLiteral("c")));
    answer = false;
    QVERIFY(!MsgPlainConfirm(QStringLiteral("pc")));
    MsgPlainInfo(QStringLiteral("pi"));
    MsgPlainError(QStringLiteral("pe"));

    const QList<QPair<TMsgKind, QString>> expected{
        {TMsgKind::Info, QStringLiteral("i")},           {TMsgKind::Warning, QStringLiteral("w")},
        {TMsgKind::Error, QStringLiteral("Hiba!\rszöveg")}, {TMsgKind::Confirm, QStringLiteral("c")},
        {TMsgKind::PlainConfirm, QStringLiteral("pc")},  {TMsgKind::Plain, QStringLiteral("pi")},
        {TMsgKind::PlainError, QStringLiteral("pe")}};
    // QCOMPARE on the lists also checks order and count, so each helper must call the sink exactly
    // once, with its own kind.
    QCOMPARE(shown, expected);
}

void TestMsg::withoutSinkQuestionsAnswerNo()
{
    const TMsgSink previous = SetMsgSink({});
    // The cleanup after the previous test left no sink, so the one replaced here is empty.
    QVERIFY(!previous.show);
    QVERIFY(!MsgConfirm(QStringLiteral("Biztosan törli?")));
    QVERIFY(!MsgPlainConfirm(QStringLiteral("Biztosan?")));
    // Only checks that an informational message returns without failing when no sink is set.
    MsgInfo(QStringLiteral("no window: a line on stderr"));

    // SetMsgSink hands back the sink it replaces, so a test can restore it.
    SetMsgSink({[](TMsgKind, const QString&) { return true; }});
    const TMsgSink replaced = SetMsgSink({});
    QVERIFY(replaced.show);
    // The returned sink stays callable and still gives its lambda's answer.
    QVERIFY(replaced.show(TMsgKind::Confirm, QString()));
}

QTEST_GUILESS_MAIN(TestMsg)
#include "TestMsg.moc"
