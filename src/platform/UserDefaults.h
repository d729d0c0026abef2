#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace brisolt {

// The program's own defaults: one JSON object on disk, read once when opened and
// rewritten atomically on every change. Values keep their types (booleans,
// numbers, strings, string arrays, and byte values as {"data": "<base64>"}),
// which an INI file would lose. A file that cannot be read is moved aside as
// "defaults.json.unreadable-<time>" and the program starts from defaults.
//
// A write that fails (a read-only folder, a full disk) leaves the file on disk
// as it was and the values in memory as they are; the next change writes the
// whole file again. writeError() says why the last write failed.
//
// Values are read from memory and changed at once; the file is written on a
// thread of its own, since a write waits for the disk (much longer while the
// library writes a bulk action) and a slider dragged changes a value at every
// step. Changes made while a write runs are written together after it;
// writeError() follows once a write is done. Destroying the defaults waits
// for the last change to reach the file.
class UserDefaults : public QObject {
    Q_OBJECT

public:
    explicit UserDefaults(QString filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    // The process-wide defaults under $XDG_CONFIG_HOME/brisolt/defaults.json.
    static UserDefaults &standard();
    static QString standardPath();

    QString filePath() const { return m_path; }

    bool contains(const QString &key) const { return m_values.contains(key); }
    QJsonValue value(const QString &key) const { return m_values.value(key); }

    // Lenient reads in the manner of the platform's own accessors.
    bool boolValue(const QString &key) const;                 // missing or unreadable: false
    std::optional<QString> string(const QString &key) const;  // strings, and numbers as text
    std::optional<QByteArray> data(const QString &key) const; // only {"data": ...} values
    std::optional<QStringList> stringList(const QString &key) const;

    // Strict conversions of a stored value, for settings with their own default.
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setStringList(const QString &key, const QStringList &value);
    void setData(const QString &key, const QByteArray &value);
    void setValue(const QString &key, const QJsonValue &value);
    void remove(const QString &key);

    // Waits until every change made so far is written (or has failed), and
    // says so in writeError(): for callers that answer at once whether a
    // change was kept, and for readers of the file.
    void flush();
    // The program's end: writes what is still waiting and ends the writing
    // thread, so none is left once main() returns. A later change starts
    // another.
    void finishWriting();

    // Whether the last write reached the disk.
    bool lastWriteSucceeded() const { return m_writeError.isEmpty(); }
    // Why the last write did not reach the disk; empty while writes succeed.
    QString writeError() const { return m_writeError; }

Q_SIGNALS:
    void writeErrorChanged();

private:
    class Writer;

    void write();
    void written(quint64 generation, const QString &error);
    void setWriteError(const QString &error);
    void keepAside(const QString &problem);

    QString m_path;
    QJsonObject m_values;
    QString m_writeError;
    std::unique_ptr<Writer> m_writer;
    quint64 m_asked = 0;   // the last change handed to the writer
    quint64 m_applied = 0; // the last write whose outcome writeError() shows
    // Set when writing would destroy the only copy of an unreadable file.
    QString m_writesBlockedBecause;
};

} // namespace brisolt
