#include "platform/gui/DialogBuilder.h"

#include "platform/core/StringResource.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/DialogHost.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/SystemMetrics.h"
#include "platform/gui/WindowStyles.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

namespace {

QString Text(const wchar_t* psz) {
    return QString::fromWCharArray(psz);
}

// A static without SS_NOPREFIX underlines the character after "&" and shows "&&" as "&".
// A label with a buddy reads "&" the same way; one without has nothing to underline, so
// its prefixes are dropped.
QString StaticText(const DialogItem& item, bool bHasBuddy) {
    QString text = Text(item.pszText);
    const bool bPrefixes = (item.dwStyle & SS_NOPREFIX) == 0;
    if (bHasBuddy && !bPrefixes) {
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    } else if (!bHasBuddy && bPrefixes) {
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        text.remove(QLatin1Char('&'));
        text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    }
    return text;
}

bool IsTextStatic(const DialogItem& item) {
    return item.itemClass == DialogItemClass::Static && (item.dwStyle & SS_TYPEMASK) != SS_ICON;
}

// As in Windows' own dialogs, a control without a text of its own (an edit box)
// takes its name from the static text just before it in the template: that label becomes
// its buddy, which names it for screen readers and gives the label's mnemonic its target.
bool LabelsNext(const DialogItem& item, const DialogItem* pNext) {
    return IsTextStatic(item) && pNext != nullptr && pNext->itemClass == DialogItemClass::Edit;
}

Qt::WindowFlags WindowFlags(const DialogTemplate& dialogTemplate) {
    Qt::WindowFlags flags =
        (dialogTemplate.dwExStyle & WS_EX_APPWINDOW) != 0 ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint; // no minimise or maximise box unless the style asks
    if ((dialogTemplate.dwStyle & WS_CAPTION) == WS_CAPTION) {
        flags |= Qt::WindowTitleHint;
    }
    if ((dialogTemplate.dwStyle & WS_SYSMENU) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    return flags;
}

QWidget* CreateButton(const DialogItem& item, DialogHost& host) {
    if ((item.dwStyle & BS_TYPEMASK) == BS_GROUPBOX) {
        return new QGroupBox(Text(item.pszText), &host);
    }
    auto* pButton = new QPushButton(Text(item.pszText), &host);
    pButton->setAutoDefault(false); // Enter is the dialog's to handle
    if ((item.dwStyle & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        pButton->setDefault(true);
        host.SetDefaultCommand(static_cast<UINT>(item.nID));
    }
    const auto nID = static_cast<UINT>(item.nID);
    QObject::connect(pButton, &QPushButton::clicked, &host,
                     [&host, nID] { host.SendCommand(nID); });
    return pButton;
}

QWidget* CreateEdit(const DialogItem& item, DialogHost& host) {
    auto* pEdit = new QLineEdit(&host);
    pEdit->setFrame((item.dwStyle & WS_BORDER) != 0);
    // As a Windows edit box, it takes no dropped text: a drop is the dialog's to take.
    pEdit->setAcceptDrops(false);
    return pEdit;
}

QWidget* CreateStatic(const DialogItem& item, DialogHost& host, bool bHasBuddy) {
    auto* pLabel = new QLabel(&host);
    pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if ((item.dwStyle & SS_TYPEMASK) == SS_ICON) {
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        pLabel->setPixmap(
            QIconFromHandle(AfxGetApp()->LoadIcon(item.nIconID)).pixmap(cxIcon, cxIcon));
    } else {
        pLabel->setText(StaticText(item, bHasBuddy));
        pLabel->setWordWrap(true);
    }
    return pLabel;
}

// Every control is the host's child, so the host deletes it. bLabelsNext: a static that
// will be the next control's buddy.
QWidget* CreateControl(const DialogItem& item, DialogHost& host, bool bLabelsNext) {
    switch (item.itemClass) {
    case DialogItemClass::Button:
        return CreateButton(item, host);
    case DialogItemClass::Edit:
        return CreateEdit(item, host);
    case DialogItemClass::Static:
        return CreateStatic(item, host, bLabelsNext);
    }
    return nullptr;
}

// A control with a string of its own id in the string table is named by that string for
// screen readers, as MFC takes a control's string for its tool tip: a face such as "..."
// then keeps its look and still says what the control does.
void NameFromStringTable(const DialogItem& item, QWidget& control) {
    if (const wchar_t* pszName = FindStringResource(static_cast<UINT>(item.nID))) {
        control.setAccessibleName(Text(pszName));
    }
}

Qt::FocusPolicy FocusPolicy(const DialogItem& item, const QWidget& control) {
    if ((item.dwStyle & WS_TABSTOP) != 0) {
        return Qt::StrongFocus;
    }
    const bool bDecoration = qobject_cast<const QLabel*>(&control) != nullptr ||
                             qobject_cast<const QGroupBox*>(&control) != nullptr;
    return bDecoration ? Qt::NoFocus : Qt::ClickFocus;
}

QMenu* CreateSystemMenu(DialogHost& host) {
    auto* pMenu = new QMenu(&host); // owned by the host
    QAction* pClose = pMenu->addAction(QStringLiteral("关闭"));
    pClose->setData(QVariant::fromValue(static_cast<qulonglong>(SC_CLOSE)));
    host.SetSystemMenu(pMenu);
    return pMenu;
}

// A window without an owner opens in the middle of the screen, as an owned one opens
// over its owner (Qt's own placement).
void PlaceWithoutOwner(DialogHost& host) {
    if (const QScreen* pScreen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), host.size());
        frame.moveCenter(pScreen->availableGeometry().center());
        host.move(frame.topLeft());
    }
}

} // namespace

QFont DialogFont(const DialogTemplate& dialogTemplate) {
    const QString face = Text(dialogTemplate.pszFontFace);
    QFont font = face == QStringLiteral("MS Shell Dlg")
                     ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                     : QFont(face);
    font.setPointSize(dialogTemplate.nPointSize);
    return font;
}

BuiltDialog BuildDialog(const DialogTemplate& dialogTemplate, CWnd& wnd, QWidget* pOwner) {
    BuiltDialog built;
    built.pHost = std::make_unique<DialogHost>(wnd, pOwner, WindowFlags(dialogTemplate));
    DialogHost& host = *built.pHost;
    host.setWindowTitle(Text(dialogTemplate.pszCaption));
    host.setFont(DialogFont(dialogTemplate));
    host.setAcceptDrops((dialogTemplate.dwExStyle & WS_EX_ACCEPTFILES) != 0);
    const DialogBaseUnits base = DialogBaseUnitsOf(host.font());
    QLabel* pLabel = nullptr; // the static that names the next control
    const auto items = dialogTemplate.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const DialogItem& item = items[i];
        const bool bLabelsNext = LabelsNext(item, i + 1 < items.size() ? &items[i + 1] : nullptr);
        QWidget* pControl = CreateControl(item, host, bLabelsNext);
        if (pLabel != nullptr) {
            pLabel->setBuddy(pControl);
        }
        pLabel = bLabelsNext ? qobject_cast<QLabel*>(pControl) : nullptr;
        pControl->setFocusPolicy(FocusPolicy(item, *pControl));
        pControl->setGeometry(DialogUnitsToPixels(base, item.x, item.y, item.cx, item.cy));
        if (item.nID != IDC_STATIC) {
            NameFromStringTable(item, *pControl);
            built.controls.emplace_back(item.nID, pControl);
        }
    }
    const QSize client =
        DialogUnitsToPixels(base, 0, 0, dialogTemplate.cx, dialogTemplate.cy).size();
    if ((dialogTemplate.dwStyle & WS_THICKFRAME) != 0) {
        host.resize(client);
    } else {
        host.setFixedSize(client);
    }
    if ((dialogTemplate.dwStyle & WS_SYSMENU) != 0) {
        built.pSystemMenu = CreateSystemMenu(host);
    }
    if (pOwner == nullptr) {
        PlaceWithoutOwner(host);
    }
    return built;
}
