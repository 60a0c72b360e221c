// The real program's command line, as a shell or a desktop entry (Exec=torvane %u) gives
// it. --help and --version print and end with 0; anything but one address prints the usage
// on standard error and ends with 2, before the program's proxy or Qt starts: the program
// runs with no display to open, where Qt would abort, and in the proxy build with a proxy
// configuration that is missing, which the proxy's start would complain of. One address
// fills the address box: on a virtual X display, a download started from the box as it
// opened fetches that file. In the proxy build the program runs as its twin on a free port
// (ProgramTwin.cpp). Runs under xvfb-run.
#include "tests/proxy/ProjectProxyConfig.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui/XdotoolDriver.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <unistd.h>

namespace {

// The program answers its command line at once, and downloads a small file in moments;
// only a hang reaches this.
constexpr int kProgramLimitMs = 15000;

struct Finished {
    int nStatus = -1;
    QByteArray out;
    QByteArray err;
};

// What comes before the program's own arguments: the twin's port and configuration, so
// that every argument after them is the program's (the direct build starts no proxy).
QStringList TwinArguments(const QString& config) {
    return {QString::number(FreeLoopbackPort()), config};
}

// Runs the program with no display and a missing proxy configuration, to its end.
Finished RunWithoutDisplay(const QStringList& arguments) {
    QProcess torvane;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    torvane.setProcessEnvironment(env);
    torvane.start(QStringLiteral(TORVANE_EXECUTABLE),
                  TwinArguments(QStringLiteral("/nonexistent/tinyproxy.conf")) + arguments);
    if (!torvane.waitForFinished(kProgramLimitMs) || torvane.exitStatus() != QProcess::NormalExit) {
        torvane.kill();
        torvane.waitForFinished(kProgramLimitMs);
        return {};
    }
    return {torvane.exitCode(), torvane.readAllStandardOutput(), torvane.readAllStandardError()};
}

} // namespace

class ProgramCommandLineTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        const Finished help = RunWithoutDisplay({QStringLiteral("--help")});
        QCOMPARE(help.nStatus, 0);
        QCOMPARE(help.err, QByteArray());
        QVERIFY2(help.out.startsWith("Usage: torvane [URL]\n") && help.out.contains("--version"),
                 help.out.constData());
        m_usage = help.out;
    }

    void endsBeforeAnyWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<bool>("usageOnStderr");

        const QByteArray version = "torvane " TORVANE_EXPECTED_VERSION "\n";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << false;
        QTest::newRow("two addresses")
            << QStringList{"http://a/1", "http://a/2"} << 2 << QByteArray() << true;
        QTest::newRow("an empty argument") << QStringList{""} << 2 << QByteArray() << true;
        QTest::newRow("an unknown option") << QStringList{"--bogus"} << 2 << QByteArray() << true;
        QTest::newRow("Qt's own option")
            << QStringList{"-platform", "offscreen"} << 2 << QByteArray() << true;
        QTest::newRow("--help with more")
            << QStringList{"--help", "--version"} << 2 << QByteArray() << true;
    }

    void endsBeforeAnyWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        QFETCH(bool, usageOnStderr);

        const Finished finished = RunWithoutDisplay(arguments);
        QCOMPARE(finished.nStatus, status);
        QCOMPARE(finished.out, out);
        QCOMPARE(finished.err, usageOnStderr ? m_usage : QByteArray());
    }

    void addressFillsTheBox() {
        const std::string content = MakeContent(96 * 1024 + 5);
        TestHttpServer server(content);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QStringList arguments;
#ifdef TORVANE_TEST_THROUGH_PROXY
        QTemporaryDir configDir;
        QVERIFY(configDir.isValid());
        const std::uint16_t proxyPort = FreeLoopbackPort();
        arguments << QString::number(proxyPort)
                  << QString::fromStdString(
                         WriteProjectProxyConfig(configDir.path().toStdString(), proxyPort));
#endif
        arguments << QString::fromStdString(server.Url("/handed-over.bin"));

        QProcess torvane;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        torvane.setProcessEnvironment(env);
        torvane.start(QStringLiteral(TORVANE_EXECUTABLE), arguments);
        QVERIFY(torvane.waitForStarted(kProgramLimitMs));
        QVERIFY(FocusWindow(QStringLiteral("多线程下载文件")));

        // The address box has the focus and is left as it opened; then the folder, the
        // thread count and the start button.
        QVERIFY(Xdotool({"key", "Tab"}));
        QVERIFY(Type(folder.path()));
        QVERIFY(Type(QStringLiteral("2")));
        QVERIFY(Xdotool({"key", "space"}));
        const QString saved = folder.filePath(QStringLiteral("handed-over.bin"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile(saved).size() == static_cast<qint64>(content.size()) &&
                                     ReadFileBytes(saved.toStdString()) == content,
                                 kProgramLimitMs);

        QVERIFY(Xdotool({"key", "Escape"}));
        QVERIFY2(torvane.waitForFinished(kProgramLimitMs), "torvane did not end after Escape");
        const QByteArray errors = torvane.readAllStandardError();
        QVERIFY2(!errors.contains("Sanitizer"), errors.constData());
        QCOMPARE(torvane.exitCode(), 0);
        for (const TestHttpServer::Request& request : server.Requests()) {
            QCOMPARE(request.path, std::string("/handed-over.bin"));
        }
    }

#ifdef TORVANE_TEST_THROUGH_PROXY
    // Started with standard error closed, the program's messages go nowhere: its standard
    // error is /dev/null before it opens anything for its proxy, so that neither its
    // connection to the proxy's keeper nor a file of its own takes that number.
    void closedStandardErrorGoesToNothingItOpens() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::uint16_t port = FreeLoopbackPort();
        QProcess torvane;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        torvane.setProcessEnvironment(env);
        torvane.setChildProcessModifier([] { ::close(STDERR_FILENO); });
        torvane.start(QStringLiteral(TORVANE_EXECUTABLE),
                      {QString::number(port), QString::fromStdString(WriteProjectProxyConfig(
                                                  dir.path().toStdString(), port))});
        const bool bServed = WaitUntil([port] { return IsListeningOnLoopback(port); },
                                       std::chrono::milliseconds(kProgramLimitMs));
        const QString standardError =
            QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/2").arg(torvane.processId()));
        torvane.kill();
        torvane.waitForFinished(kProgramLimitMs);
        QVERIFY2(bServed, "the program did not bring up its proxy");
        QCOMPARE(standardError, QStringLiteral("/dev/null"));
    }
#endif

  private:
    QByteArray m_usage;
};

QTEST_GUILESS_MAIN(ProgramCommandLineTest)
#include "ProgramCommandLineTest.moc"
