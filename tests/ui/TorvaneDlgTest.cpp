// The real main dialog, offscreen, driven like a person: start-up state, the input checks,
// the folder browser and the system menu with the About box. Nothing here touches the
// network: URLs that pass the checks are not http, so a started download fails at once.
#include "ui/TorvaneDlg.h"
#include "platform/core/Thread.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiStartup.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/ScopedEnv.h"
#include "tests/ui/DialogDriver.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kDownloadError = QStringLiteral("下载过程中遇到错误！");

// Waits until a started download has given the inputs back and all its threads have ended.
bool DownloadEnded(const CWnd& dlg) {
    return WaitForEngineThreads() && QTest::qWaitFor([&] { return InputsEnabled(dlg, true); });
}

} // namespace

class TorvaneDlgTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { StartGuiLayer(*qApp); }

    void startupState() {
        CTorvaneDlg dlg;
        RunModal(dlg, [&] {
            QVERIFY(EditOf(dlg, IDC_EDIT_URL)->text().startsWith(QStringLiteral("https://")));
            QCOMPARE(EditOf(dlg, IDC_EDIT_THREADS)->text(), QStringLiteral("5"));
            QVERIFY(dlg.m_strUrl.IsEmpty()); // the members wait for the first exchange
            QCOMPARE(dlg.m_nThreadCount, 0u);
            QCOMPARE(StatusText(dlg), QStringLiteral("初始化成功，准备就绪"));
            QVERIFY(InputsEnabled(dlg, true));

            QWidget* pWindow = dlg.GetQWidget();
            const QRect tmpl =
                DialogUnitsToPixels(DialogBaseUnitsOf(pWindow->font()), 0, 0, 303, 91);
            QCOMPARE(pWindow->width(), tmpl.width());
            QCOMPARE(pWindow->height(), tmpl.height() + 15);
            CRect rect; // the outer rectangle: the same client area plus the frame
            dlg.GetWindowRect(&rect);
            const QRect frame = pWindow->frameGeometry();
            QCOMPARE(QRect(rect.left, rect.top, rect.Width(), rect.Height()), frame);
            QCOMPARE(frame.height() - pWindow->height(), frame.width() - pWindow->width());

            const QRect bar = pWindow->findChild<QStatusBar*>()->geometry();
            QCOMPARE(bar.left(), 0);
            QCOMPARE(bar.width(), pWindow->width());
            QCOMPARE(bar.bottom() + 1, pWindow->height());

            QVERIFY(!pWindow->windowIcon().pixmap(32, 32).isNull()); // icon 128 renders
            const HICON hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
            QCOMPARE(dlg.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(hIcon));
        });
    }

    // The proposed save folder on accounts with and without a download folder. "~" in
    // "expected" stands for the home folder.
    void defaultSaveFolder_data() {
        QTest::addColumn<bool>("bHomeExists");
        QTest::addColumn<QString>("userDirs"); // the download folder named in user-dirs.dirs
        QTest::addColumn<QString>("folder");   // made under the home folder, if any
        QTest::addColumn<QString>("file");     // a plain file made there, if any
        QTest::addColumn<QString>("expected");

        QTest::newRow("Downloads present") << true << ""
                                           << "Downloads"
                                           << ""
                                           << "~/Downloads/";
        QTest::newRow("user-dirs folder present") << true << "下载"
                                                  << "下载"
                                                  << ""
                                                  << "~/下载/";
        QTest::newRow("user-dirs folder absent, Downloads present") << true << "下载"
                                                                    << "Downloads"
                                                                    << ""
                                                                    << "~/";
        QTest::newRow("no download folder") << true << ""
                                            << ""
                                            << ""
                                            << "~/";
        QTest::newRow("Downloads is a file") << true << ""
                                             << ""
                                             << "Downloads"
                                             << "~/";
        QTest::newRow("no home folder either") << false << ""
                                               << ""
                                               << ""
                                               << "/";
    }

    void defaultSaveFolder() {
        QFETCH(bool, bHomeExists);
        QFETCH(QString, userDirs);
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(QString, expected);

        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString home = base.filePath(QStringLiteral("home"));
        const QString config = base.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(config));
        if (bHomeExists) {
            QVERIFY(QDir().mkpath(home));
        }
        if (!folder.isEmpty()) {
            QVERIFY(QDir(home).mkpath(folder));
        }
        if (!file.isEmpty()) {
            QFile plain(home + u'/' + file);
            QVERIFY(plain.open(QIODevice::WriteOnly));
        }
        if (!userDirs.isEmpty()) {
            QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
            QVERIFY(dirs.open(QIODevice::WriteOnly));
            dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/" + userDirs.toUtf8() + "\"\n");
        }
        const ScopedEnv homeEnv("HOME", home.toStdString());
        const ScopedEnv configEnv("XDG_CONFIG_HOME", config.toStdString());

        CTorvaneDlg dlg;
        RunModal(dlg, [&] {
            QCOMPARE(EditOf(dlg, IDC_EDIT_SAVEPATH)->text(),
                     expected.replace(QStringLiteral("~"), home));
        });
    }

    void inputChecks_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("threads");
        QTest::addColumn<QString>("caption"); // empty: accepted, a download starts
        QTest::addColumn<QString>("message");

        const QString kUrl = QStringLiteral("ftp://example/file.bin");
        const QString kPrompt = QStringLiteral("提示");
        const QString kUrlMessage = QStringLiteral("请将URL填写完整！");
        const QString kFolderMessage = QStringLiteral("请填写好文件的保存路径！");
        const QString kThreadsMessage =
            QStringLiteral("下载线程数请设定在 1 - 10 之间，谢谢合作！");

        QTest::newRow("url of 7 refused") << "ftp://a"
                                          << "/tmp"
                                          << "5" << kPrompt << kUrlMessage;
        QTest::newRow("empty url refused") << ""
                                           << "/tmp"
                                           << "5" << kPrompt << kUrlMessage;
        QTest::newRow("url of 8 accepted") << "ftp://ab"
                                           << "/tmp"
                                           << "5"
                                           << ""
                                           << "";
        QTest::newRow("folder of 1 refused") << kUrl << "/"
                                             << "5" << kPrompt << kFolderMessage;
        QTest::newRow("folder of 2 accepted") << kUrl << "/x"
                                              << "5"
                                              << ""
                                              << "";
        QTest::newRow("threads 0 refused") << kUrl << "/tmp"
                                           << "0" << kPrompt << kThreadsMessage;
        QTest::newRow("threads 11 refused") << kUrl << "/tmp"
                                            << "11" << kPrompt << kThreadsMessage;
        QTest::newRow("threads 1 accepted") << kUrl << "/tmp"
                                            << "1"
                                            << ""
                                            << "";
        QTest::newRow("threads 10 accepted") << kUrl << "/tmp"
                                             << "10"
                                             << ""
                                             << "";
        QTest::newRow("threads abc refused by the exchange") << kUrl << "/tmp"
                                                             << "abc"
                                                             << "Torvane"
                                                             << "请输入一个正整数。";
        QTest::newRow("all three wrong: the url message only") << "ftp://a"
                                                               << "/"
                                                               << "0" << kPrompt << kUrlMessage;
    }

    void inputChecks() {
        QFETCH(QString, url);
        QFETCH(QString, folder);
        QFETCH(QString, threads);
        QFETCH(QString, caption);
        QFETCH(QString, message);

        CTorvaneDlg dlg;
        MessageBoxAnswerer answerer;
        RunModal(dlg, [&] {
            TypeInto(dlg, IDC_EDIT_URL, url);
            TypeInto(dlg, IDC_EDIT_SAVEPATH, folder);
            TypeInto(dlg, IDC_EDIT_THREADS, threads);
            ClickButton(dlg, IDC_BTN_START);
            if (!caption.isEmpty()) {
                QCOMPARE(answerer.Boxes().size(), std::size_t{1});
                const SeenBox& box = answerer.Boxes().front();
                QCOMPARE(box.caption, caption);
                QCOMPARE(box.text, message);
                QCOMPARE(box.icon, QMessageBox::NoIcon);
                QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
                QVERIFY(InputsEnabled(dlg, true));
                QCOMPARE(AfxRunningThreadCount(), 0);
                return;
            }
            QVERIFY(answerer.Boxes().empty());
            QVERIFY(InputsEnabled(dlg, false));
            // Not http: the download fails at its first request and gives the inputs back.
            QVERIFY(DownloadEnded(dlg));
            QCOMPARE(answerer.Boxes().size(), std::size_t{1});
            QCOMPARE(answerer.Boxes().front().text, kDownloadError);
        });
    }

    // An earlier start left 5 in the member: a refused count must not start a download with it.
    void refusedCountAfterAStartStartsNothing() {
        CTorvaneDlg dlg;
        MessageBoxAnswerer answerer;
        RunModal(dlg, [&] {
            TypeInto(dlg, IDC_EDIT_URL, QStringLiteral("ftp://example/file.bin"));
            TypeInto(dlg, IDC_EDIT_SAVEPATH, QStringLiteral("/tmp"));
            ClickButton(dlg, IDC_BTN_START);
            QVERIFY(DownloadEnded(dlg));
            QCOMPARE(dlg.m_nThreadCount, 5u);

            TypeInto(dlg, IDC_EDIT_THREADS, QStringLiteral("abc"));
            ClickButton(dlg, IDC_BTN_START);
            QVERIFY(InputsEnabled(dlg, true));
            QCOMPARE(AfxRunningThreadCount(), 0);
            QCOMPARE(answerer.Boxes().size(), std::size_t{2});
            QCOMPARE(answerer.Boxes().back().text, QStringLiteral("请输入一个正整数。"));
            QCOMPARE(dlg.m_nThreadCount, 5u);
            QCOMPARE(dlg.GetQWidget()->focusWidget(), EditOf(dlg, IDC_EDIT_THREADS));
        });
    }

    void browse_data() {
        QTest::addColumn<bool>("choose");
        QTest::newRow("a chosen folder fills the box") << true;
        QTest::newRow("cancel leaves the box") << false;
    }

    void browse() {
        QFETCH(bool, choose);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CTorvaneDlg dlg;
        RunModal(dlg, [&] {
            const QString before = EditOf(dlg, IDC_EDIT_SAVEPATH)->text();
            bool bAsked = false;
            AnswerNextModal<QFileDialog>([&](QFileDialog* pChooser) {
                bAsked = true;
                if (!choose) {
                    QTest::keyClick(pChooser, Qt::Key_Escape);
                    return;
                }
                auto* pName = pChooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                pName->setText(dir.path());
                QTest::keyClick(pName, Qt::Key_Return);
            });
            ClickButton(dlg, IDC_BTN_BROWSE);
            QVERIFY(bAsked);
            QCOMPARE(EditOf(dlg, IDC_EDIT_SAVEPATH)->text(), choose ? dir.path() : before);
            QVERIFY(dlg.m_strSavePath.IsEmpty());
            QVERIFY(InputsEnabled(dlg, true));
            QCOMPARE(AfxRunningThreadCount(), 0);
            QCOMPARE(StatusText(dlg), QStringLiteral("初始化成功，准备就绪"));
        });
    }

    void systemMenuOpensAbout_data() {
        QTest::addColumn<bool>("rightClick");
        QTest::newRow("Alt+Space") << false;
        QTest::newRow("right-click on the background") << true;
    }

    void systemMenuOpensAbout() {
        QFETCH(bool, rightClick);
        CTorvaneDlg dlg;
        RunModal(dlg, [&] {
            QWidget* pWindow = dlg.GetQWidget();
            const QString urlBefore = EditOf(dlg, IDC_EDIT_URL)->text();
            QMenu* pMenu = OpenSystemMenu(pWindow, rightClick);
            QVERIFY(pMenu != nullptr);
            const QList<QAction*> actions = pMenu->actions();
            QVERIFY(actions.size() >= 2);
            QVERIFY(actions[actions.size() - 2]->isSeparator());
            QCOMPARE(actions.back()->text(), QStringLiteral("关于 Torvane(&A)..."));

            QStringList aboutTexts;
            AnswerNextModal<QDialog>([&](QDialog* pAbout) {
                aboutTexts << pAbout->windowTitle();
                for (const QLabel* pLabel : pAbout->findChildren<QLabel*>()) {
                    if (!pLabel->text().isEmpty()) {
                        aboutTexts << pLabel->text();
                    }
                }
                QPushButton* pOk = pAbout->findChild<QPushButton*>();
                aboutTexts << pOk->text();
                QTest::mouseClick(pOk, Qt::LeftButton);
            });
            QTest::keyClick(pMenu, Qt::Key_Up); // the last entry
            QTest::keyClick(pMenu, Qt::Key_Return);
            QTRY_VERIFY(!aboutTexts.isEmpty());
            QCOMPARE(aboutTexts.mid(0, 2), (QStringList{QStringLiteral("关于 Torvane"),
                                                        QStringLiteral("Torvane，1.0 版")}));
            QCOMPARE(aboutTexts.back(), QStringLiteral("确定"));

            QTRY_COMPARE(QApplication::activeModalWidget(), pWindow);
            QVERIFY(pWindow->isVisible());
            QCOMPARE(EditOf(dlg, IDC_EDIT_URL)->text(), urlBefore);
            QCOMPARE(StatusText(dlg), QStringLiteral("初始化成功，准备就绪"));
        });
    }

    void systemMenuCloseEndsTheDialog() {
        CTorvaneDlg dlg;
        bool bClosedByMenu = false;
        const INT_PTR nResult = RunModal(dlg, [&] {
            QMenu* pMenu = OpenSystemMenu(dlg.GetQWidget(), false);
            QVERIFY(pMenu != nullptr);
            QCOMPARE(pMenu->actions().front()->text(), QStringLiteral("关闭"));
            QTest::keyClick(pMenu, Qt::Key_Down); // the first entry
            QTest::keyClick(pMenu, Qt::Key_Return);
            bClosedByMenu = QTest::qWaitFor([&] { return !dlg.GetQWidget()->isVisible(); }, 5000);
        });
        QVERIFY(bClosedByMenu);
        QCOMPARE(nResult, INT_PTR{IDCANCEL});
    }

  private:
    // The system menu the dialog opened, or null when none appeared.
    static QMenu* OpenSystemMenu(QWidget* pWindow, bool bRightClick) {
        if (bRightClick) {
            const QPoint pos(4, pWindow->height() / 2);
            QContextMenuEvent event(QContextMenuEvent::Mouse, pos, pWindow->mapToGlobal(pos));
            QApplication::sendEvent(pWindow, &event);
        } else {
            QWidget* pFocus = pWindow->focusWidget();
            QTest::keyClick(pFocus != nullptr ? pFocus : pWindow, Qt::Key_Space, Qt::AltModifier);
        }
        if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000)) {
            return nullptr;
        }
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
};

QTEST_MAIN(TorvaneDlgTest)
#include "TorvaneDlgTest.moc"
