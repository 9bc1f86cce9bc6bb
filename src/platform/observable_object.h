#pragma once

#include <QObject>

#include <utility>

namespace wp {

/// Base of the objects that hold party state. Observable properties announce every assignment:
/// objectWillChange() before the store, then the property's own signal, also for equal values.
/// Plain properties only emit their own signal, so that QML reads them again.
class ObservableObject : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    /// Announces a coming change of any observable property, before the new value is stored.
    void objectWillChange();

protected:
    /// Stores `value` in `field` of an observable property: objectWillChange(), the store, then the
    /// property's `changed` signal, also for an equal value.
    template <typename Self, typename T, typename V>
    void assignObservable(T &field, V &&value, void (Self::*changed)())
    {
        emit objectWillChange();
        field = std::forward<V>(value);
        emit(static_cast<Self *>(this)->*changed)();
    }

    /// Stores `value` in `field` of a plain property, then emits its `changed` signal, also for an equal
    /// value.
    template <typename Self, typename T, typename V>
    void assignPlain(T &field, V &&value, void (Self::*changed)())
    {
        field = std::forward<V>(value);
        emit(static_cast<Self *>(this)->*changed)();
    }
};

} // namespace wp
