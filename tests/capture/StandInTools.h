#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace brisolt::test {

// A PATH of our own holding stand-ins for desktop tools. Each stand-in records
// its arguments, then prints, writes, fails or hangs as told. While the object
// lives, PATH holds nothing else, so no real tool can be reached by accident.
class StandInTools {
public:
    struct Behaviour {
        QByteArray output; // printed on standard output
        int exitCode = 0;
        bool hang = false;              // sleeps far past any time limit
        bool writeLastArgument = false; // writes a small file at the path given last
    };

    StandInTools();
    ~StandInTools();

    void add(const QString &name, const Behaviour &behaviour);
    void add(const QString &name) { add(name, Behaviour{}); }
    // A link to a real program, found on the PATH the test started with.
    bool addReal(const QString &name);

    // Every run of the tool, oldest first, each as its argument list.
    QList<QStringList> calls(const QString &name) const;
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

} // namespace brisolt::test
