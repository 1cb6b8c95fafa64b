#pragma once

#include <QMutexLocker>

// Defines a getter returning a copy and a setter storing a copy, both under the object's m_mutex.
#define QRX_ATOMIC_PROPERTY_IMPL(Class, Type, getter, setter, member)                                      \
    Type Class::getter() const                                                                             \
    {                                                                                                      \
        QMutexLocker locker(&m_mutex);                                                                     \
        return member;                                                                                     \
    }                                                                                                      \
    void Class::setter(const Type &value)                                                                  \
    {                                                                                                      \
        QMutexLocker locker(&m_mutex);                                                                     \
        member = value;                                                                                    \
    }
