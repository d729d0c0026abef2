#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace brisolt::test {

// Captures every message the program logs while it lives, for assertions on
// log text and levels. Only one may exist at a time.
class RecordingLogSink {
public:
    struct Entry {
        QString category; // e.g. "org.brisolt.Brisolt.pipeline"
        QtMsgType type;
        QString message;
    };

    RecordingLogSink();
    ~RecordingLogSink();

    QList<Entry> entries() const;
    QStringList messages(const QString &categorySuffix = {}) const;
    bool contains(const QString &fragment) const;
    int count(const QString &fragment) const;
    void clear();

private:
    QtMessageHandler m_previous;
};

} // namespace brisolt::test
