#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brisolt {

// One way of taking a screenshot on this desktop: the desktop portal, or one
// of the command-line screenshot tools.
class CaptureTool {
public:
    enum class Mode { Selection, Window, FullScreen };

    struct Result {
        enum class Status {
            Captured,    // the image is at filePath
            Unavailable, // this way does not work here; the next one may
            Cancelled,   // the user backed out
            Failed,      // it ran and failed: error says why
        };
        Status status = Status::Unavailable;
        QString filePath;
        // Whether the file is ours to move (written where we asked) or
        // belongs to someone else and is only copied.
        bool ownsFile = false;
        QString error;
    };

    // How long a capture may run before the tool is stopped. A selection or a
    // window pick waits for the user, so it gets far longer.
    struct Timeouts {
        int interactiveMs = 5 * 60 * 1000;
        int fullScreenMs = 60 * 1000;
        int forMode(Mode mode) const { return mode == Mode::FullScreen ? fullScreenMs : interactiveMs; }
    };

    virtual ~CaptureTool() = default;
    virtual QString name() const = 0;
    virtual bool supports(Mode mode) const = 0;
    // Takes one screenshot, preferably into outputPath (a fresh path in a
    // private folder). started() is called once the capture is under way.
    virtual QCoro::Task<Result> capture(Mode mode, QString outputPath, std::function<void()> started) = 0;

    static QString modeName(Mode mode); // "selection", "window", "full screen"

    // The command-line tools installed and usable in this session, in the
    // order they are preferred.
    static std::vector<std::unique_ptr<CaptureTool>> installedTools(Timeouts timeouts);
    static std::vector<std::unique_ptr<CaptureTool>> installedTools() { return installedTools(Timeouts()); }
    // The desktop portal first, then the installed tools.
    static std::vector<std::unique_ptr<CaptureTool>> chain(Timeouts timeouts);
    static std::vector<std::unique_ptr<CaptureTool>> chain() { return chain(Timeouts()); }
};

// A screenshot program run with an argument list per mode.
class CommandCaptureTool final : public CaptureTool {
public:
    enum class Program { GnomeScreenshot, Spectacle, Flameshot, Grim, Maim, Scrot };

    explicit CommandCaptureTool(Program program, Timeouts timeouts = {});

    QString name() const override;
    bool supports(Mode mode) const override;
    QCoro::Task<Result> capture(Mode mode, QString outputPath, std::function<void()> started) override;

    // The program's arguments for one mode, the output path last where the
    // program allows it; none when it has no such mode. A grim selection
    // takes the region slurp printed.
    static std::optional<QStringList> arguments(Program program, Mode mode, const QString &outputPath, const QString &region = {});
    static QString executable(Program program);
    // Whether the program is installed and can reach this session's display.
    static bool usable(Program program);

private:
    Program m_program;
    Timeouts m_timeouts;
};

// The desktop portal's Screenshot call over the session bus.
class PortalCaptureTool final : public CaptureTool {
public:
    explicit PortalCaptureTool(Timeouts timeouts = {});
    QString name() const override { return QStringLiteral("desktop portal"); }
    bool supports(Mode) const override { return true; }
    QCoro::Task<Result> capture(Mode mode, QString outputPath, std::function<void()> started) override;

private:
    Timeouts m_timeouts;
};

} // namespace brisolt
