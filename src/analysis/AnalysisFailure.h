#pragma once

#include <QSize>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace brisolt {

// Why a classification road gave no answer. A screenshot routed without one is
// still filed, and keeps this (as its code) so the card and the detail sheet
// can say why it was not classified.
struct AnalysisFailure {
    enum class Kind {
        noModel,          // no road to take: no API key, no backend, no local model answering
        unreachable,      // no answer: connection refused, network down, time-out
        status,           // the model's server answered with an error status
        unreadableAnswer, // an answer that is no classification: malformed, too large, no tool call
        unreadableImage,  // the screenshot could not be prepared for sending
        imageTooLarge,    // the screenshot is too large to be read at all
        signInNeeded,     // the backend road without a valid sign-in
        outOfCredits,     // the backend refused for want of credits
        unknown,          // a code this version does not know (written by a newer one)
    };

    Kind kind = Kind::unknown;
    int status = 0; // Kind::status: the HTTP status
    QSize size;     // Kind::imageTooLarge: the picture's size as seen

    static AnalysisFailure of(Kind kind) { return AnalysisFailure{kind, 0, {}}; }
    static AnalysisFailure httpStatus(int status) { return AnalysisFailure{Kind::status, status, {}}; }
    static AnalysisFailure tooLarge(QSize size) { return AnalysisFailure{Kind::imageTooLarge, 0, size}; }

    // The stored form: "no-model", "unreachable", "status:503",
    // "image-too-large:1920x40000", …
    QString code() const;
    // An empty code is no failure; a code this version does not know is Kind::unknown.
    static std::optional<AnalysisFailure> fromCode(const QString &code);

    // One plain sentence for the user: why the analysis did not run.
    QString reason() const;

    friend bool operator==(const AnalysisFailure &, const AnalysisFailure &) = default;
};

// What an analysis road hands back: its answer, or why there is none.
template<class T>
class Analyzed {
public:
    // No answer, for no known reason (what a coroutine result starts as).
    Analyzed()
        : m_value(std::in_place_index<1>, AnalysisFailure{})
    {
    }
    Analyzed(T value)
        : m_value(std::in_place_index<0>, std::move(value))
    {
    }
    Analyzed(AnalysisFailure failure)
        : m_value(std::in_place_index<1>, failure)
    {
    }

    bool has_value() const { return m_value.index() == 0; }
    explicit operator bool() const { return has_value(); }
    const T &value() const { return std::get<0>(m_value); }
    T &value() { return std::get<0>(m_value); }
    const T &operator*() const { return value(); }
    T &operator*() { return value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }
    // Only meaningful without an answer.
    AnalysisFailure failure() const { return has_value() ? AnalysisFailure{} : std::get<1>(m_value); }
    std::optional<T> answer() const { return has_value() ? std::optional<T>(value()) : std::nullopt; }

private:
    std::variant<T, AnalysisFailure> m_value;
};

} // namespace brisolt
