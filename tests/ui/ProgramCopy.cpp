#include "tests/ui/ProgramCopy.h"

#include "tests/ui/XdotoolDriver.h"

#include <QProcessEnvironment>

#include <chrono>
#include <csignal>

namespace {

// The program starts and ends within a few seconds; only a hang or a crash reaches this.
constexpr int kLimitMs = 15000;
// How long the dialog is typed into again while other windows take the keyboard's focus: on
// a busy machine a window may come up, or be activated, seconds after it was started.
constexpr std::chrono::seconds kTypingLimit{20};

} // namespace

ProgramCopy::ProgramCopy(std::uint16_t proxyPort, const std::string& strConfig) {
    QStringList arguments;
#ifdef TORVANE_TEST_THROUGH_PROXY
    arguments << QString::number(proxyPort) << QString::fromStdString(strConfig);
#else
    static_cast<void>(proxyPort);
    static_cast<void>(strConfig);
#endif
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_process.setProcessEnvironment(env);
    m_process.start(QStringLiteral(TORVANE_EXECUTABLE), arguments);
}

ProgramCopy::~ProgramCopy() {
    if (m_process.state() != QProcess::NotRunning) {
        Kill();
    }
}

bool ProgramCopy::WaitForWindow() {
    if (!m_process.waitForStarted(kLimitMs)) {
        qWarning("the program did not start: %s", qPrintable(m_process.errorString()));
        return false;
    }
    const std::optional<QString> window =
        Xdotool({"search", "--sync", "--all", "--onlyvisible", "--pid", QString::number(Pid()),
                 "--name", QStringLiteral("多线程下载文件")});
    if (!window || window->isEmpty()) {
        qWarning("the dialog of program %lld was not shown", Pid());
        return false;
    }
    m_strWindow = window->split(u'\n').first();
    return true;
}

// Clicks into the URL box: a download moves the focus, so it must be put back there. The box
// lies at 58-282 by 16-34 of the dialog's 303 units of width, which the window's width
// spans; its middle is hit whatever the units measure, as they are about as high as wide.
bool ProgramCopy::ClickIntoUrlBox() {
    const std::optional<QString> geometry = Xdotool({"getwindowgeometry", "--shell", m_strWindow});
    if (!geometry) {
        return false;
    }
    int nWidth = 0;
    for (const QString& line : geometry->split(u'\n')) {
        if (line.startsWith(QLatin1String("WIDTH="))) {
            nWidth = line.mid(6).toInt();
        }
    }
    const double unit = nWidth / 303.0;
    return nWidth > 0 && Xdotool({"mousemove", "--window", m_strWindow,
                                  QString::number(static_cast<int>(170 * unit)),
                                  QString::number(static_cast<int>(25 * unit)), "click", "1"});
}

bool ProgramCopy::HasFocus() {
    const std::optional<QString> pid = Xdotool({"getwindowfocus", "getwindowpid"});
    return pid && pid->toLongLong() == Pid();
}

bool ProgramCopy::StartDownload(const std::string& strUrl, const QString& strFolder, int nThreads) {
    // Another copy's window that has just come up may still take the keyboard's focus while
    // this one is typed into: then everything is typed again, over what the boxes hold. What
    // the test can promise is that the dialog gets its keys once it holds the focus, not when
    // another window lets it.
    const auto until = std::chrono::steady_clock::now() + kTypingLimit;
    int nAttempts = 0;
    while (nAttempts == 0 || std::chrono::steady_clock::now() < until) {
        ++nAttempts;
        if (!Xdotool({"windowfocus", "--sync", m_strWindow}) || !ClickIntoUrlBox() ||
            !Type(QString::fromStdString(strUrl)) || !Type(strFolder) ||
            !Type(QString::number(nThreads))) {
            return false;
        }
        if (HasFocus()) {
            return Xdotool({"key", "space"}).has_value();
        }
    }
    qWarning("program %lld kept losing the keyboard's focus (%d attempts)", Pid(), nAttempts);
    return false;
}

bool ProgramCopy::Close() {
    if (!Xdotool({"windowfocus", "--sync", m_strWindow}) || !Xdotool({"key", "Escape"})) {
        return false;
    }
    if (!m_process.waitForFinished(kLimitMs)) {
        qWarning("program %lld did not end after Escape", Pid());
        return false;
    }
    Said();
    if (m_said.contains("Sanitizer") || m_process.exitStatus() != QProcess::NormalExit ||
        m_process.exitCode() != 0) {
        qWarning("program ended with %d: %s", m_process.exitCode(), m_said.constData());
        return false;
    }
    return true;
}

void ProgramCopy::Kill() {
    ::kill(static_cast<pid_t>(Pid()), SIGKILL);
    m_process.waitForFinished(kLimitMs);
}

QByteArray ProgramCopy::Said() {
    m_said += m_process.readAllStandardError();
    return m_said;
}
