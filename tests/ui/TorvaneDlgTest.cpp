// The real main dialog, offscreen, driven like a person: start-up state, the address it is
// started with, the input checks, an address dropped on it, the folder browser, the names a
// screen reader hears, and the system menu with the About box. Nothing here touches the network:
// URLs that pass the checks are not http, so a started download fails at once.
#include "ui/TorvaneDlg.h"
#include "platform/core/Thread.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/DialogTemplate.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiStartup.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/ScopedEnv.h"
#include "tests/ui/DialogDriver.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A download that started and then failed shows this text; a refused input shows another, so
// inputChecks can tell the two apart.
const QString kDownloadError = QStringLiteral("下载过程中遇到错误！");

// What a screen reader hears for each input box and button of the window, in template order.
QStringList AccessibleNames(const QWidget* pWindow) {
    QStringList names;
    // Only direct children count, so a widget nested inside a control adds no entry. The callers
    // compare the whole list, so order and number matter as well as the names.
    for (QWidget* pControl : pWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QLineEdit*>(pControl) == nullptr &&
            qobject_cast<QPushButton*>(pControl) == nullptr) {
            continue;
        }
        const QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(pControl);
        // A control without an accessible interface gives an empty entry instead of none, which
        // keeps the later names in their places when a comparison fails.
        names << (pAccessible != nullptr ? pAccessible->text(QAccessible::Name) : QString());
    }
    return names;
}

// The application object's command line for one scope, as the program's start sets it.
class ScopedCmdLine {
  public:
    // The old pointer is saved in the initializer list, before the body overwrites it.
    explicit ScopedCmdLine(const QString& text)
        : m_strText(text.toStdWString()), m_lpOld(AfxGetApp()->m_lpCmdLine) {
        AfxGetApp()->m_lpCmdLine = m_strText.c_str();
    }
    // The application object points into this object's own string, and a copy would put the old
    // pointer back a second time.
    ScopedCmdLine(const ScopedCmdLine&) = delete;
    ScopedCmdLine& operator=(const ScopedCmdLine&) = delete;
    // The body runs before the members are destroyed, so the application object stops pointing at
    // m_strText while that string still exists.
    ~ScopedCmdLine() { AfxGetApp()->m_lpCmdLine = m_lpOld; }

  private:
    // Owns the characters m_lpCmdLine points at, so it must stay unchanged for the whole scope.
    std::wstring m_strText;
    LPCTSTR m_lpOld;
};

// The middle of a control, or of the window's background left of the group box, in the
// window's coordinates.
QPoint PlaceOf(const CWnd& dlg, int nID) {
    // IDC_STATIC names no control here; it is the callers' sign for the bare background.
    if (nID == IDC_STATIC) {
        return QPoint(4, dlg.GetQWidget()->height() / 2);
    }
    // A widget's geometry is given in its parent's coordinates, which are the window's for a
    // control placed directly in it.
    return dlg.GetDlgItem(nID)->GetQWidget()->geometry().center();
}

// Waits until a started download has given the inputs back and all its threads have ended.
bool DownloadEnded(const CWnd& dlg) {
    // If the threads do not end, the second wait is skipped and the result is false. qWaitFor
    // handles events while it polls, so work still queued for the dialog can give the inputs back;
    // it gives up after its default of 5 seconds.
    return WaitForEngineThreads() && QTest::qWaitFor([&] { return InputsEnabled(dlg, true); });
}

} // namespace

// The tests do their steps in a lambda that RunModal runs while the dialog is open. A failed
// QVERIFY or QCOMPARE in there returns from the lambda only, so the lines after RunModal still run
// and must cope with steps that were cut short. A slot ending in _data fills the rows for the test
// of the same name. The helpers at the end are not slots, so QTest does not run them as tests.
class TorvaneDlgTest : public QObject {
    Q_OBJECT

  private slots:
    // QTest calls this once before the first test, when QTEST_MAIN has already made the
    // application object that qApp refers to.
    void initTestCase() { StartGuiLayer(*qApp); }

    void startupState() {
        CTorvaneDlg dlg;
        RunModal(dlg, [&] {
            // Only the scheme is checked, so another https default address needs no change here.
            QVERIFY(EditOf(dlg, IDC_EDIT_URL)->text().startsWith(QStringLiteral("https://")));
            QCOMPARE(EditOf(dlg, IDC_EDIT_THREADS)->text(), QStringLiteral("5"));
            QVERIFY(dlg.m_strUrl.IsEmpty()); // the members wait for the first exchange
            QCOMPARE(dlg.m_nThreadCount, 0u);
            QCOMPARE(StatusText(dlg), QStringLiteral("初始化成功，准备就绪"));
            QVERIFY(InputsEnabled(dlg, true));

            QWidget* pWindow = dlg.GetQWidget();
            // The expected size is worked out from the window's own font, so the check does not
            // depend on which font the machine running the test provides.
            const QRect tmpl =
                DialogUnitsToPixels(DialogBaseUnitsOf(pWindow->font()), 0, 0, 303, 91);
            QCOMPARE(pWindow->width(), tmpl.width());
            QCOMPARE(pWindow->height(), tmpl.height() + 15);
            CRect rect; // the outer rectangle: the same client area plus the frame
            dlg.GetWindowRect(&rect);
            const QRect frame = pWindow->frameGeometry();
            // Built from width and height, not from the right and bottom edges: a CRect's right
            // edge lies just outside it, while QRect counts its last column as inside.
            QCOMPARE(QRect(rect.left, rect.top, rect.Width(), rect.Height()), frame);
            // The frame must add as much to the height as to the width. A border of 2 pixels all
            // round adds 4 to both; a title bar on top would make them differ.
            QCOMPARE(frame.height() - pWindow->height(), frame.width() - pWindow->width());

            const QRect bar = pWindow->findChild<QStatusBar*>()->geometry();
            QCOMPARE(bar.left(), 0);
            QCOMPARE(bar.width(), pWindow->width());
            // QRect's bottom is top + height - 1, so in a window 200 high a bar that ends flush
            // with the edge has bottom 199.
            QCOMPARE(bar.bottom() + 1, pWindow->height());

            QVERIFY(!pWindow->windowIcon().pixmap(32, 32).isNull()); // icon 128 renders
            const HICON hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
            // The message returns the handle as a plain number, hence the cast. Comparing handles
            // also requires that loading the same icon again gives the same handle.
            QCOMPARE(dlg.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(hIcon));
        });
    }

    // The one address on the command line is in the box as given; without one, the default.
    void commandLineAddress_data() {
        QTest::addColumn<QString>("cmdLine");
        QTest::newRow("an address") << "http://127.0.0.1:8080/f.bin";
        QTest::newRow("as given, to be judged as if typed") << " 中文 file.zip";
    }

    void commandLineAddress() {
        QFETCH(QString, cmdLine);
        // An exact comparison: the leading space of the second row must survive, as trimming
        // belongs to the start of a download and not to the opening of the dialog.
        QCOMPARE(StartupUrl(cmdLine), cmdLine);
        // None: the default address, a download link to an executable.
        const QString defaultUrl = StartupUrl(QString());
        // Judged by its two ends only, so the address between them can change without touching
        // this test.
        QVERIFY2(defaultUrl.startsWith(QStringLiteral("https://")) &&
                     defaultUrl.endsWith(QStringLiteral(".exe")),
                 qPrintable(defaultUrl));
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
        // A folder named in user-dirs.dirs takes the place of Downloads even when it is missing:
        // 下载 is named, only Downloads exists, and the home folder is proposed.
        QTest::newRow("user-dirs folder absent, Downloads present") << true << "下载"
                                                                    << "Downloads"
                                                                    << ""
                                                                    << "~/";
        QTest::newRow("no download folder") << true << ""
                                            << ""
                                            << ""
                                            << "~/";
        // A plain file called Downloads must not pass for a folder, so the proposal falls back to
        // the home folder.
        QTest::newRow("Downloads is a file") << true << ""
                                             << ""
                                             << "Downloads"
                                             << "~/";
        // HOME then names a path that does not exist, and the proposal falls back further, to the
        // root.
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
        // Only the path is made up here. The folder itself is created below when the row asks for
        // it, so that HOME can also point at nothing.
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
            // The file is closed at the end of this block, which writes its line out before the
            // dialog can look for it.
            QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
            QVERIFY(dirs.open(QIODevice::WriteOnly));
            // $HOME goes into the file as these five characters, to be expanded by whoever reads
            // it; the first such row gives XDG_DOWNLOAD_DIR="$HOME/下载".
            dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/" + userDirs.toUtf8() + "\"\n");
        }
        // Both are declared before the dialog and so outlive it: it sees these values from its
        // construction to its end.
        const ScopedEnv homeEnv("HOME", home.toStdString());
        const ScopedEnv configEnv("XDG_CONFIG_HOME", config.toStdString());

        CTorvaneDlg dlg;
        RunModal(dlg, [&] {
            // With "~" replaced, "~/Downloads/" becomes the temporary home's path followed by
            // "/Downloads/". The row expecting "/" has no "~" and stays as it is.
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

        // Long enough to pass the address check, so the rows that use it are decided by their
        // folder or thread count alone.
        const QString kUrl = QStringLiteral("ftp://example/file.bin");
        const QString kPrompt = QStringLiteral("提示");
        const QString kUrlMessage = QStringLiteral("请将URL填写完整！");
        const QString kFolderMessage = QStringLiteral("请填写好文件的保存路径！");
        const QString kThreadsMessage =
            QStringLiteral("下载线程数请设定在 1 - 10 之间，谢谢合作！");

        // The limits are tested from both sides: addresses of 7 and 8 characters, folders of 1 and
        // 2, thread counts of 0 and 1, and of 10 and 11.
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
        // Text that is no number fails in the exchange, before the range check is reached, so both
        // caption and message differ from those for 0 and 11.
        QTest::newRow("threads abc refused by the exchange") << kUrl << "/tmp"
                                                             << "abc"
                                                             << "Torvane"
                                                             << "请输入一个正整数。";
        // Each of the three values would be refused alone. A single box with the address message
        // shows that this check comes first and ends the start.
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
            // A refusal is complete when the click returns: its box has been shown and answered,
            // so nothing has to be waited for.
            if (!caption.isEmpty()) {
                QCOMPARE(answerer.Boxes().size(), std::size_t{1});
                const SeenBox& box = answerer.Boxes().front();
                QCOMPARE(box.caption, caption);
                QCOMPARE(box.text, message);
                QCOMPARE(box.icon, QMessageBox::NoIcon);
                QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
                QVERIFY(InputsEnabled(dlg, true));
                // Enabled inputs alone would not prove that nothing started; there must be no
                // thread either.
                QCOMPARE(AfxRunningThreadCount(), 0);
                return;
            }
            // These two checks must come before DownloadEnded, which waits until the failure has
            // been reported and the inputs are back.
            QVERIFY(answerer.Boxes().empty());
            QVERIFY(InputsEnabled(dlg, false));
            // Not http: the download fails at its first request and gives the inputs back.
            QVERIFY(DownloadEnded(dlg));
            // One box for the whole download however many threads it was given: the row with 10
            // threads expects no more than the row with 1.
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
            // The thread box has not been touched, so this start takes the default 5 into the
            // member.
            ClickButton(dlg, IDC_BTN_START);
            QVERIFY(DownloadEnded(dlg));
            QCOMPARE(dlg.m_nThreadCount, 5u);

            TypeInto(dlg, IDC_EDIT_THREADS, QStringLiteral("abc"));
            ClickButton(dlg, IDC_BTN_START);
            QVERIFY(InputsEnabled(dlg, true));
            QCOMPARE(AfxRunningThreadCount(), 0);
            // The first box belongs to the failed download, the second to the refused count. A
            // third would mean that the second click had started a download after all.
            QCOMPARE(answerer.Boxes().size(), std::size_t{2});
            QCOMPARE(answerer.Boxes().back().text, QStringLiteral("请输入一个正整数。"));
            // The failed exchange leaves the member alone. It still holds a valid 5, so the start
            // has to go by the result of the exchange and not by the member.
            QCOMPARE(dlg.m_nThreadCount, 5u);
            // The focus goes to the box that was refused, ready to be corrected.
            QCOMPARE(dlg.GetQWidget()->focusWidget(), EditOf(dlg, IDC_EDIT_THREADS));
        });
    }

    // A link dragged from a browser or a file manager, or dragged text, dropped anywhere on
    // the window replaces the address box's text; what else the data holds is ignored.
    void dropReplacesTheAddress_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("target"); // IDC_STATIC: the window's background
        QTest::addColumn<QString>("expected");

        const QString kUriList = QStringLiteral("text/uri-list");
        const QString kText = QStringLiteral("text/plain");
        // In a link list, a line beginning with "#" is a comment. The first link is therefore on
        // the second line, and b.zip after it is ignored.
        QTest::newRow("link list on the folder box: its first link")
            << kUriList
            << QByteArray("# from a page\r\nhttp://127.0.0.1/a.zip\r\nhttp://b/b.zip\r\n")
            << IDC_EDIT_SAVEPATH << "http://127.0.0.1/a.zip";
        // The link is put in as it was sent: "%20" is not turned into a space.
        QTest::newRow("file manager item on the start button")
            << kUriList << QByteArray("file:///tmp/x%20y.iso\r\n") << IDC_BTN_START
            << "file:///tmp/x%20y.iso";
        QTest::newRow("text on the address box, white space kept for the start to trim")
            << kText << QByteArray(" http://127.0.0.1/c.zip ") << IDC_EDIT_URL
            << " http://127.0.0.1/c.zip ";
        // The bytes are UTF-8, and the characters outside ASCII must come through the drop
        // unchanged.
        QTest::newRow("text on the background")
            << kText << QByteArray("http://例子/文件.zip") << IDC_STATIC << "http://例子/文件.zip";
        QTest::newRow("text on the browse button")
            << kText << QByteArray("ftp://x") << IDC_BTN_BROWSE << "ftp://x";
    }

    void dropReplacesTheAddress() {
        QFETCH(QString, format);
        QFETCH(QByteArray, data);
        QFETCH(int, target);
        QFETCH(QString, expected);

        CTorvaneDlg dlg;
        RunModal(dlg, [&] {
            // Remembered because one row drops onto this very box, which must pass the link on to
            // the address box and keep its own text.
            const QString folderBefore = EditOf(dlg, IDC_EDIT_SAVEPATH)->text();
            QMimeData dragged;
            dragged.setData(format, data);
            QVERIFY(DragAndDrop(dlg, PlaceOf(dlg, target), dragged));
            QCOMPARE(EditOf(dlg, IDC_EDIT_URL)->text(), expected);
            QCOMPARE(EditOf(dlg, IDC_EDIT_SAVEPATH)->text(), folderBefore);
            QVERIFY(dlg.m_strUrl.IsEmpty()); // taken at the next exchange, as if typed
            // A drop only fills in the address; it starts no download.
            QCOMPARE(AfxRunningThreadCount(), 0);
        });
    }

    // Data with neither a link nor text is refused; so is every drop while the inputs are
    // disabled (a download runs), and taken again once they are back.
    void dropRefused() {
        CTorvaneDlg dlg;
        RunModal(dlg, [&] {
            const QString before = EditOf(dlg, IDC_EDIT_URL)->text();
            QMimeData image;
            // The hexadecimal escape ends before the P, which is not a hexadecimal digit, so the
            // data is the byte 0x89 followed by "PNG".
            image.setData(QStringLiteral("image/png"), QByteArray("\x89PNG"));
            QVERIFY(!DragAndDrop(dlg, PlaceOf(dlg, IDC_STATIC), image));

            QMimeData link;
            link.setText(QStringLiteral("http://127.0.0.1/new.zip"));
            // Disabling the inputs directly puts the window in the state a running download gives
            // it, without needing a server or threads.
            dlg.EnableControls(FALSE);
            // The background and three controls are tried in turn, since the place of the drop
            // must make no difference.
            for (const int nID : {IDC_STATIC, IDC_EDIT_URL, IDC_EDIT_SAVEPATH, IDC_BTN_START}) {
                QVERIFY2(!DragAndDrop(dlg, PlaceOf(dlg, nID), link),
                         qPrintable(QString::number(nID)));
            }
            QCOMPARE(EditOf(dlg, IDC_EDIT_URL)->text(), before);

            dlg.EnableControls(TRUE);
            // The same data as in the loop is accepted now, which shows that the disabled inputs
            // caused the refusals and not the link.
            QVERIFY(DragAndDrop(dlg, PlaceOf(dlg, IDC_EDIT_SAVEPATH), link));
            QCOMPARE(EditOf(dlg, IDC_EDIT_URL)->text(), QStringLiteral("http://127.0.0.1/new.zip"));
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
            // Set up before the click, because the chooser is modal and the click does not return
            // until it has been answered. The references the handler captures are still valid
            // then.
            AnswerNextModal<QFileDialog>([&](QFileDialog* pChooser) {
                bAsked = true;
                if (!choose) {
                    QTest::keyClick(pChooser, Qt::Key_Escape);
                    return;
                }
                // This is the object name of the name box in Qt's own file dialog. A native
                // chooser has no such child, so the test depends on the dialog drawn by Qt.
                auto* pName = pChooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                pName->setText(dir.path());
                QTest::keyClick(pName, Qt::Key_Return);
            });
            ClickButton(dlg, IDC_BTN_BROWSE);
            // Without this, the cancel row would pass even if the button opened no chooser, as the
            // box would be unchanged in that case too.
            QVERIFY(bAsked);
            QCOMPARE(EditOf(dlg, IDC_EDIT_SAVEPATH)->text(), choose ? dir.path() : before);
            // The chosen folder goes into the box only; the member stays empty until a start
            // exchanges the inputs.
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
            // Alt+Space is sent to whichever control has the focus, possibly the address box, and
            // must not leave a space in it.
            const QString urlBefore = EditOf(dlg, IDC_EDIT_URL)->text();
            QMenu* pMenu = OpenSystemMenu(pWindow, rightClick);
            QVERIFY(pMenu != nullptr);
            const QList<QAction*> actions = pMenu->actions();
            // Checked first, since the next line indexes the entry before the last.
            QVERIFY(actions.size() >= 2);
            QVERIFY(actions[actions.size() - 2]->isSeparator());
            QCOMPARE(actions.back()->text(), QStringLiteral("关于 Torvane(&A)..."));

            QStringList aboutTexts;
            // Set up before the keys that open the About box. The texts are gathered as the window
            // title, then each label that has text, then the button, and the checks below rely on
            // that order.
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
            // The box may open only after the key press has returned. The handler adds every text
            // before it clicks the button, so a list that is no longer empty is complete.
            QTRY_VERIFY(!aboutTexts.isEmpty());
            // Only the title and the first label are fixed here. Labels between these and the
            // button's text, which is last, can be added without failing the test.
            QCOMPARE(aboutTexts.mid(0, 2), (QStringList{QStringLiteral("关于 Torvane"),
                                                        QStringLiteral("Torvane，1.0 版")}));
            QCOMPARE(aboutTexts.back(), QStringLiteral("确定"));

            // Retried because the About box may still be closing. Once it has gone, the main
            // dialog must be the active modal window again, not closed along with it.
            QTRY_COMPARE(QApplication::activeModalWidget(), pWindow);
            QVERIFY(pWindow->isVisible());
            QCOMPARE(EditOf(dlg, IDC_EDIT_URL)->text(), urlBefore);
            QCOMPARE(StatusText(dlg), QStringLiteral("初始化成功，准备就绪"));
        });
    }

    // Every box is named by its label, the start button by its text, the browse button by
    // what it does while its face stays "..."; the status bar reads out its current text.
    void accessibleNames() {
        CTorvaneDlg dlg;
        RunModal(dlg, [&] {
            // Three boxes, then the start button, then the browse button: a new box or button
            // placed directly in the window has to be added here in its place.
            QCOMPARE(AccessibleNames(dlg.GetQWidget()),
                     (QStringList{QStringLiteral("下载地址："), QStringLiteral("保存路径："),
                                  QStringLiteral("线程数："), QStringLiteral("开始下载"),
                                  QStringLiteral("选择保存路径")}));
            const auto* pBrowse =
                qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_BTN_BROWSE)->GetQWidget());
            QCOMPARE(pBrowse->text(), QStringLiteral("..."));
            // The message is held by a label inside the status bar, so that label is the one asked
            // for its name.
            auto* pPane = dlg.GetQWidget()->findChild<QStatusBar*>()->findChild<QLabel*>();
            QCOMPARE(QAccessible::queryAccessibleInterface(pPane)->text(QAccessible::Name),
                     QStringLiteral("初始化成功，准备就绪"));
        });
        CAboutDlg about;
        RunModal(about, [&] {
            // The About box has a single button and no input box, so one name is the complete
            // list.
            QCOMPARE(AccessibleNames(about.GetQWidget()), QStringList{QStringLiteral("确定")});
        });
    }

    void systemMenuCloseEndsTheDialog() {
        CTorvaneDlg dlg;
        // Starts as false, so the check after RunModal also fails when the lambda returned early,
        // for example because no menu appeared.
        bool bClosedByMenu = false;
        const INT_PTR nResult = RunModal(dlg, [&] {
            QMenu* pMenu = OpenSystemMenu(dlg.GetQWidget(), false);
            QVERIFY(pMenu != nullptr);
            QCOMPARE(pMenu->actions().front()->text(), QStringLiteral("关闭"));
            QTest::keyClick(pMenu, Qt::Key_Down); // the first entry
            QTest::keyClick(pMenu, Qt::Key_Return);
            // Waits inside the lambda, where the dialog still exists, and keeps the outcome for
            // the check that follows.
            bClosedByMenu = QTest::qWaitFor([&] { return !dlg.GetQWidget()->isVisible(); }, 5000);
        });
        QVERIFY(bClosedByMenu);
        // The menu's close entry gives the same result as cancelling.
        QCOMPARE(nResult, INT_PTR{IDCANCEL});
    }

  private:
    // The address box's text when the dialog opens with that command line.
    static QString StartupUrl(const QString& cmdLine) {
        // Declared before the dialog, so the command line is in place when the dialog is built and
        // is put back only after it has gone. A null QString becomes an empty string here, not a
        // null pointer.
        const ScopedCmdLine scoped(cmdLine);
        CTorvaneDlg dlg;
        QString url;
        // The text is copied out while the dialog is open, because the box goes away with it.
        RunModal(dlg, [&] { url = EditOf(dlg, IDC_EDIT_URL)->text(); });
        return url;
    }

    // The system menu the dialog opened, or null when none appeared.
    static QMenu* OpenSystemMenu(QWidget* pWindow, bool bRightClick) {
        if (bRightClick) {
            const QPoint pos(4, pWindow->height() / 2);
            // The event carries the same point twice, in the window's coordinates and in the
            // screen's, since a menu is placed by the latter.
            QContextMenuEvent event(QContextMenuEvent::Mouse, pos, pWindow->mapToGlobal(pos));
            QApplication::sendEvent(pWindow, &event);
        } else {
            QWidget* pFocus = pWindow->focusWidget();
            // The key goes where a person's would, to the focused control, and to the window
            // itself when none has the focus.
            QTest::keyClick(pFocus != nullptr ? pFocus : pWindow, Qt::Key_Space, Qt::AltModifier);
        }
        // Reached only once the event has been handled, so the menu must open without blocking. It
        // is then polled for up to 5 seconds.
        if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000)) {
            return nullptr;
        }
        // A popup that is not a menu also gives null, so the callers' null check covers both
        // cases.
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
};

// Creates the QApplication that widgets need, then runs the slots. The moc output is included
// below because the class is defined in a source file and not in a header.
QTEST_MAIN(TorvaneDlgTest)
#include "TorvaneDlgTest.moc"
