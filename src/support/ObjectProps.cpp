/*
 * Reads or writes one named Qt property across a list of objects, skipping null entries and
 * objects whose meta-object declares no such property.
 */
#include "support/ObjectProps.h"

#include <QMetaProperty>

namespace {

bool HasProperty(const QObject* object, const char* name)
{
    return object != nullptr && object->metaObject()->indexOfProperty(name) >= 0;
}

} // namespace

void SetObjectsProp(const QList<QObject*>& objects, const char* name, const QVariant& value)
{
    for (QObject* object : objects) {
        if (HasProperty(object, name) && object->property(name) != value)
            object->setProperty(name, value);
    }
}

// Each matching object overwrites value, so the last object that has the property wins.
void GetObjectsProp(const QList<QObject*>& objects, const char* name, QVariant& value)
{
    for (const QObject* object : objects) {
        if (HasProperty(object, name))
            value = object->property(name);
    }
}
