#pragma once
// One property on a group of objects, by name, through Qt's property system.

#include <QList>
#include <QObject>
#include <QVariant>

// Sets the property on every object that has it and whose value differs; objects
// without the property are skipped.
void SetObjectsProp(const QList<QObject*>& objects, const char* name, const QVariant& value);
// The property's value from the last object that has it; `value` unchanged when none has.
void GetObjectsProp(const QList<QObject*>& objects, const char* name, QVariant& value);
