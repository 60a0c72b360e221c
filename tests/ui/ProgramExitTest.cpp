// The real program on a virtual X display, driven with xdotool like a person: it starts a
// download against a server that holds every range, and is closed with Escape while the
// download runs. It must end at once and cleanly (status 0, no sanitizer report) without
// waiting for its download threads. In the proxy build it runs as its twin on a free port
// (ProgramTwin.cpp): it must bring up its own proxy there, download through it, and take
// it along when it ends. Runs under xvfb-run.
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TestHttpServer.h"
#include "tests/ui/ProjectProxyConfig.h"
#include "tests/ui/XdotoolDriver.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

// The program starts and ends within a few seconds; only a hang or a crash reaches this.
constexpr int kExitLimitMs = 15000;

} // namespace

class ProgramExitTest : public QObject {
    Q_OBJECT

  private slots:
    void closingMidDownloadEndsAtOnceWithZero() {
        TestHttpServer server(std::string(256 * 1024, 'x'), TestHttpServer::Mode::HoldRanges);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QStringList arguments;
#ifdef TORVANE_TEST_THROUGH_PROXY
        QTemporaryDir configDir;
        QVERIFY(configDir.isValid());
        const std::uint16_t proxyPort = FreeLoopbackPort();
        const std::string config =
            WriteProjectProxyConfig(configDir.path().toStdString(), proxyPort);
        arguments << QString::number(proxyPort) << QString::fromStdString(config);
#endif

        QProcess torvane;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        torvane.setProcessEnvironment(env);
        torvane.start(QStringLiteral(TORVANE_EXECUTABLE), arguments);
        QVERIFY(torvane.waitForStarted(kExitLimitMs));

        QVERIFY(FocusWindow(QStringLiteral("多线程下载文件")));

        // The URL box has the focus; then the folder, the thread count and the start button.
        QVERIFY(Type(QString::fromStdString(server.Url("/file.bin"))));
        QVERIFY(Type(folder.path()));
        QVERIFY(Type(QStringLiteral("3")));
        QVERIFY(Xdotool({"key", "space"}));
        QVERIFY(server.WaitForRequests(2, std::chrono::milliseconds(kExitLimitMs)));
#ifdef TORVANE_TEST_THROUGH_PROXY
        // Nothing else serves that port: the requests came through the program's own proxy.
        QVERIFY2(IsListeningOnLoopback(proxyPort), "the program's proxy is not there");
#endif

        QVERIFY(Xdotool({"key", "Escape"}));
        QVERIFY2(torvane.waitForFinished(kExitLimitMs), "torvane did not end after Escape");
        const QByteArray errors = torvane.readAllStandardError();
        QVERIFY2(!errors.contains("Sanitizer"), errors.constData());
        QCOMPARE(torvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(torvane.exitCode(), 0);
#ifdef TORVANE_TEST_THROUGH_PROXY
        QVERIFY2(LoopbackPortFreedWithin(proxyPort, std::chrono::seconds(5)),
                 "the program's proxy outlived it");
#endif
        server.ReleaseHeld();
    }
};

QTEST_GUILESS_MAIN(ProgramExitTest)
#include "ProgramExitTest.moc"
