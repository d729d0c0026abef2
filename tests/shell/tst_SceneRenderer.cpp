/*
 * Table-driven check of SceneRenderer::decide, which picks Default or Software from the
 * environment variables (given as NAME=value strings) and a list of device paths.
 */
#include "shell/SceneRenderer.h"

#include <QHash>
#include <QtTest>

using namespace brisolt;
using Choice = SceneRenderer::Choice;

// Registering Choice lets it be a QTest column type and be read back with QFETCH.
Q_DECLARE_METATYPE(SceneRenderer::Choice)

// Qt Quick draws in software only where OpenGL could only be a CPU
// rasterizer, and never against a renderer the user chose.
class TestSceneRenderer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decide_data()
    {
        QTest::addColumn<QStringList>("environment"); // NAME=value
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<Choice>("expected");
        const QStringList gpu{QStringLiteral("/dev/dri/renderD128"), QStringLiteral("/dev/dri/card0")};
        QTest::newRow("a GPU") << QStringList() << gpu << Choice::Default;
        QTest::newRow("no GPU device") << QStringList() << QStringList() << Choice::Software;
        // LIBGL_ALWAYS_SOFTWARE=1 forces Software even with render nodes present, while the next
        // row's value 0 keeps Default.
        QTest::newRow("a GPU, Mesa told to rasterize") << QStringList{"LIBGL_ALWAYS_SOFTWARE=1"} << gpu << Choice::Software;
        QTest::newRow("a GPU, the flag off") << QStringList{"LIBGL_ALWAYS_SOFTWARE=0"} << gpu << Choice::Default;
        QTest::newRow("a GPU, llvmpipe asked for") << QStringList{"GALLIUM_DRIVER=llvmpipe"} << gpu << Choice::Software;
        QTest::newRow("a GPU, its own driver asked for") << QStringList{"GALLIUM_DRIVER=radeonsi"} << gpu << Choice::Default;
        QTest::newRow("no GPU, the user chose OpenGL") << QStringList{"QSG_RHI_BACKEND=opengl"} << QStringList() << Choice::Default;
        // A QT_QUICK_BACKEND value gives Default even alongside a software flag and a GPU.
        QTest::newRow("the user chose a backend")
            << QStringList{"QT_QUICK_BACKEND=software", "LIBGL_ALWAYS_SOFTWARE=1"} << gpu << Choice::Default;
    }
    void decide()
    {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, devices);
        QFETCH(Choice, expected);
        QHash<QString, QString> values;
        // section(0, 0) keeps the text before the first '=' and section(1) keeps everything after
        // it, so "A=b=c" maps A to "b=c".
        for (const QString &pair : std::as_const(environment))
            values.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        // A name the row does not set reads as an empty QString.
        const auto env = [&](const char *name) { return values.value(QLatin1String(name)); };
        QCOMPARE(SceneRenderer::decide(env, devices), expected);
    }
};

QTEST_GUILESS_MAIN(TestSceneRenderer)
#include "tst_SceneRenderer.moc"
