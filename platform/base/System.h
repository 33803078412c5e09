// The object model every room builds on: the base object, events bound to an object's method,
// and the exceptions the components raise.
#pragma once

#include <exception>
#include <string>
#include <utility>

class TObject {
  public:
    virtual ~TObject() = default;
    virtual std::string ClassName() const { return "TObject"; }
};

// An event: an object and one of its methods; unassigned when the method is unset.
template <class... Args> struct TEvent {
    TObject* Object = nullptr;
    void (TObject::*Method)(Args...) = nullptr;

    explicit operator bool() const { return Method != nullptr && Object != nullptr; }
    void operator()(Args... args) const {
        if (*this) (Object->*Method)(args...);
    }
    bool operator==(const TEvent&) const = default;
};

template <class T, class... Args> TEvent<Args...> Bind(T* object, void (T::*method)(Args...)) {
    return TEvent<Args...>{static_cast<TObject*>(object),
                           static_cast<void (TObject::*)(Args...)>(method)};
}

using TNotifyEvent = TEvent<TObject*>;

class Exception : public std::exception, public TObject {
  public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    std::string ClassName() const override { return "Exception"; }
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

class EInOutError : public Exception {
  public:
    using Exception::Exception;
    std::string ClassName() const override { return "EInOutError"; }
};
