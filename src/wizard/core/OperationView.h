#pragma once
// The one narrow view through which every operation (backup, restore, maintenance, the
// automatic backup) tells what it does and asks what it must. The operations run on a
// worker thread of their own and call the view from there; an implementation carries
// each call to wherever it shows it: the window implements it once (its progress lists,
// progress line, bar and boxes, all on the window thread), the command line once
// (lines on standard output and standard error, answers from its options).
//
// The calls keep their order: a row set before a question is shown before it. Row,
// Place, Stage, Ask and Tell return once the front end has taken them (a step's row is
// on the screen before the step's work begins); Line and Gauge do not wait.

#include "support/Msg.h"

#include <QString>
#include <optional>

enum class TStepState { Running, Done, Failed };

// The pages an operation passes through, for a view that shows pages.
enum class TOperationStage {
    BackupRunning,
    BackupDone,
    RestoreRunning,
    RestoreDone,
};

class TOperationView {
public:
    virtual ~TOperationView() = default;

    // A row of the progress list: added the first time its caption is seen (the
    // comparison ignores letter case), its state changed afterwards.
    virtual void Row(const QString& caption, TStepState state) = 0;
    // The progress line under the list (the server's latest output); empty hides it.
    virtual void Line(const QString& text) = 0;
    // The bar in percent, fractions included; negative hides it.
    virtual void Gauge(double percent) = 0;
    // Where the operation works ("Biztonsági mentés helye: …").
    virtual void Place(const QString& text) = 0;
    // The operation moves on to another page.
    virtual void Stage(TOperationStage stage) = 0;
    // A question with Yes and No; true for Yes. Blocks the operation until answered.
    virtual bool Ask(const QString& question) = 0;
    // A message to the operator ("\r" between lines). Blocks until it is taken.
    virtual void Tell(TMsgKind kind, const QString& text) = 0;
    // A password (of an encrypted archive); nothing when none is given.
    virtual std::optional<QString> AskPassword(const QString& prompt) = 0;
};



