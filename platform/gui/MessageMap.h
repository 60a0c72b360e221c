/*
 * A class declares its map with DECLARE_MESSAGE_MAP and defines it with BEGIN_MESSAGE_MAP, the ON_
 * entries and END_MESSAGE_MAP, in that order. Each ON_ macro expands to a table entry whose lambda
 * casts the target back to the class and unpacks the message's parameters for the member function.
 * A search starts from the virtual GetMessageMap and climbs through pfnGetBaseMap.
 */
#pragma once
// Message maps: a static table of handlers per class, chained to the base class's table.
// A message goes to the first matching entry, searching from the most derived class.
#include "platform/gui/WindowMessages.h"

class CCmdTarget;

struct AFX_MSGMAP_ENTRY {
    UINT nMessage = 0; // 0 ends the table
    UINT nCode = 0;    // WM_COMMAND: the notification code
    UINT nID = 0;      // WM_COMMAND: the control or command id
    // A plain function pointer, so the lambdas may capture nothing. Their static_cast is
    // unchecked: pTarget must be an object of the class whose map holds the entry.
    LRESULT (*pfnHandler)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam) = nullptr;
};

struct AFX_MSGMAP {
    // A function rather than a pointer to the map: each map is a local static built on first use,
    // so the order in which source files are initialized does not matter.
    const AFX_MSGMAP* (*pfnGetBaseMap)() = nullptr;
    const AFX_MSGMAP_ENTRY* lpEntries = nullptr;
};

#define afx_msg

// Leaves the class in its protected section, so members declared after it need their own access
// specifier.
#define DECLARE_MESSAGE_MAP()                                                                      \
  protected:                                                                                       \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;

// Opens a function body and an array that END_MESSAGE_MAP closes. ThisClass lets the entry macros
// name the class without being given it, and since their lambdas stand inside a member function,
// handlers may be private.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass [[maybe_unused]] = theClass;                                               \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY entries[] = {

// The empty entry has nMessage 0 and must come last, as the map stores no count. A base class
// without a map of its own resolves to the one it inherits.
#define END_MESSAGE_MAP()                                                                          \
    AFX_MSGMAP_ENTRY {}                                                                            \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, entries};              \
    return &messageMap;                                                                            \
    }

// ON_COMMAND(7, &CDlg::OnGo) matches WM_COMMAND with code BN_CLICKED and id 7, then calls OnGo
// without arguments. The trailing comma is part of the macro, so entries are written without
// separators.
#define ON_COMMAND(id, memberFxn)                                                                  \
    AFX_MSGMAP_ENTRY{WM_COMMAND, BN_CLICKED, static_cast<UINT>(id),                                \
                     [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT {                                \
                         (static_cast<ThisClass*>(p)->*(memberFxn))();                             \
                         return 0;                                                                 \
                     }},

#define ON_BN_CLICKED(id, memberFxn) ON_COMMAND(id, memberFxn)

#define ON_WM_SYSCOMMAND()                                                                         \
    AFX_MSGMAP_ENTRY{WM_SYSCOMMAND, 0, 0, [](CCmdTarget* p, WPARAM w, LPARAM l) -> LRESULT {       \
                         static_cast<ThisClass*>(p)->OnSysCommand(static_cast<UINT>(w), l);        \
                         return 0;                                                                 \
                     }},

#define ON_WM_PAINT()                                                                              \
    AFX_MSGMAP_ENTRY{WM_PAINT, 0, 0, [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT {                \
                         static_cast<ThisClass*>(p)->OnPaint();                                    \
                         return 0;                                                                 \
                     }},

// Unlike the other entries, this one hands back its handler's result: the icon handle is a
// pointer, carried as an integer in the LRESULT.
#define ON_WM_QUERYDRAGICON()                                                                      \
    AFX_MSGMAP_ENTRY{WM_QUERYDRAGICON, 0, 0, [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT {        \
                         return reinterpret_cast<LRESULT>(                                         \
                             static_cast<ThisClass*>(p)->OnQueryDragIcon());                       \
                     }},

#define ON_WM_DROPFILES()                                                                          \
    AFX_MSGMAP_ENTRY{WM_DROPFILES, 0, 0, [](CCmdTarget* p, WPARAM w, LPARAM) -> LRESULT {          \
                         static_cast<ThisClass*>(p)->OnDropFiles(reinterpret_cast<HDROP>(w));      \
                         return 0;                                                                 \
                     }},

#define ON_WM_TIMER()                                                                              \
    AFX_MSGMAP_ENTRY{WM_TIMER, 0, 0, [](CCmdTarget* p, WPARAM w, LPARAM) -> LRESULT {              \
                         static_cast<ThisClass*>(p)->OnTimer(static_cast<UINT_PTR>(w));            \
                         return 0;                                                                 \
                     }},
