#pragma once
// What the window tests share: the real main window opened on a program folder, and the
// rows of a progress list. Header-only: only the window tests, which link the widgets,
// include it.

#include "ui/uMain.h"
#include "ui_uMain.h"
#include "platform/firebird/IBServices.h"
#include "wizard/core/RestoreRun.h"

#include <QApplication>
#include <QStringList>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

// What a database service of the operations is set to: made from the engine's values
// (login, protocol, server), as the runs make theirs.
struct TServiceTarget {
    TProtocol Protocol = TProtocol::Local;
    QString ServerName;
    QStringList Params;
};
template <class Service>
TServiceTarget PreparedService(const TQXEngine& engine)
{
    Service service;
    PrepareDatabaseService(engine, service);
    return {service.Protocol, service.ServerName, service.Params};
}

namespace WindowKit {

// The main window on a program folder (ending in "/"), started as the product starts
// it: user 42, product version 5.10.12.3. Shown and, where the platform allows, active.
inline std::unique_ptr<TfrmMain> OpenWindow(const QString& programDir)
{
    auto form = std::make_unique<TfrmMain>(TProgramEnvironment{programDir, {QStringLiteral("42"), QStringLiteral("5.10.12.3")}});
    form->show();
    QApplication::setActiveWindow(form.get());
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("window not active");
    return form;
}

// "caption|state" of every row of a progress list.
inline QStringList Rows(const QTreeWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + QLatin1Char('|') + list->topLevelItem(i)->text(1);
    return rows;
}

// Runs an action once, on the window thread, the moment a row of a progress list
// reads "caption|state" (a step has just begun, say).
inline void OnceRow(QTreeWidget* list, const QString& row, std::function<void()> action)
{
    auto pending = std::make_shared<std::function<void()>>(std::move(action));
    QObject::connect(list->model(), &QAbstractItemModel::dataChanged, list, [list, row, pending] {
        if (*pending && Rows(list).contains(row))
            std::exchange(*pending, {})();
    });
}

// Server machine: selects the row of the restore browser's list that shows the file name.
inline void SelectRestoreRow(TfrmMain& form, const QString& name)
{
    QTreeWidget* list = form.ui->listRestoreSel;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(5) == name) {
            list->setCurrentItem(list->topLevelItem(i));
            list->topLevelItem(i)->setSelected(true);
        }
    }
}

}  // namespace WindowKit
