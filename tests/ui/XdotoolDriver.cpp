/*
 * Sends keys to a window by running the xdotool command once for each action and waiting for it to
 * exit; the keys go to whatever has the focus, so FocusWindow comes before Type.
 */
#include "tests/ui/XdotoolDriver.h"

#include <QProcess>

std::optional<QString> Xdotool(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    // False also when xdotool could not be started or ran past the limit, not just when it exits
    // with an error.
    if (!xdotool.waitForFinished(kXdotoolLimitMs) || xdotool.exitCode() != 0) {
        qWarning("xdotool %s: %s", qPrintable(arguments.join(u' ')),
                 xdotool.readAllStandardError().constData());
        return std::nullopt;
    }
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

// Ctrl+A selects the old text so that typing replaces it, and Tab then leaves the field. An empty
// output still counts as success, since the optional holds a value.
bool Type(const QString& text) {
    return Xdotool({"key", "ctrl+a"}) && Xdotool({"type", "--delay", "5", text}) &&
           Xdotool({"key", "Tab"});
}

std::optional<QString> FocusWindow(const QString& title) {
    const std::optional<QString> windows =
        Xdotool({"search", "--sync", "--onlyvisible", "--name", title});
    if (!windows.has_value() || windows->isEmpty()) {
        return std::nullopt;
    }
    // The search prints one id a line, so "123\n456" gives "123".
    const QString id = windows->split(u'\n').first();
    if (!Xdotool({"windowfocus", "--sync", id})) {
        return std::nullopt;
    }
    return id;
}
