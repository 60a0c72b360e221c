// Downloads through the real main dialog, offscreen, against the local test server (and,
// in the default build, through a tinyproxy of the test's own on a free port of 127.0.0.1):
// a complete download, an address pasted with white space, a drop refused while a download
// runs, a failing server, and closing the dialog while a download runs.
#include "engine/HttpRequestSetup.h"
#include "engine/RetryPolicy.h"
#include "platform/core/Thread.h"
#include "platform/gui/GuiStartup.h"
#include "platform/proxy/LocalProxy.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/LocalProxy.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/ui/DialogDriver.h"
#include "ui/TorvaneDlg.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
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
        // A failing server is asked again before the message: in moments here.
        SetRetryPausesForTests(std::chrono::milliseconds(10), std::chrono::milliseconds(100));
#ifdef TORVANE_TEST_THROUGH_PROXY
        m_pProxy = std::make_unique<LocalProxy>();
        const std::string address = m_pProxy->Address(); // ASCII: digits, dots and a colon
        SetLocalProxyServerForTests(std::wstring(address.begin(), address.end()));
        InstallProxyPolicy(); // as the program's start-up does; without it nothing is sent
#endif
    }

    void cleanupTestCase() {
        SetRetryPausesForTests(kFirstRetryPause, kLongestRetryPause);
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

    // The address is trimmed of white space at both ends before it is checked and used; the
    // folder is taken as it is, so one ending in a space is kept.
    void pastedWhiteSpace_data() {
        QTest::addColumn<QString>("url");     // %1 stands for the server's address of the file
        QTest::addColumn<QString>("folder");  // made in the test's folder
        QTest::addColumn<QString>("message"); // empty: the download succeeds

        QTest::newRow("space before, space and line break after") << " %1 \n"
                                                                  << "in"
                                                                  << "";
        QTest::newRow("tabs and CR LF") << "\t\t%1\r\n"
                                        << "in"
                                        << "";
        QTest::newRow("folder ending in a space kept") << "%1"
                                                       << "in "
                                                       << "";
        QTest::newRow("7 characters once trimmed") << "   ftp://a \t\n"
                                                   << "in"
                                                   << "请将URL填写完整！";
    }

    void pastedWhiteSpace() {
        QFETCH(QString, url);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        const std::string content = MakeContent(64 * 1024 + 3);
        TestHttpServer server(content);
        QVERIFY(QDir(m_dir->path()).mkdir(folder));
        const QString target = m_dir->filePath(folder);

        CTorvaneDlg dlg;
        MessageBoxAnswerer answerer;
        RunModal(dlg, [&] {
            const QString serverUrl = QString::fromStdString(server.Url("/file.bin"));
            PasteInto(dlg, IDC_EDIT_URL, QString(url).replace(QStringLiteral("%1"), serverUrl));
            TypeInto(dlg, IDC_EDIT_SAVEPATH, target);
            TypeInto(dlg, IDC_EDIT_THREADS, QStringLiteral("2"));
            ClickButton(dlg, IDC_BTN_START);
            // A download's message, if any, comes before it gives the inputs back.
            QTRY_VERIFY_WITH_TIMEOUT(InputsEnabled(dlg, true), kDownloadTimeoutMs);
            QCOMPARE(answerer.Boxes().size(), std::size_t{message.isEmpty() ? 0u : 1u});
            if (message.isEmpty()) {
                QTRY_COMPARE_WITH_TIMEOUT(StatusText(dlg), QStringLiteral("下载进度: 100%"), 2000);
            }
        });
        QVERIFY(WaitForEngineThreads());
        if (!message.isEmpty()) {
            QCOMPARE(answerer.Boxes().size(), std::size_t{1});
            QCOMPARE(answerer.Boxes().front().text, message);
            QVERIFY(server.Requests().empty());
            return;
        }
        QVERIFY(answerer.Boxes().empty());
        QCOMPARE(ReadAll(target + QStringLiteral("/file.bin")), QByteArray::fromStdString(content));
        for (const TestHttpServer::Request& request : server.Requests()) {
            QCOMPARE(request.path, std::string("/file.bin"));
        }
    }

    // A drop while a download runs is refused and leaves the address alone; once the
    // download has given the inputs back, a drop is taken again.
    void dropRefusedWhileDownloading() {
        TestHttpServer server(MakeContent(64 * 1024), TestHttpServer::Mode::HoldRanges);
        CTorvaneDlg dlg;
        RunModal(dlg, [&] {
            StartDownload(dlg, server, m_dir->path(), 2);
            QVERIFY(RangesRequested(server));
            const QString address = EditOf(dlg, IDC_EDIT_URL)->text();
            QMimeData link;
            link.setData(QStringLiteral("text/uri-list"), "http://127.0.0.1/other.zip\r\n");
            const QPoint onFolderBox =
                dlg.GetDlgItem(IDC_EDIT_SAVEPATH)->GetQWidget()->geometry().center();
            QVERIFY(!DragAndDrop(dlg, onFolderBox, link));
            QCOMPARE(EditOf(dlg, IDC_EDIT_URL)->text(), address);

            server.ReleaseHeld();
            QTRY_VERIFY_WITH_TIMEOUT(InputsEnabled(dlg, true), kDownloadTimeoutMs);
            QVERIFY(DragAndDrop(dlg, onFolderBox, link));
            QCOMPARE(EditOf(dlg, IDC_EDIT_URL)->text(),
                     QStringLiteral("http://127.0.0.1/other.zip"));
        });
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
        // The cause under it: the status line of the first range that failed, and its retries.
        QVERIFY2(box.informativeText.startsWith(
                     QStringLiteral("服务器回答：500 Internal Server Error（范围 bytes=")),
                 qPrintable(box.informativeText));
        QVERIFY2(box.informativeText.endsWith(QStringLiteral("（已重试 5 次）")),
                 qPrintable(box.informativeText));
        QCOMPARE(box.caption, QStringLiteral("Torvane"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
        QVERIFY(box.bOnGuiThread);
    }

    // Escape ends the dialog and the object goes while the controller and its workers still
    // run; they must leave it alone (AddressSanitizer watches) and end on their own, keeping
    // nothing of a download no window waits for.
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
        QCOMPARE(
            QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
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
