#pragma once
// Start-up services of Windows that Linux does not need: the common-control classes,
// hosting of ActiveX controls and the shell manager. Accepted with no effect.
#include "platform/core/WinTypes.h"

struct INITCOMMONCONTROLSEX {
    DWORD dwSize = 0;
    DWORD dwICC = 0;
};

constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;

// Qt's widgets need no registration.
inline BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) {
    return TRUE;
}

// There are no ActiveX controls on Linux.
inline void AfxEnableControlContainer() {}

// The shell manager serves shell-style controls, which the program does not use.
class CShellManager {};
