#include "engine/TargetPath.h"

CString FileNameFromUrl(const CString& strUrl) {
    return strUrl.Mid(strUrl.ReverseFind(L'/') + 1);
}

CString MakeTargetPath(CString strFolder, const CString& strFileName) {
    strFolder.TrimRight(L'/');
    strFolder += CString(L"/");
    strFolder += strFileName;
    return strFolder;
}
