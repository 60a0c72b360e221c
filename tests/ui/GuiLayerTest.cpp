// The dialog layer where its behaviour is not obvious: data exchange of unsigned numbers,
// dialog-unit geometry, the names labels give to boxes, timers, message boxes from other
// threads, the folder path buffer, and the program's command line.
#include "platform/core/MessageBox.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/CommandLine.h"
#include "platform/gui/DataExchange.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiStartup.h"
#include "platform/gui/Resources.h"
#include "platform/gui/ShellBrowse.h"
#include "platform/gui/WindowStyles.h"
#include "tests/ui/DialogDriver.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

CWinApp g_app;

// The layer's own resources, not the program's: a dialog with a number box, one laid out
// like the About box for the geometry checks, and one of labels and the boxes they name.
constexpr UINT IDD_COUNT = 1;
constexpr UINT IDD_GEOMETRY = 2;
constexpr UINT IDD_LABELS = 3;
constexpr int IDC_COUNT = 1000;
constexpr int IDC_MNEMONIC = 1001;
constexpr int IDC_NOPREFIX = 1002;
constexpr int IDC_AFTER_EDIT = 1003;
constexpr int IDC_AFTER_BUTTON = 1004;

constexpr DialogItem kCountItems[] = {
    {DialogItemClass::Edit, L"", IDC_COUNT, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 58, 57, 55,
     18},
};
constexpr DialogItem kGeometryItems[] = {
    {DialogItemClass::Static, L"Torvane，1.0 版", IDC_STATIC, SS_LEFT | SS_NOPREFIX, 42, 14, 114,
     8},
    {DialogItemClass::Button, L"确定", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 113, 41, 50, 14},
};
constexpr DWORD kEditStyle = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DialogItem kLabelItems[] = {
    {DialogItemClass::Static, L"数目(&N)：", IDC_STATIC, SS_LEFT, 7, 7, 40, 10},
    {DialogItemClass::Edit, L"", IDC_MNEMONIC, kEditStyle, 50, 7, 60, 12},
    {DialogItemClass::Static, L"甲 && 乙：", IDC_STATIC, SS_LEFT | SS_NOPREFIX, 7, 22, 40, 10},
    {DialogItemClass::Edit, L"", IDC_NOPREFIX, kEditStyle, 50, 22, 60, 12},
    {DialogItemClass::Edit, L"", IDC_AFTER_EDIT, kEditStyle, 50, 37, 60, 12},
    {DialogItemClass::Static, L"名称：", IDC_STATIC, SS_LEFT, 7, 52, 40, 10},
    {DialogItemClass::Button, L"浏览(&B)", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 50, 52, 60, 14},
    {DialogItemClass::Edit, L"", IDC_AFTER_BUTTON, kEditStyle, 50, 67, 60, 12},
};
constexpr DWORD kDialogStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DialogTemplate kCountDialog = {L"数目", kDialogStyle,    0, 303,
                                         91,      L"MS Shell Dlg", 9, kCountItems};
constexpr DialogTemplate kGeometryDialog = {L"几何", kDialogStyle,    0, 170,
                                            62,      L"MS Shell Dlg", 9, kGeometryItems};
constexpr DialogTemplate kLabelDialog = {L"标签", kDialogStyle,    0, 120,
                                         85,      L"MS Shell Dlg", 9, kLabelItems};
constexpr DialogResource kDialogs[] = {
    {IDD_COUNT, &kCountDialog}, {IDD_GEOMETRY, &kGeometryDialog}, {IDD_LABELS, &kLabelDialog}};

// A dialog with one member bound to its number box.
class CountDialog : public CDialog {
  public:
    CountDialog() : CDialog(IDD_COUNT) {}
    UINT m_nCount = 77;

  protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_COUNT, m_nCount); }
};

// A dialog that records the timer ids its WM_TIMER messages carry.
class TimerDialog : public CDialog {
  public:
    TimerDialog() : CDialog(IDD_GEOMETRY) {}
    std::vector<UINT_PTR> m_ticks;

  protected:
    afx_msg void OnTimer(UINT_PTR nIDEvent) { m_ticks.push_back(nIDEvent); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TimerDialog, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

// Windows' rounding of a*b/c for non-negative values, written out independently.
int Scale(int nUnits, int nBase, int nDivisor) {
    return (nUnits * nBase * 2 + nDivisor) / (nDivisor * 2);
}

} // namespace

class GuiLayerTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        ResourceTables tables;
        tables.dialogs = kDialogs;
        tables.version.pszFileDescription = "Torvane";
        AfxSetResources(tables);
        StartGuiLayer(*qApp);
    }

    void unsignedExchange_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<uint>("value");
        QTest::newRow("digits") << "7" << true << 7u;
        QTest::newRow("blanks around") << " \t42  " << true << 42u;
        QTest::newRow("zero") << "0" << true << 0u;
        QTest::newRow("largest") << "4294967295" << true << std::numeric_limits<UINT>::max();
        QTest::newRow("one past the largest") << "4294967296" << false << 77u;
        QTest::newRow("negative") << "-1" << false << 77u;
        QTest::newRow("plus sign") << "+3" << false << 77u;
        QTest::newRow("letters") << "abc" << false << 77u;
        QTest::newRow("digits then letters") << "12a" << false << 77u;
        QTest::newRow("blank inside") << "1 2" << false << 77u;
        QTest::newRow("empty") << "" << false << 77u;
        QTest::newRow("full-width digits") << "１２" << false << 77u;
    }

    void unsignedExchange() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(uint, value);
        CountDialog dlg;
        MessageBoxAnswerer answerer;
        RunModal(dlg, [&] {
            QCOMPARE(EditOf(dlg, IDC_COUNT)->text(), QStringLiteral("77")); // OnInitDialog
            TypeInto(dlg, IDC_COUNT, text);
            QCOMPARE(dlg.UpdateData(TRUE) != FALSE, accepted);
            QCOMPARE(dlg.m_nCount, value);
            if (accepted) {
                QVERIFY(answerer.Boxes().empty());
                return;
            }
            QCOMPARE(answerer.Boxes().size(), std::size_t{1});
            QCOMPARE(answerer.Boxes().front().text, QStringLiteral("请输入一个正整数。"));
            QCOMPARE(answerer.Boxes().front().caption, QStringLiteral("Torvane"));
            QLineEdit* pEdit = EditOf(dlg, IDC_COUNT);
            QCOMPARE(dlg.GetQWidget()->focusWidget(), pEdit);
            QCOMPARE(pEdit->selectedText(), text);
        });
    }

    void dialogUnitGeometry_data() {
        QTest::addColumn<QString>("control"); // the label's text, "OK" or "client"
        QTest::addColumn<QRect>("units");
        QTest::newRow("client area") << "client" << QRect(0, 0, 170, 62);
        QTest::newRow("OK button") << "OK" << QRect(113, 41, 50, 14);
        QTest::newRow("version line") << "Torvane，1.0 版" << QRect(42, 14, 114, 8);
    }

    void dialogUnitGeometry() {
        QFETCH(QString, control);
        QFETCH(QRect, units);
        CDialog dlg(IDD_GEOMETRY);
        RunModal(dlg, [&] {
            QWidget* pWindow = dlg.GetQWidget();
            const QFontMetrics metrics(pWindow->font());
            const int cxBase =
                (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ") +
                                           QStringLiteral("abcdefghijklmnopqrstuvwxyz")) /
                     26 +
                 1) /
                2;
            const int cyBase = metrics.height();
            QCOMPARE(pWindow->font().pointSize(), 9);
            const QRect expected(Scale(units.x(), cxBase, 4), Scale(units.y(), cyBase, 8),
                                 Scale(units.width(), cxBase, 4), Scale(units.height(), cyBase, 8));
            QRect actual = pWindow->rect();
            if (control == QStringLiteral("OK")) {
                actual = dlg.GetDlgItem(IDOK)->GetQWidget()->geometry();
            } else if (control != QStringLiteral("client")) {
                for (const QLabel* pLabel : pWindow->findChildren<QLabel*>()) {
                    if (pLabel->text() == control) {
                        actual = pLabel->geometry();
                    }
                }
            }
            QCOMPARE(actual, expected);
        });
    }

    // What a screen reader hears for each control: a box is named by the static text just
    // before it in the template, "&" read as the label shows it; a button by its own text.
    void accessibleNames_data() {
        QTest::addColumn<int>("nID");
        QTest::addColumn<QString>("name");
        QTest::newRow("label with a mnemonic") << IDC_MNEMONIC << "数目(N)：";
        QTest::newRow("label without prefixes") << IDC_NOPREFIX << "甲 && 乙：";
        QTest::newRow("box after a box: no label") << IDC_AFTER_EDIT << "";
        QTest::newRow("button: its own text") << int{IDOK} << "浏览(B)";
        QTest::newRow("box after a button: no label") << IDC_AFTER_BUTTON << "";
    }

    void accessibleNames() {
        QFETCH(int, nID);
        QFETCH(QString, name);
        CDialog dlg(IDD_LABELS);
        RunModal(dlg, [&] {
            QAccessibleInterface* pAccessible =
                QAccessible::queryAccessibleInterface(dlg.GetDlgItem(nID)->GetQWidget());
            QVERIFY(pAccessible != nullptr);
            QCOMPARE(pAccessible->text(QAccessible::Name), name);
        });
    }

    // The label's mnemonic moves the focus to the box it names, as on Windows.
    void labelMnemonicFocusesItsBox() {
        CDialog dlg(IDD_LABELS);
        RunModal(dlg, [&] {
            QWidget* pWindow = dlg.GetQWidget();
            QWidget* pElsewhere = dlg.GetDlgItem(IDC_AFTER_EDIT)->GetQWidget();
            pElsewhere->setFocus();
            QTRY_COMPARE(pWindow->focusWidget(), pElsewhere);
            QTest::keyClick(pElsewhere, Qt::Key_N, Qt::AltModifier);
            QTRY_COMPARE(pWindow->focusWidget(), dlg.GetDlgItem(IDC_MNEMONIC)->GetQWidget());
        });
    }

    // A timer's ticks reach the message map with its id; setting the same id again
    // replaces the timer rather than adding a second one.
    void timerTicksAndRestarts() {
        TimerDialog dlg;
        QCOMPARE(dlg.SetTimer(7, 10, nullptr), UINT_PTR{0}); // no window yet
        RunModal(dlg, [&] {
            QCOMPARE(dlg.SetTimer(7, 10, nullptr), UINT_PTR{7});
            QTRY_VERIFY(dlg.m_ticks.size() >= 2);
            QCOMPARE(dlg.m_ticks.front(), UINT_PTR{7});
            QCOMPARE(dlg.SetTimer(7, 3600 * 1000, nullptr), UINT_PTR{7});
            dlg.m_ticks.clear();
            QTest::qWait(200);
            QVERIFY(dlg.m_ticks.empty());
        });
    }

    void messageBoxOnTheGuiThread_data() {
        QTest::addColumn<bool>("fromWorker");
        QTest::addColumn<uint>("type");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("detail"); // the informative text, "" for none
        QTest::newRow("worker, error icon")
            << true << uint{MB_ICONERROR} << int{QMessageBox::Critical} << QString();
        QTest::newRow("worker, plain")
            << true << uint{MB_OK} << int{QMessageBox::NoIcon} << QString();
        QTest::newRow("GUI thread, error icon")
            << false << uint{MB_ICONERROR} << int{QMessageBox::Critical} << QString();
        // A server's words go under the text as they came, markup-like or not.
        QTest::newRow("worker, error icon, detail")
            << true << uint{MB_ICONERROR} << int{QMessageBox::Critical}
            << QStringLiteral("服务器回答：502 <b>Bad</b> Gateway");
    }

    // The caller blocks until the box is dismissed; the box itself lives on the GUI thread.
    void messageBoxOnTheGuiThread() {
        QFETCH(bool, fromWorker);
        QFETCH(uint, type);
        QFETCH(int, icon);
        QFETCH(QString, detail);
        MessageBoxAnswerer answerer;
        std::atomic<int> nResult{-1};
        const auto show = [&] {
            nResult = detail.isEmpty()
                          ? AfxMessageBox(L"来自另一个线程", type)
                          : MessageBoxWithDetail(L"来自另一个线程", CString(detail), type);
        };
        if (fromWorker) {
            std::thread worker(show);
            QTRY_COMPARE(nResult.load(), IDOK);
            worker.join();
        } else {
            show();
            QCOMPARE(nResult.load(), IDOK);
        }
        QCOMPARE(answerer.Boxes().size(), std::size_t{1});
        const SeenBox& box = answerer.Boxes().front();
        QCOMPARE(box.text, QStringLiteral("来自另一个线程"));
        QCOMPARE(box.informativeText, detail);
        QVERIFY(detail.isEmpty() || box.bInformativePlain);
        QCOMPARE(box.caption, QStringLiteral("Torvane"));
        QCOMPARE(int{box.icon}, icon);
        QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")});
        QVERIFY(box.bOnGuiThread);
    }

    void folderPathBuffer_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("fits");
        QTest::newRow("259 characters and the terminator fit") << 259 << true;
        QTest::newRow("260 characters do not") << 260 << false;
    }

    void folderPathBuffer() {
        QFETCH(int, length);
        QFETCH(bool, fits);
        const ITEMIDLIST item{QStringLiteral("/") + QString(length - 1, u'd')};
        wchar_t Buffer[MAX_PATH + 1];
        std::fill(std::begin(Buffer), std::end(Buffer), L'#');
        QCOMPARE(SHGetPathFromIDListW(&item, Buffer) != FALSE, fits);
        if (fits) {
            QCOMPARE(QString::fromWCharArray(Buffer), item.strPath);
        } else {
            QCOMPARE(Buffer[0], L'#');
        }
        QCOMPARE(Buffer[MAX_PATH], L'#');
    }

    // `torvane [URL]`, `--help`, `--version`; anything else is misuse. An address is what is
    // left: one argument, not empty, not an option.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments"); // after the program's name
        QTest::addColumn<CommandLineAction>("action");
        QTest::addColumn<QString>("address");

        using enum CommandLineAction;
        QTest::newRow("none") << QStringList{} << Run << "";
        QTest::newRow("an address") << QStringList{"http://127.0.0.1:8080/a b.zip"} << Run
                                    << "http://127.0.0.1:8080/a b.zip";
        QTest::newRow("a UTF-8 address")
            << QStringList{"http://例子/文件.zip"} << Run << "http://例子/文件.zip";
        QTest::newRow("not an address, for the dialog to judge") << QStringList{"x"} << Run << "x";
        QTest::newRow("--help") << QStringList{"--help"} << ShowHelp << "";
        QTest::newRow("--version") << QStringList{"--version"} << ShowVersion << "";
        QTest::newRow("two addresses")
            << QStringList{"http://a/1", "http://a/2"} << ShowMisuse << "";
        QTest::newRow("--help and more") << QStringList{"--help", "http://a/1"} << ShowMisuse << "";
        QTest::newRow("an empty argument") << QStringList{""} << ShowMisuse << "";
        QTest::newRow("an unknown option") << QStringList{"--url=http://a/1"} << ShowMisuse << "";
        QTest::newRow("Qt's option") << QStringList{"-platform", "offscreen"} << ShowMisuse << "";
        QTest::newRow("a lone dash") << QStringList{"-"} << ShowMisuse << "";
    }

    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLineAction, action);
        QFETCH(QString, address);

        std::vector<QByteArray> storage{"torvane"};
        for (const QString& argument : arguments) {
            storage.push_back(argument.toUtf8());
        }
        std::vector<const char*> argv;
        for (const QByteArray& argument : storage) {
            argv.push_back(argument.constData());
        }
        const int argc = static_cast<int>(argv.size());
        argv.push_back(nullptr);

        const ParsedCommandLine parsed = ParseCommandLine(argc, argv.data());
        QCOMPARE(parsed.action, action);
        QCOMPARE(QString::fromStdWString(parsed.strAddress), address);
        if (action == CommandLineAction::Run) {
            // The address reaches the application object, where the dialog reads it.
            QCOMPARE(TakeCommandLine(argc, argv.data()), std::optional<int>());
            QCOMPARE(QString::fromWCharArray(g_app.m_lpCmdLine), address);
        }
    }

    // Once the main window has ended the GUI thread serves no more calls: a worker's box
    // returns at once instead of waiting for a thread that will never show it. (Last: the
    // GUI layer stays ended for this process.)
    void messageBoxAfterTheMainWindowEndedReturnsAtOnce() {
        CDialog dlg(IDD_GEOMETRY);
        g_app.m_pMainWnd = &dlg;
        RunModal(dlg, [] {});
        g_app.m_pMainWnd = nullptr;
        MessageBoxAnswerer answerer;
        int nResult = -1;
        std::thread worker([&] { nResult = AfxMessageBox(L"太晚了", MB_ICONERROR); });
        worker.join(); // the GUI thread serves no events meanwhile
        QCOMPARE(nResult, 0);
        QTest::qWait(50);
        QVERIFY(answerer.Boxes().empty());
    }
};

QTEST_MAIN(GuiLayerTest)
#include "GuiLayerTest.moc"
