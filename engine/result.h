#pragma once

#include <QString>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

// An expected failure: what the user reads, and the caption of the message box that shows it
// where one does. Failures that need more (which control takes the focus, the row that failed)
// derive from it.
struct Failure {
    Failure() = default;
    explicit Failure(QString text, QString caption = QString())
        : text(std::move(text)), caption(std::move(caption)) {}

    QString text;
    QString caption;
};

// What an operation that can fail as a matter of course gives: its value, or the failure with
// the texts for the user. Bugs and states the program cannot go on from are no Result: they stay
// exceptions, for the one error handler.
template <class T, class E = Failure>
class [[nodiscard]] Result {
    static_assert(std::is_base_of_v<Failure, E>, "a failure carries its text");

public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Asking for the value of a failure, or the failure of a value, is a bug.
    const T& value() const& { return std::get<0>(checked(true)); }
    T& value() & { return std::get<0>(checked(true)); }
    T&& value() && { return std::get<0>(std::move(checked(true))); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    const E& failure() const { return std::get<1>(checked(false)); }

private:
    const std::variant<T, E>& checked(bool wantValue) const {
        if (ok() != wantValue) throw std::logic_error("Result read as what it does not hold");
        return state_;
    }
    std::variant<T, E>& checked(bool wantValue) {
        if (ok() != wantValue) throw std::logic_error("Result read as what it does not hold");
        return state_;
    }

    std::variant<T, E> state_;
};

// An operation without a value: done (the default), or the failure.
template <class E>
class [[nodiscard]] Result<void, E> {
    static_assert(std::is_base_of_v<Failure, E>, "a failure carries its text");

public:
    Result() = default;
    Result(E failure) : failure_(std::move(failure)) {}

    bool ok() const { return !failure_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& failure() const {
        if (ok()) throw std::logic_error("Result read as what it does not hold");
        return *failure_;
    }

private:
    std::optional<E> failure_;
};
