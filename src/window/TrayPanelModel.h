#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace brisolt {

class ModelContext;

// What the tray panel shows and does: the library's size, its four newest
// screenshots, the three capture commands, "Open Brisolt" and "Quit Brisolt".
// It reads the store only while the panel is open (`active`), so a large
// library costs nothing while the panel is closed, and then follows every save.
class TrayPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the program")
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int count READ count NOTIFY contentChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY contentChanged)
    // File URLs of the newest screenshots, newest first, at most four.
    Q_PROPERTY(QVariantList recent READ recent NOTIFY contentChanged)
    // The capture rows in panel order: {symbol, title, hint, mode (a CaptureMode),
    // shortcut (the library window's key for it)}. The library window offers
    // the same commands, since some desktops show no tray.
    Q_PROPERTY(QVariantList captureRows READ captureRows CONSTANT)
    Q_PROPERTY(QString quitHint READ quitHint CONSTANT)

public:
    static constexpr int recentLimit = 4;

    enum class CaptureMode { Selection, Window, FullScreen };
    Q_ENUM(CaptureMode)

    // How the panel reaches the capture tool.
    struct Capture {
        std::function<void(const QStringList &flags)> trigger;
        std::function<bool()> ensureCapturePermission;
    };

    TrayPanelModel(ModelContext &context, Capture capture, QObject *parent = nullptr);

    bool active() const { return m_active; }
    void setActive(bool active);
    int count() const { return m_count; }
    QString countText() const { return countLine(m_count); }
    QVariantList recent() const { return m_recent; }
    QVariantList captureRows() const;
    static QString quitHint() { return QStringLiteral("Ctrl+Q"); }

    static QString countLine(int count);
    static QStringList flagsFor(CaptureMode mode);

    // Every command closes the panel once it has run, except quitting.
    Q_INVOKABLE void capture(int mode);
    // "Open Brisolt" and a click on a tile.
    Q_INVOKABLE void openMainWindow();
    Q_INVOKABLE void quit();
    // What a tile offers when dragged out: the file as a URI list.
    Q_INVOKABLE static QVariantMap dragData(const QUrl &fileURL);

Q_SIGNALS:
    void activeChanged();
    void contentChanged();
    void dismissRequested();
    void mainWindowRequested();
    void quitRequested();

private:
    void refresh();

    ModelContext &m_context;
    Capture m_capture;
    bool m_active = false;
    int m_count = 0;
    QVariantList m_recent;
};

} // namespace brisolt
