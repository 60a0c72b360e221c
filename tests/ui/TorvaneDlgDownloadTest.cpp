// Downloads through the real main dialog, offscreen, against the local test server (and,
// in the default build, through a tinyproxy of the test's own on a free port of 127.0.0.1):
// a complete download, a failing server, and closing the dialog while a download runs.
#include "engine/HttpRequestSetup.h"
#include "platform/core/Thread.h"
#include "platform/gui/GuiStartup.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/LocalProxy.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/ui/DialogDriver.h"
#include "ui/TorvaneDlg.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// A download here takes well under a second; waits give up this long after that.
constexpr int kDownloadTimeoutMs =
    static_cast<int>(std::chrono::milliseconds(kEngineWaitLimit).count());

// The file's bytes in the form QCOMPARE prints.
QByteArray ReadAll(const QString& path) {
    return QByteArray::fromStdString(ReadFileBytes(path.toStdString()));
}

// Types the download into the dialog and presses the start button.
void StartDownload(const CWnd& dlg, const TestHttpServer& server, const QString& folder,
                   int nThreads) {
    TypeInto(dlg, IDC_EDIT_URL, QString::fromStdString(server.Url("/file.bin")));
    TypeInto(dlg, IDC_EDIT_SAVEPATH, folder);
    TypeInto(dlg, IDC_EDIT_THREADS, QString::number(nThreads));
    ClickButton(dlg, IDC_BTN_START);
}

// Every request the server got came through the test's proxy in the proxy build (it marks
// what it forwards with an X-Tinyproxy header) and straight from the engine otherwise.
void ExpectRoutedAsBuilt(const TestHttpServer& server) {
#ifdef TORVANE_TEST_THROUGH_PROXY
    const bool bThroughProxy = true;
#else
    const bool bThroughProxy = false;
#endif
    QVERIFY(!server.Requests().empty());
    for (const TestHttpServer::Request& request : server.Requests()) {
        QVERIFY2((request.head.find("X-Tinyproxy:") != std::string::npos) == bThroughProxy,
                 request.head.c_str());
    }
}

// The HEAD probe and at least one ranged GET have reached the server.
bool RangesRequested(const TestHttpServer& server) {
    return server.WaitForRequests(2, kEngineWaitLimit);
}

} // namespace

class TorvaneDlgDownloadTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        StartGuiLayer(*qApp);
#ifdef TORVANE_TEST_THROUGH_PROXY
        m_pProxy = std::make_unique<LocalProxy>();
        const std::string address = m_pProxy->Address(); // ASCII: digits, dots and a colon
        SetLocalProxyServerForTests(std::wstring(address.begin(), address.end()));
#endif
    }

    void cleanupTestCase() {
        SetLocalProxyServerForTests({});
        m_pProxy.reset();
    }

    void init() {
        QVERIFY(m_dir.emplace().isValid());
    }

    void cleanup() {
        QVERIFY(WaitForEngineThreads());
    }

    void downloadCompletes() {
        const std::string content = MakeContent(300 * 1024 + 7);
        TestHttpServer server(content);
        CTorvaneDlg dlg;
        MessageBoxAnswerer answerer;
        RunModal(dlg, [&] {
            StartDownload(dlg, server, m_dir->path(), 4);
            QVERIFY(InputsEnabled(dlg, false));
            QTRY_COMPARE_WITH_TIMEOUT(StatusText(dlg), QStringLiteral("下载进度: 100%"),
                                      kDownloadTimeoutMs);
            QTRY_VERIFY_WITH_TIMEOUT(InputsEnabled(dlg, true), kDownloadTimeoutMs);
        });
        QVERIFY(answerer.Boxes().empty());
        ExpectRoutedAsBuilt(server);
        const QByteArray written = ReadAll(m_dir->filePath(QStringLiteral("file.bin")));
        QCOMPARE(written.size(), static_cast<qsizetype>(content.size()));
        QVERIFY(written == QByteArray::fromStdString(content));
    }

    void failingServerReportsOnce() {
        TestHttpServer server(MakeContent(64 * 1024), TestHttpServer::Mode::FailRanges);
        CTorvaneDlg dlg;
        MessageBoxAnswerer answerer;
        RunModal(dlg, [&] {
            StartDownload(dlg, server, m_dir->path(), 3);
            QVERIFY(InputsEnabled(dlg, false));
            QTRY_VERIFY_WITH_TIMEOUT(InputsEnabled(dlg, true), kDownloadTimeoutMs);
            QVERIFY(WaitForEngineThreads());
        });
        QCOMPARE(answerer.Boxes().size(), std::size_t{1});
        const SeenBox& box = answerer.Boxes().front();
        QCOMPARE(box.text, QStringLiteral("下载过程中遇到错误！"));
        QCOMPARE(box.caption, QStringLiteral("Torvane"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
        QVERIFY(box.bOnGuiThread);
    }

    // Escape ends the dialog and the object goes while the controller and its workers still
    // run; they must leave it alone (AddressSanitizer watches) and finish on their own.
    void closingMidDownloadLeavesTheDialogAlone() {
        const std::string content = MakeContent(128 * 1024);
        TestHttpServer server(content, TestHttpServer::Mode::HoldRanges);
        {
            CTorvaneDlg dlg;
            const INT_PTR nResult = RunModal(dlg, [&] {
                StartDownload(dlg, server, m_dir->path(), 4);
                QVERIFY(RangesRequested(server));
                QTest::keyClick(dlg.GetQWidget(), Qt::Key_Escape);
            });
            QCOMPARE(nResult, INT_PTR{IDCANCEL});
            QVERIFY(AfxRunningThreadCount() > 0);
        }
        server.ReleaseHeld();
        QVERIFY(WaitForEngineThreads());
        QCOMPARE(ReadAll(m_dir->filePath(QStringLiteral("file.bin"))),
                 QByteArray::fromStdString(content));
    }

    // Enter closes the dialog during a download without exchanging the (disabled) inputs
    // into members the controller owns: the save path stays the controller's target path.
    void enterMidDownloadKeepsTheControllersMembers() {
        TestHttpServer server(MakeContent(64 * 1024), TestHttpServer::Mode::HoldRanges);
        CTorvaneDlg dlg;
        const INT_PTR nResult = RunModal(dlg, [&] {
            StartDownload(dlg, server, m_dir->path(), 2);
            QVERIFY(RangesRequested(server));
            QTest::keyClick(dlg.GetQWidget(), Qt::Key_Return);
        });
        QCOMPARE(nResult, INT_PTR{IDOK});
        // The controller set it before its workers asked for their ranges.
        QCOMPARE(dlg.m_strSavePath.ToQString(), m_dir->filePath(QStringLiteral("file.bin")));
        server.ReleaseHeld();
        QVERIFY(WaitForEngineThreads());
    }

  private:
    std::unique_ptr<LocalProxy> m_pProxy;
    std::optional<QTemporaryDir> m_dir;
};

QTEST_MAIN(TorvaneDlgDownloadTest)
#include "TorvaneDlgDownloadTest.moc"
