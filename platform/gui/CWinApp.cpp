/*
 * Keeps the application object's address in a global that the constructor sets and the destructor
 * clears, so AfxGetApp returns null before the object exists and after it is gone.
 */
#include "platform/gui/CWinApp.h"

#include "platform/gui/Resources.h"

#include <QCoreApplication>
#include <QString>

namespace {
CWinApp* g_pApp = nullptr;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp() {
    g_pApp = this;
}

CWinApp::~CWinApp() {
    g_pApp = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return AfxFindIcon(nIDResource);
}

void CWinApp::OnHelp() {}

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey) {
    QCoreApplication::setOrganizationName(QString::fromWCharArray(lpszRegistryKey));
}

CWinApp* AfxGetApp() {
    return g_pApp;
}
