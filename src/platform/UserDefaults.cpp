#include "UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace brisolt {

Q_LOGGING_CATEGORY(lcDefaults, "org.brisolt.Brisolt.prefs", QtInfoMsg)

namespace {

// The whole file, replaced atomically; empty when it was, else why not.
QString writeFile(const QString &path, const QJsonObject &values)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // Unbuffered, so that each write below reaches the file system and says
    // what went wrong there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // Qt says this one with the whole path, which the settings banner
        // already shows on a line of its own (and the log keeps private).
        const QFileInfo existing(path);
        if (existing.exists() && !existing.isWritable())
            return QStringLiteral("the file is read-only");
        return file.errorString();
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QJsonDocument(values).toJson(QJsonDocument::Indented);
    // A disk that fills up takes part of a write without an error; the next
    // write then fails with the reason.
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    // QSaveFile would still put a file cut short (or empty) in place of the
    // old one: anything short of the whole text is cancelled, and the old
    // file stays as it was.
    if (written != bytes.size() || file.error() != QFileDevice::NoError) {
        const QString why =
            file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("the file could not be written whole");
        file.cancelWriting();
        file.commit(); // discards the new file
        return why;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

} // namespace

// Writes the latest values handed to it, one write at a time; values handed
// over while a write runs replace each other, so only the newest is written.
class UserDefaults::Writer {
public:
    Writer(UserDefaults *owner, QString path)
        : m_owner(owner)
        , m_path(std::move(path))
        , m_thread([this] { run(); })
    {
        std::lock_guard listed(s_writersLock);
        s_writers.insert({m_path, this});
    }

    // Writes what is still waiting, then ends, telling the owner nothing more.
    ~Writer()
    {
        {
            std::lock_guard locked(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
        std::lock_guard listed(s_writersLock);
        for (auto [it, end] = s_writers.equal_range(m_path); it != end; ++it) {
            if (it->second == this) {
                s_writers.erase(it);
                break;
            }
        }
    }

    // Another opening of a file this process is writing reads every change
    // made before it, as it would if the writes were done at once.
    static void waitForWritesTo(const QString &path)
    {
        std::lock_guard listed(s_writersLock);
        for (auto [it, end] = s_writers.equal_range(path); it != end; ++it) {
            Writer *writer = it->second;
            std::unique_lock locked(writer->m_lock);
            writer->m_done.wait(locked, [writer] { return writer->m_writtenGeneration >= writer->m_pendingGeneration; });
        }
    }

    void post(QJsonObject values, quint64 generation)
    {
        {
            std::lock_guard locked(m_lock);
            m_pending = std::move(values);
            m_pendingGeneration = generation;
        }
        m_wake.notify_all();
    }

    // Blocks until the write of `generation`, or a later one, is done.
    std::pair<quint64, QString> waitFor(quint64 generation)
    {
        std::unique_lock locked(m_lock);
        m_done.wait(locked, [&] { return m_writtenGeneration >= generation; });
        return {m_writtenGeneration, m_writtenError};
    }

private:
    void run()
    {
        ::pthread_setname_np(::pthread_self(), "defaults writer");
        std::unique_lock locked(m_lock);
        for (;;) {
            m_wake.wait(locked, [&] { return m_pendingGeneration > m_writtenGeneration || m_stopping; });
            if (m_pendingGeneration <= m_writtenGeneration)
                return; // stopping, with nothing left to write
            const QJsonObject values = std::exchange(m_pending, QJsonObject());
            const quint64 generation = m_pendingGeneration;
            locked.unlock();
            const QString error = writeFile(m_path, values);
            locked.lock();
            m_writtenGeneration = generation;
            m_writtenError = error;
            m_done.notify_all();
            if (!m_stopping) {
                UserDefaults *owner = m_owner;
                QMetaObject::invokeMethod(
                    owner, [owner, generation, error] { owner->written(generation, error); }, Qt::QueuedConnection);
            }
        }
    }

    UserDefaults *const m_owner;
    const QString m_path;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    QJsonObject m_pending;
    quint64 m_pendingGeneration = 0;
    quint64 m_writtenGeneration = 0;
    QString m_writtenError;
    bool m_stopping = false;
    std::thread m_thread; // last: started once the rest is set up

    static inline std::mutex s_writersLock;
    static inline std::multimap<QString, Writer *> s_writers;
};

UserDefaults::UserDefaults(QString filePath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(filePath))
{
    Writer::waitForWritesTo(m_path);
    QFile file(m_path);
    if (!file.exists())
        return;
    QString problem;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        // An empty file holds nothing to lose.
        if (bytes.trimmed().isEmpty())
            return;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (doc.isObject()) {
            m_values = doc.object();
            return;
        }
        problem = error.error != QJsonParseError::NoError ? QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset)
                                                          : QStringLiteral("not a JSON object");
    } else {
        problem = file.errorString();
    }
    // Every launch writes the defaults, which would replace the damaged file
    // (a hand edit gone wrong, say) and lose onboarding, capsules and the
    // analytics choice for good. It moves aside where the user can mend it.
    keepAside(problem);
}

UserDefaults::~UserDefaults()
{
    // Joined here, while this object can still be named: the writer's last
    // outcome goes nowhere.
    m_writer.reset();
}

void UserDefaults::keepAside(const QString &problem)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = m_path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = m_path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    if (QFile::rename(m_path, aside)) {
        qCCritical(lcDefaults).noquote() << QStringLiteral("unreadable defaults file kept aside as %1 (%2); starting from defaults")
                                                .arg(QFileInfo(aside).fileName(), problem);
        return;
    }
    // Without the copy aside, writing would destroy the only one: stay in memory.
    m_writesBlockedBecause = QStringLiteral("the unreadable file %1 could not be kept aside").arg(QFileInfo(m_path).fileName());
    qCCritical(lcDefaults).noquote()
        << QStringLiteral("unreadable defaults file could not be kept aside (%1); changes stay in memory").arg(problem);
}

QString UserDefaults::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/brisolt/defaults.json");
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults defaults(standardPath());
    return defaults;
}

bool UserDefaults::boolValue(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0;
    if (v.isString()) {
        const QString s = v.toString().trimmed().toLower();
        if (s == u"yes" || s == u"true")
            return true;
        bool ok = false;
        const qlonglong n = s.toLongLong(&ok);
        return ok && n != 0;
    }
    return false;
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isObject())
        return std::nullopt;
    const QJsonValue d = v.toObject().value(QStringLiteral("data"));
    if (!d.isString())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(d.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QStringList> UserDefaults::stringList(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString())
            return std::nullopt;
        out << e.toString();
    }
    return out;
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.007199254740992e15)
        return std::nullopt;
    return qint64(d);
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    const QJsonValue v = m_values.value(key);
    if (v.isBool())
        return v.toBool();
    if (v.isDouble() && (v.toDouble() == 0 || v.toDouble() == 1))
        return v.toDouble() == 1;
    return std::nullopt;
}

void UserDefaults::setBool(const QString &key, bool value)
{
    setValue(key, value);
}
void UserDefaults::setInteger(const QString &key, qint64 value)
{
    setValue(key, double(value));
}
void UserDefaults::setString(const QString &key, const QString &value)
{
    setValue(key, value);
}
void UserDefaults::setStringList(const QString &key, const QStringList &value)
{
    setValue(key, QJsonArray::fromStringList(value));
}

void UserDefaults::setDouble(const QString &key, double value)
{
    // JSON has no NaN or infinity; such a value is not kept rather than written as null.
    if (!std::isfinite(value))
        return remove(key);
    setValue(key, value);
}

void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    setValue(key, QJsonObject{{QStringLiteral("data"), QString::fromLatin1(value.toBase64())}});
}

void UserDefaults::setValue(const QString &key, const QJsonValue &value)
{
    m_values.insert(key, value);
    write();
}

void UserDefaults::remove(const QString &key)
{
    m_values.remove(key);
    write();
}

void UserDefaults::write()
{
    if (!m_writesBlockedBecause.isEmpty()) {
        setWriteError(m_writesBlockedBecause);
        return;
    }
    if (!m_writer)
        m_writer = std::make_unique<Writer>(this, m_path);
    m_writer->post(m_values, ++m_asked);
}

void UserDefaults::flush()
{
    if (!m_writer || m_applied >= m_asked)
        return;
    const auto [generation, error] = m_writer->waitFor(m_asked);
    written(generation, error);
}

void UserDefaults::finishWriting()
{
    flush();
    m_writer.reset();
}

void UserDefaults::written(quint64 generation, const QString &error)
{
    // An outcome told after a newer one (flush() takes it at once, the
    // writer's notice comes later) says nothing new.
    if (generation <= m_applied)
        return;
    m_applied = generation;
    setWriteError(error);
}

void UserDefaults::setWriteError(const QString &error)
{
    if (error == m_writeError)
        return;
    // Told once when writes start failing (or fail for another reason), not
    // at every change: a slider dragged over a full disk writes many times.
    if (error.isEmpty())
        qCInfo(lcDefaults).noquote() << QStringLiteral("defaults written again after a failed write");
    else
        qCCritical(lcDefaults).noquote() << QStringLiteral(
                                                "defaults write failed file=%1 err=%2; changes stay in memory until a write succeeds")
                                                .arg(QFileInfo(m_path).fileName(), error);
    m_writeError = error;
    Q_EMIT writeErrorChanged();
}

} // namespace brisolt
