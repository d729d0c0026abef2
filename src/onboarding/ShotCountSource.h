#pragma once

#include <QObject>
#include <memory>

namespace brisolt {

class ModelContext;

// How many screenshots the library holds, and word when that changes: all the
// first-screenshot step needs to see a new one arrive.
class ShotCountSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual int count() const = 0;

    // The one the program's first-screenshot step watches: the library's
    // stored screenshots, which the capture pipeline adds as files arrive.
    static ShotCountSource &program();
    static void setProgram(std::unique_ptr<ShotCountSource> source);

Q_SIGNALS:
    void countChanged(int count);
};

// The number of Screenshot rows of the library store, recounted after each
// save that touches them.
class StoreShotCount final : public ShotCountSource {
    Q_OBJECT
public:
    explicit StoreShotCount(ModelContext &context, QObject *parent = nullptr);
    int count() const override { return m_count; }

private:
    void recount();

    ModelContext &m_context;
    int m_count = 0;
};

// A count set by hand, for tests.
class FakeShotCount final : public ShotCountSource {
    Q_OBJECT
public:
    using ShotCountSource::ShotCountSource;
    int count() const override { return m_count; }
    void setCount(int count)
    {
        if (m_count == count)
            return;
        m_count = count;
        Q_EMIT countChanged(count);
    }

private:
    int m_count = 0;
};

} // namespace brisolt
