#pragma once

#include "../QRXSharingExport.h"
#include "../Platform/QRXClass.h"
#include "../Platform/QRXKeyedArchiver.h"
#include "QRXSharingProfileProtocol.h"
#include "QRXSharingProfileViewControllerProtocol.h"
#include "QRXSharingTypes.h"

#include <QVariantMap>

#include <memory>
#include <optional>
#include <type_traits>

namespace qrx {

// The class of a profile: the class-level operations the profile manager and the host call.
class QRXSHARING_EXPORT QRXProfileClass : public QRXClass
{
public:
    using QRXClass::QRXClass;

    // A new profile of the class; plain construction (the output manager's empty profile).
    QRXProfilePtr newProfile() const { return std::dynamic_pointer_cast<QRXSharingProfileProtocol>(newInstance()); }
    // The factory used when profile files are loaded; null when the class refuses the dictionary.
    virtual QRXProfilePtr profileWithDictionary(const std::optional<QVariantMap> &dictionary) const = 0;
    virtual QRXProfilePtr defaultProfile() const = 0;
};

// The class of a settings view controller: its two constructors.
class QRXSHARING_EXPORT QRXProfileViewControllerClass : public QRXClass
{
public:
    using QRXClass::QRXClass;

    // Whether instances answer initWithProfile:authDelegate:.
    virtual bool instancesRespondToInitWithProfileAuthDelegate() const = 0;
    virtual std::unique_ptr<QRXObject> initWithProfile(const QRXProfilePtr &profile) const = 0;
    // nullptr when instances do not answer it.
    virtual std::unique_ptr<QRXObject> initWithProfileAuthDelegate(const QRXProfilePtr &profile,
                                                                   const QRXAuthDelegatePtr &authDelegate) const = 0;
};

namespace detail {

template <class T>
using MetaClassKind = std::conditional_t<
    std::is_base_of_v<QRXSharingProfileProtocol, T>, QRXProfileClass,
    std::conditional_t<std::is_base_of_v<QRXSharingProfileViewControllerProtocol, T>, QRXProfileViewControllerClass,
                       QRXClass>>;

template <class T, class Kind>
class MetaClassOperations : public Kind
{
public:
    using Kind::Kind;
};

template <class T>
class MetaClassOperations<T, QRXProfileClass> : public QRXProfileClass
{
public:
    using QRXProfileClass::QRXProfileClass;
    QRXProfilePtr profileWithDictionary(const std::optional<QVariantMap> &dictionary) const override
    {
        return T::profileWithDictionary(dictionary);
    }
    QRXProfilePtr defaultProfile() const override { return T::defaultProfile(); }
};

template <class T>
class MetaClassOperations<T, QRXProfileViewControllerClass> : public QRXProfileViewControllerClass
{
public:
    using QRXProfileViewControllerClass::QRXProfileViewControllerClass;
    static constexpr bool hasAuthInit = std::is_constructible_v<T, const QRXProfilePtr &, const QRXAuthDelegatePtr &>;

    bool instancesRespondToInitWithProfileAuthDelegate() const override { return hasAuthInit; }
    std::unique_ptr<QRXObject> initWithProfile(const QRXProfilePtr &profile) const override
    {
        return std::make_unique<T>(profile);
    }
    std::unique_ptr<QRXObject> initWithProfileAuthDelegate(const QRXProfilePtr &profile,
                                                           const QRXAuthDelegatePtr &authDelegate) const override
    {
        if constexpr (hasAuthInit)
            return std::make_unique<T>(profile, authDelegate);
        else
            return nullptr;
    }
};

} // namespace detail

// The one metaclass template: QRXMetaClass<T> is T's class object. Which class-level operations
// it offers follows from T: a plain constructor gives newInstance(), a constructor taking a
// QRXKeyedUnarchiver makes T decodable, a profile gets its factories, a settings view controller
// its constructors. Declare it with QRX_OBJECT in the class and define it with QRX_DEFINE_CLASS.
template <class T>
class QRXMetaClass final : public detail::MetaClassOperations<T, detail::MetaClassKind<T>>
{
    using Base = detail::MetaClassOperations<T, detail::MetaClassKind<T>>;

public:
    explicit QRXMetaClass(const char *name) : Base(QString::fromLatin1(name)) {}

    QRXObjectPtr newInstance() const override
    {
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
            return std::make_shared<T>();
        else
            return nullptr;
    }

    bool supportsCoding() const override { return std::is_constructible_v<T, const QRXKeyedUnarchiver &>; }

    QRXObjectPtr newInstanceWithCoder(const QRXKeyedUnarchiver &coder) const override
    {
        if constexpr (std::is_constructible_v<T, const QRXKeyedUnarchiver &>)
            return std::make_shared<T>(coder);
        else
            return nullptr;
    }
};

} // namespace qrx

// In a class body: declares the class object and the root object's class accessor.
#define QRX_OBJECT(Class)                                                                                  \
public:                                                                                                    \
    static const ::qrx::QRXMetaClass<Class> &staticClass();                                                \
    const ::qrx::QRXClass &qrxClass() const override;                                                      \
                                                                                                           \
private:

// In the class's source file, inside its namespace: defines the class object, named after the class
// as files and archives name it.
#define QRX_DEFINE_CLASS(Class)                                                                            \
    const ::qrx::QRXMetaClass<Class> &Class::staticClass()                                                 \
    {                                                                                                      \
        static const ::qrx::QRXMetaClass<Class> cls(#Class);                                               \
        return cls;                                                                                        \
    }                                                                                                      \
    const ::qrx::QRXClass &Class::qrxClass() const { return staticClass(); }
