/*
 * Test doubles and a store fixture for the capture pipeline tests. RecordingPipelineReporter and
 * RecordingCards take the place of the pipeline's reporter and card queue and keep what they are
 * given, in call order. StoreFixture opens a SQLite library store in a temporary home and can make
 * writes on the Screenshot table fail, on its own connection or on every connection to the file.
 * Rows can then be counted straight from disk and compared with what the model context holds.
 */
#pragma once

#include "app/Library.h"
#include "app/Screenshot.h"
#include "capture/CaptureCardQueue.h"
#include "capture/PipelineReporter.h"
#include "platform/LibraryStore.h"
#include "platform/ModelContext.h"

#include "DiskFull.h"
#include "EventNames.h"
#include "TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <functional>

namespace brisolt::test {

// Keeps what the pipeline reports, in order.
class RecordingPipelineReporter : public PipelineReporter {
public:
    // One captured report, filled by both capture overloads: from the error's description in one
    // and from the message in the other, with the level dropped.
    struct Report {
        CrashReportTag tag;
        QString text; // the error's description or the message
        CrashReporter::Context context;
    };
    QList<AnalyticsEvent> events;
    QList<Report> reports;
    // Set by a test to be handed to the pipeline once.
    std::optional<qint64> msSinceOnboarding;

    void track(const AnalyticsEvent &event) override { events.append(event); }
    void capture(const CrashReporter::Error &error, CrashReportTag tag, const CrashReporter::Context &context) override
    {
        reports.append({tag, error.description, context});
    }
    void capture(const QString &message, CrashReporter::Level, CrashReportTag tag, const CrashReporter::Context &context) override
    {
        reports.append({tag, message, context});
    }
    // std::exchange returns the stored value and clears it, so only the first call after it is set
    // sees a value and later calls get nullopt.
    std::optional<qint64> consumeMsSinceOnboarding() override { return std::exchange(msSinceOnboarding, std::nullopt); }

    QStringList eventNames() const { return test::eventNames(events); }
    QJsonObject lastProperties(const QString &name) const
    {
        // Searches from the newest event, so the latest one with that name wins; an event without
        // properties, or no match at all, gives an empty object.
        for (qsizetype i = events.size() - 1; i >= 0; --i)
            if (events[i].name() == name)
                return events[i].properties().value_or(QJsonObject());
        return {};
    }
};

class RecordingCards : public CaptureCardQueue {
public:
    // Filled by attach so tests can read which pipeline and preferences the queue was given.
    CapturePipeline *pipeline = nullptr;
    PreferencesService *prefs = nullptr;
    QList<Screenshot *> shown;
    QList<QUrl> expected;         // files announced before they are taken in
    std::function<void()> onShow; // called after each screenshot is recorded
    void attach(CapturePipeline *p, PreferencesService *pr) override
    {
        pipeline = p;
        prefs = pr;
    }
    void enqueue(Screenshot *shot) override
    {
        // The screenshot is recorded before onShow runs, so the callback already finds it in
        // shown.
        shown.append(shot);
        if (onShow)
            onShow();
    }
    void expect(const QUrl &file) override { expected.append(file); }
};

inline QByteArray pngBytes(int width, int height)
{
    // A white image whose top-left quarter is dark blue. With odd sizes the quarter rounds down,
    // so 63×47 fills 31×23.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::darkBlue);
    // The painter is ended before the image is saved so the drawing is finished.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A library store in a temporary home, and a way to make its saves fail.
struct StoreFixture {
    // Members are initialised in declaration order, so env must come first: the folder and the
    // store path are both built from it.
    TestEnvironment env;
    QString folder = env.path("Shots");
    LibraryStore store{env.dataDir() + "/brisolt/library.sqlite", Library::schema()};
    RecordingPipelineReporter reporter;

    StoreFixture()
    {
        QDir().mkpath(folder);
        // A store that fails to open aborts the run with its error, so no test runs against an
        // unopened store.
        if (!store.open())
            qFatal("store: %s", qPrintable(store.error()));
    }

    ModelContext &context() { return store.mainContext(); }

    QUrl file(const QString &name) const { return QUrl::fromLocalFile(folder + "/" + name); }
    QUrl writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile f(folder + "/" + name);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(name));
        f.write(bytes);
        return file(name);
    }
    QUrl writePng(const QString &name, int w = 64, int h = 48) const { return writeFile(name, pngBytes(w, h)); }

    // Every write of that kind ("INSERT", "UPDATE", "DELETE") on that table fails until lifted.
    void failWrites(const QString &kind, const QString &table = QStringLiteral("Screenshot"))
    {
        // Failing to install the block is fatal, so a test never goes on thinking writes are
        // blocked when they are not.
        if (!test::failWrites(store.database(), kind, table))
            qFatal("writes of %s on %s do not fail", qPrintable(kind), qPrintable(table));
    }
    void allowWrites(const QString &kind, const QString &table = QStringLiteral("Screenshot"))
    {
        test::allowWrites(store.database(), kind, table);
    }

    // The same for every connection to the file, the bulk writer's too;
    // `when` narrows it to the rows it matches (a condition on OLD or NEW).
    void failWritesOnDisk(const QString &kind, const QString &when = {})
    {
        if (!test::failWritesOnDisk(store.database(), kind, QStringLiteral("Screenshot"), when))
            qFatal("writes of %s do not fail", qPrintable(kind));
    }
    void allowWritesOnDisk(const QString &kind) { test::allowWritesOnDisk(store.database(), kind); }

    // Rows on disk matching a condition.
    int storedWhere(const QString &condition)
    {
        QSqlQuery q(store.database());
        // The condition is appended as raw SQL on the table's own columns; -1 means the query gave
        // back no row.
        q.exec(QStringLiteral("SELECT COUNT(*) FROM \"Screenshot\" WHERE ") + condition);
        return q.next() ? q.value(0).toInt() : -1;
    }

    // Rows as stored on disk, not as the context holds them.
    int storedRows(const QString &table = QStringLiteral("Screenshot"))
    {
        QSqlQuery q(store.database());
        // The table name is quoted into the query, and -1 again means no row came back.
        q.exec(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table));
        return q.next() ? q.value(0).toInt() : -1;
    }

    // Inserts into the main context and saves at once, aborting on a failed save, so the row is
    // stored before the test continues.
    Screenshot *addShot(const QUrl &url)
    {
        auto *shot = new Screenshot(url, Date::now());
        context().insert(shot);
        if (!context().save())
            qFatal("save: %s", qPrintable(context().lastError()));
        return shot;
    }
};

} // namespace brisolt::test
