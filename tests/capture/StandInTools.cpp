/*
 * Builds throwaway shell-script programs in a temporary directory and makes that directory the
 * whole PATH while the object lives, putting the saved PATH back on destruction. Each script from
 * add appends a record of its run to "<name>.calls" before it acts, and calls reads that file back
 * as one argument list per run. addReal links a real program found on the saved PATH.
 */
#include "StandInTools.h"

#include <QFile>
#include <QStandardPaths>

namespace brisolt::test {

namespace {

// Wraps text in single quotes for /bin/sh; an embedded quote closes the quoting, adds an escaped
// quote and reopens, so it's becomes 'it'\''s'.
QByteArray shellQuote(const QByteArray &text)
{
    QByteArray quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

} // namespace

StandInTools::StandInTools()
    : m_savedPath(qgetenv("PATH"))
{
    qputenv("PATH", QFile::encodeName(m_dir.path()));
}

StandInTools::~StandInTools()
{
    qputenv("PATH", m_savedPath);
}

void StandInTools::add(const QString &name, const Behaviour &behaviour)
{
    const QByteArray calls = QFile::encodeName(m_dir.filePath(name + QStringLiteral(".calls")));
    // Each run appends its argument count, then one argument per line.
    QByteArray script =
        "#!/bin/sh\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> " + shellQuote(calls) + "\n";
    if (behaviour.hang)
        script += "exec /bin/sleep 60\n";
    if (!behaviour.output.isEmpty())
        script += "printf '%s' " + shellQuote(behaviour.output) + "\n";
    if (behaviour.writeLastArgument)
        script += "for last in \"$@\"; do :; done\nprintf 'image' > \"$last\"\n";
    script += "exit " + QByteArray::number(behaviour.exitCode) + "\n";

    QFile file(m_dir.filePath(name));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(script);
    file.close();
    // The owner's execute bit is what lets the shell find and run the script through PATH.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool StandInTools::addReal(const QString &name)
{
    // Searches the PATH saved at construction, because the live PATH now holds only m_dir.
    const QString real = QStandardPaths::findExecutable(name, QString::fromLocal8Bit(m_savedPath).split(u':'));
    return !real.isEmpty() && QFile::link(real, m_dir.filePath(name));
}

QList<QStringList> StandInTools::calls(const QString &name) const
{
    QFile file(m_dir.filePath(name + QStringLiteral(".calls")));
    QList<QStringList> runs;
    if (!file.open(QIODevice::ReadOnly))
        return runs;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Each run is a count line followed by that many argument lines, and an empty line ends the
    // reading; for example "2\na\nb\n1\nc\n" gives [[a, b], [c]].
    for (qsizetype i = 0; i < lines.size() && !lines[i].isEmpty();) {
        const int count = lines[i++].toInt();
        runs.append(lines.mid(i, count));
        i += count;
    }
    return runs;
}

} // namespace brisolt::test
