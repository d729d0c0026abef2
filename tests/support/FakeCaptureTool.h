#pragma once

#include "platform/CaptureTool.h"

namespace brisolt {

// Answers with a scripted result, writing a small file when it
// "captures", and remembers what it was asked.
class FakeCaptureTool final : public CaptureTool {
public:
    explicit FakeCaptureTool(QString name, Result::Status status = Result::Status::Captured);
    QString name() const override { return m_name; }
    bool supports(Mode mode) const override { return !unsupported.contains(int(mode)); }
    QCoro::Task<Result> capture(Mode mode, QString outputPath, std::function<void()> started) override;

    QList<int> unsupported;      // modes it lacks
    QList<int> *calls = nullptr; // receives each mode it is asked for
    QByteArray contents = QByteArrayLiteral("image");

private:
    QString m_name;
    Result::Status m_status;
};

} // namespace brisolt
