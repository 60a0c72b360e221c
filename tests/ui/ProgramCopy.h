#pragma once
// A copy of the real program (the twin, ProgramTwin.cpp) on a virtual X display, driven with
// xdotool like a person: typed into, started, closed with Escape, or killed. Several can run
// at once; each is told apart by its process id. Every wait is bounded and says, as a Qt
// warning, what did not happen.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

class ProgramCopy {
  public:
    // Starts the twin with its proxy on 127.0.0.1:proxyPort and the configuration; no
    // arguments in the build without a proxy.
    ProgramCopy(std::uint16_t proxyPort, const std::string& strConfig);
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;
    // Kills the copy if it still runs, so a failed test leaves none behind.
    ~ProgramCopy();

    // Waits for its dialog to be shown.
    bool WaitForWindow();
    // Fills in the dialog and presses the start button.
    bool StartDownload(const std::string& strUrl, const QString& strFolder, int nThreads);
    // Closes it with Escape; true when it then ended with status 0 and no sanitizer report.
    bool Close();
    // Kills it with SIGKILL and reaps it.
    void Kill();

    qint64 Pid() const { return m_process.processId(); }
    // What it has written on standard error so far.
    QByteArray Said();

  private:
    bool ClickIntoUrlBox();
    // True when the keyboard's focus is in one of its windows.
    bool HasFocus();

    QProcess m_process;
    QString m_strWindow;
    QByteArray m_said;
};
