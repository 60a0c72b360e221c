// The real program on a virtual X display, driven with xdotool like a person: it starts a
// download against a server that holds every range, and is closed with Escape while the
// download runs. It must end at once and cleanly (status 0, no sanitizer report) without
// waiting for its download threads, and leave the folder as it was: a file of the target's
// name from an earlier download untouched and no part file beside it. In the proxy build it runs as
// its twin on a free port (ProgramTwin.cpp): it must bring up its own proxy there, download through
// it, and, being the only copy, leave no proxy there soon after it ends. Runs under xvfb-run.
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TestHttpServer.h"
#include "tests/ui/ProgramCopy.h"
#include "tests/ui/ProjectProxyConfig.h"
#include "tests/ui/XdotoolDriver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

namespace {

constexpr std::chrono::seconds kRequestLimit{15};

} // namespace

class ProgramExitTest : public QObject {
    Q_OBJECT

  private slots:
    void closingMidDownloadEndsAtOnceWithZero() {
        TestHttpServer server(std::string(256 * 1024, 'x'), TestHttpServer::Mode::HoldRanges);
        QTemporaryDir folder;
        QTemporaryDir configDir;
        QVERIFY(folder.isValid() && configDir.isValid());
        const QString oldFile = folder.filePath(QStringLiteral("file.bin"));
        {
            QFile earlier(oldFile);
            QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("an earlier download") > 0);
        }
        const std::uint16_t proxyPort = FreeLoopbackPort();
        ProgramCopy torvane(proxyPort,
                            WriteProjectProxyConfig(configDir.path().toStdString(), proxyPort));
        QVERIFY(torvane.WaitForWindow());
        QVERIFY(torvane.StartDownload(server.Url("/file.bin"), folder.path(), 3));
        QVERIFY2(server.WaitForRequests(2, kRequestLimit), "the download did not begin");
#ifdef TORVANE_TEST_THROUGH_PROXY
        // Nothing else serves that port: the requests came through the program's own proxy.
        QVERIFY2(IsListeningOnLoopback(proxyPort), "the program's proxy is not there");
#endif
        QVERIFY(torvane.Close());
#ifdef TORVANE_TEST_THROUGH_PROXY
        QVERIFY2(LoopbackPortFreedWithin(proxyPort, std::chrono::seconds(5)),
                 "the program's proxy outlived it");
#endif
        server.ReleaseHeld();
        QCOMPARE(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("file.bin")});
        QFile earlier(oldFile);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("an earlier download"));
    }
};

QTEST_GUILESS_MAIN(ProgramExitTest)
#include "ProgramExitTest.moc"
